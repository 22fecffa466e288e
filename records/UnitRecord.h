#ifndef UNITRECORD_H
#define UNITRECORD_H

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

// What is recorded of one unit a station, an update or a write handled: one report row, one
// row of the unit database. Never a key.
struct UnitRecord {
    QString slot; // the port as it was named
    QString byPath; // its /dev/serial/by-path name, so that the unit can be found on the hub; empty when none
    QString usbSerial; // the USB serial number of the port, when it has one
    QDateTime start; // UTC
    QDateTime end; // UTC
    QString variant; // empty when the hardware was not identified
    QString bootloaderVersion;
    QString firmwareVersion; // before the update, as the module reported it
    QString configVersion; // likewise
    QString imageFile; // the firmware file's name; empty without an update
    qint64 imageSize = 0;
    QString imageCrc;
    int code = -1; // 0 passed; otherwise tqnctl's code for what failed first
    QString message; // what happened, in words
    QString firmwareVersionAfter; // as the restarted module reports it
    QString configVersionAfter;
    QString profileFile; // the profile's file name; empty without a profile
    QStringList changedParameters; // "powerLevel: 10 -> 20", one per parameter written
    QString readBack; // the read-back verdict; empty when nothing was compared
    // After the columns above, in this order.
    QString recordId; // a UUID made when the job starts: a record sent twice is stored once
    QString station; // the host name, or the name the station was given
    QString radioIdBefore; // 12 hex digits as the window shows them; empty when not read
    QString radioIdAfter;
    QString imageSha256;
    QString profileSha256;
    // Milliseconds each phase took; 0 for a phase that did not happen.
    qint64 msIdentify = 0;
    qint64 msJump = 0; // the jump to the bootloader and its pause
    qint64 msTransfer = 0;
    qint64 msRestart = 0;
    qint64 msConfigure = 0;
    qint64 msCheck = 0;
    QString operatorName;
    QString workOrder;

    bool passed() const { return code == 0; }
    // A file's SHA-256 as records keep it: lower-case hex.
    static QString sha256(const QByteArray& bytes);
    // A new record id.
    void newRecordId();
    // The radio identifier as it is shown, or when a module was identified by none.
    QString radioId() const { return radioIdAfter.isEmpty() ? radioIdBefore : radioIdAfter; }

    // Field names in report order: the CSV header and the JSON keys.
    static QStringList fieldNames();
    // The fields after the first ones, which the update's report also carries.
    static QStringList traceFieldNames();
    // Values in the order of fieldNames(), as text.
    QStringList values() const;
    QStringList traceValues() const;
    QJsonObject toJson() const;
    // The trace fields into a JSON object, numbers as numbers.
    void addTraceJson(QJsonObject* object) const;
};

Q_DECLARE_METATYPE(UnitRecord)

#endif // UNITRECORD_H
