#ifndef UPDATEBACKUP_H
#define UPDATEBACKUP_H

#include "ConfigurationProfile.h"

#include <QString>

class CliOutput;
class SubcommandParser;
struct UnitRecord;

// update --backup DIR: the module's configuration kept as a profile before the jump; after a
// successful update and the firmware's start, read again and, when the power level or baud
// rate differ, said (--restore: written back, the radio identifier never).
class UpdateBackup {
public:
    static const QString backupOption;
    static const QString restoreOption;

    static void addOptions(SubcommandParser& parser);
    explicit UpdateBackup(const SubcommandParser& parser);

    // 0, or the exit code with message: --restore without --backup, a backup not written. What
    // the read told goes into record: the radio identifier and the firmware's version before.
    int keep(const QString& port, CliOutput& out, QString* message, UnitRecord* record);
    // After a successful update: 0, or the exit code of the read or the write back with message.
    // Into record: the radio identifier and the version after, and the time of the restart (the
    // firmware's start-up and the read).
    int compareAfterUpdate(const QString& port, CliOutput& out, QString* message, UnitRecord* record);

private:
    const QString m_folder;
    const bool m_restore;
    bool m_kept = false;
    ConfigurationProfile m_profile;
};

#endif // UPDATEBACKUP_H
