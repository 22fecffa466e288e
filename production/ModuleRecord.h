#ifndef MODULERECORD_H
#define MODULERECORD_H

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct UnitRecord;
class TALU_Updater_Worker;

// What is recorded of one module's update: one row of the report. Never a key.
struct moduleRecord_s {
    QString port;
    QDateTime start; // UTC
    qint64 durationMs = 0;
    QString variant; // empty when the hardware was not identified
    QString bootloaderVersion; // empty when not read
    QString firmwareVersion; // read before the jump; empty when not read
    QString configVersion; // likewise
    qint64 imageSize = 0;
    QString imageCrc; // empty when the update did not get as far as decoding the image
    int code = -1;
    QString message;
    // Milliseconds of each phase: reading the versions, the jump and its pause, the transfer.
    qint64 msIdentify = 0;
    qint64 msJump = 0;
    qint64 msTransfer = 0;

    // Into a unit's record: hardware, versions before, image, outcome and phase times.
    void fillUnit(UnitRecord* unit) const;
    // What a finished update learned: the hardware, the bootloader's version when the update's
    // status told it (bootloaderVersionRead), and the image's CRC once it was decoded.
    void takeUpdate(const TALU_Updater_Worker& worker, bool bootloaderVersionRead);
    // Whether one of the update's status texts tells the bootloader's version.
    static bool tellsBootloaderVersion(const QString& statusText);

    // Field names in report order; the CSV header and the JSON keys.
    static QStringList fieldNames();
    // Values in the order of fieldNames(), as text.
    QStringList values() const;
    QJsonObject toJson() const;
};

#endif // MODULERECORD_H
