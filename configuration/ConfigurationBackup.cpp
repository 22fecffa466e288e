/*
 * Keeps a module's configuration as a profile file and words what an update did to it. The
 * functions share no state: pathFor() names the file, save() writes it, and differs() and
 * changedText() compare the profile in memory, not the file, with the configurator they are given.
 * The caller therefore has to hold on to the profile for as long as it wants to compare.
 */
#include "ConfigurationBackup.h"

#include "ConfigText.h"
#include "GuardedFile.h"
#include "ParameterIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString ConfigurationBackup::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/backups");
}

QString ConfigurationBackup::pathFor(const QString& folder, const ConfigurationProfile& profile, const QDateTime& time)
{
    const QString id
        = ConfigText::radioId(profile.values[ParameterIndex::radioIdHigh], profile.values[ParameterIndex::radioIdLow]);
    // The time counts whole seconds, so two backups of one module within the same second get the
    // same path.
    return QDir(folder).filePath(
        QStringLiteral("%1-%2.json").arg(id, time.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

bool ConfigurationBackup::save(const QString& path, const ConfigurationProfile& profile, QString* why)
{
    // The folder has to exist before the file is put there; if making it fails, the write is not
    // tried and why is left as the folder step set it.
    return GuardedFile::makeOwnerOnlyFolders(QFileInfo(path).absolutePath(), why)
        && GuardedFile::replace(path, GuardedFile::Secrecy::Plain, profile.toJson(), why);
}

bool ConfigurationBackup::differs(const ConfigurationProfile& backup, const TALU_Configurator& now)
{
    // Just these two parameters count, the same two that changedText() reports; a difference in
    // another one goes unnoticed here.
    for (const unsigned int index : { ParameterIndex::powerLevel, ParameterIndex::uartBaudRate }) {
        if (now.params[index].value != backup.values[index])
            return true;
    }
    return false;
}

QString ConfigurationBackup::changedText(const ConfigurationProfile& backup, const TALU_Configurator& now)
{
    const auto value = [&now](unsigned int index) { return ConfigText::value(now.params[index].value); };
    const auto before = [&backup](unsigned int index) { return ConfigText::value(backup.values[index]); };
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages",
                              "The update changed the TQN Pro's configuration: power level %1 dBm (before: %2), UART "
                              "baud rate %3 (before: "
                              "%4)."))
        .arg(value(ParameterIndex::powerLevel), before(ParameterIndex::powerLevel), value(ParameterIndex::uartBaudRate),
            before(ParameterIndex::uartBaudRate));
}

QString ConfigurationBackup::keptText(const QString& path)
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The configuration of the TQN Pro is kept in %1."))
        .arg(QDir::toNativeSeparators(path));
}

QString ConfigurationBackup::notKeptText(const QString& why)
{
    // The reason is followed by the sentence's own full stop, so it should come without one.
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The configuration of the TQN Pro could not be kept: %1."))
        .arg(why);
}
