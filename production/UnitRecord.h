#ifndef UNITRECORD_H
#define UNITRECORD_H

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

struct moduleRecord_s;

// What a station records of one unit, filled as its job goes: one report row. Never a key.
struct UnitRecord {
    QString slot; // the port as it was named to the station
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
    QString radioId; // "%012llX", once the unit's parameters were read; empty before

    bool passed() const { return code == 0; }
    // Takes what an update recorded: hardware, versions before, image and outcome.
    void takeUpdate(const moduleRecord_s& update);

    // Field names in report order: the CSV header and the JSON keys.
    static QStringList fieldNames();
    // Values in the order of fieldNames(), as text.
    QStringList values() const;
    QJsonObject toJson() const;
};

Q_DECLARE_METATYPE(UnitRecord)

#endif // UNITRECORD_H
