#ifndef STATIONSETUP_H
#define STATIONSETUP_H

#include "UnitJob.h"

#include <QString>
#include <QStringList>

// What a station checks and loads before it touches any port: the firmware file (and a
// key for it), the profile, and the names named. The report is opened by the station.
class StationSetup {
public:
    // False with a message for the user and the code tqnctl exits with.
    // recordTemplate: what every record starts with; the files' names and digests are added.
    bool prepare(
        const QString& firmwareFile, const QString& profileFile, const UnitRecord& recordTemplate, QString* error);
    // The names: named ports once each; false when two names are one device.
    static bool slotsFor(const QStringList& ports, QStringList* names, QString* error);
    // A port's name as the station opens it: a path.
    static QString slotName(const QString& port);

    int failureCode() const { return m_failureCode; }
    const UnitJob::Inputs& inputs() const { return m_inputs; }

private:
    bool loadFirmware(const QString& file, QString* error);
    bool loadProfile(const QString& file, QString* error);

    UnitJob::Inputs m_inputs;
    int m_failureCode = 0;
};

#endif // STATIONSETUP_H
