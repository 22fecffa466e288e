/*
 * Saves a module's configuration before an update and compares it afterwards. One object spans the
 * update: keep() stores the profile and sets m_kept, and compareAfterUpdate() does nothing unless
 * that flag is set. Each opens its own ConfiguratorSession, local to the call, so it is gone by
 * the time the update runs in between.
 */
#include "UpdateBackup.h"

#include "CliOutput.h"
#include "ConfigurationBackup.h"
#include "ConfiguratorSession.h"
#include "ExitCode.h"
#include "ParameterIndex.h"
#include "RecordOptions.h"
#include "SubcommandParser.h"
#include "TALU_Updater.h"

#include <QDateTime>
#include <QElapsedTimer>

const QString UpdateBackup::backupOption = QStringLiteral("backup");
const QString UpdateBackup::restoreOption = QStringLiteral("restore");

void UpdateBackup::addOptions(SubcommandParser& parser)
{
    parser.addOption({ backupOption,
        QStringLiteral("Before the jump, keep the module's configuration as a profile in DIR, named by its radio "
                       "ID and the time; after the update, say when its power level or baud rate differ."),
        QStringLiteral("DIR") });
    parser.addOption({ restoreOption,
        QStringLiteral("With --backup: write the backup's power level and baud rate back when the update changed "
                       "them (the radio ID stays as it is).") });
}

UpdateBackup::UpdateBackup(const SubcommandParser& parser)
    : m_folder(parser.value(backupOption))
    , m_restore(parser.isSet(restoreOption))
{ }

int UpdateBackup::keep(const QString& port, CliOutput& out, QString* message, UnitRecord* record)
{
    // Refused before the port is touched, as there would be nothing to write back.
    if (m_restore && m_folder.isEmpty()) {
        *message = QStringLiteral("--restore writes back what --backup kept: give --backup DIR too.");
        return ExitCode::usage;
    }
    if (m_folder.isEmpty())
        return ExitCode::success;
    ConfiguratorSession session(port, out);
    session.queueRead();
    // A module waiting in its bootloader has no configuration to give; the update goes on.
    if (session.runQueued() != ExitCode::success) {
        out.status(QStringLiteral("No backup: the TQN Pro's firmware did not answer."));
        return ExitCode::success;
    }
    // false marks the values as those from before the update; compareAfterUpdate() passes true.
    RecordOptions::takeIdentity(record, session.configurator(), false);
    m_profile = ConfigurationProfile::fromConfigurator(session.configurator());
    const QString path = ConfigurationBackup::pathFor(m_folder, m_profile, QDateTime::currentDateTime());
    QString why;
    // A backup that was asked for but cannot be saved stops the update, unlike a module that does
    // not answer.
    if (!ConfigurationBackup::save(path, m_profile, &why)) {
        *message = ConfigurationBackup::notKeptText(why) + QStringLiteral("  The update was not started.");
        return ExitCode::reportNotWritten;
    }
    // Set only once the file is written, so a comparison always has a saved profile behind it.
    m_kept = true;
    out.status(ConfigurationBackup::keptText(path));
    return ExitCode::success;
}

int UpdateBackup::compareAfterUpdate(const QString& port, CliOutput& out, QString* message, UnitRecord* record)
{
    if (!m_kept)
        return ExitCode::success;
    QElapsedTimer restart;
    // Started before the pause, so the time stored covers the start-up wait and the read.
    restart.start();
    ConfiguratorSession session(port, out);
    // The new firmware's start-up.
    session.pause(TALU_Updater::bootloaderStartMs);
    session.queueRead();
    int code = session.runQueued();
    // Taken before the code is checked, so a failed read leaves its time in the record too.
    record->msRestart = restart.elapsed();
    if (code != ExitCode::success) {
        *message = session.failureMessage();
        return code;
    }
    RecordOptions::takeIdentity(record, session.configurator(), true);
    if (!ConfigurationBackup::differs(m_profile, session.configurator())) {
        out.status(QStringLiteral("The TQN Pro kept its configuration through the update."));
        return ExitCode::success;
    }
    out.status(ConfigurationBackup::changedText(m_profile, session.configurator()));
    // Without --restore a difference is only reported and the exit code stays 0.
    if (!m_restore)
        return ExitCode::success;
    out.status(QStringLiteral("Writing the backup back."));
    // Just these two values are queued; the radio identifier is left out and so is never written.
    session.queueWriteAndReadBack({ { ParameterIndex::powerLevel, m_profile.values[ParameterIndex::powerLevel] },
        { ParameterIndex::uartBaudRate, m_profile.values[ParameterIndex::uartBaudRate] } });
    code = session.runQueued();
    if (code != ExitCode::success) {
        *message = session.failureMessage();
        return code;
    }
    *message = session.readBackMismatch();
    // The write counts as done only when the read back matches: an empty mismatch text is success.
    return message->isEmpty() ? ExitCode::success : ExitCode::unexpectedReply;
}
