#ifndef CONFIGURATIONBACKUP_H
#define CONFIGURATIONBACKUP_H

#include "ConfigurationProfile.h"

#include <QDateTime>
#include <QString>

// A module's configuration kept as a profile before its firmware is replaced, so that what an
// update resets can be written back: one file per module and time in the user's data folder.
class ConfigurationBackup {
public:
    // The user's data folder for backups, "<data>/backups".
    static QString defaultFolder();
    // "<folder>/<radio id>-<yyyyMMdd-HHmmss>.json", the identifier as the window shows it.
    static QString pathFor(const QString& folder, const ConfigurationProfile& profile, const QDateTime& time);
    // Makes the folder for its owner only and puts the profile there whole, by the file rules.
    static bool save(const QString& path, const ConfigurationProfile& profile, QString* why);
    // Whether the module now holds another power level or baud rate than the backup.
    static bool differs(const ConfigurationProfile& backup, const TALU_Configurator& now);
    // "The update changed the TQN Pro's configuration: power level 10 dBm (before: 17), ...".
    static QString changedText(const ConfigurationProfile& backup, const TALU_Configurator& now);
    static QString keptText(const QString& path);
    static QString notKeptText(const QString& why);
};

#endif // CONFIGURATIONBACKUP_H
