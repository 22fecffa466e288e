/*
 * Updates one module's firmware, or hands over to MultiUpdate when the options call for several.
 * For one module the order matters: the file is checked, then the configuration is backed up, and
 * only then does the update run. Afterwards the configuration is compared, the record is stored
 * and the result printed. A UnitRecord travels through these steps and is filled a little by each.
 */
#include "UpdateCommand.h"

#include "BootloaderProbe.h"
#include "ExitCode.h"
#include "FirmwareFileCheck.h"
#include "MultiUpdate.h"
#include "PortDoctor.h"
#include "PortIdentity.h"
#include "RecordOptions.h"
#include "SubcommandParser.h"
#include "TALU_Updater_Worker.h"
#include "UpdateBackup.h"
#include "UpdateStatusMessage.h"

#include <QFileInfo>

namespace {
const QString command = QStringLiteral("update");
} // namespace

const QString UpdateCommand::forceImageOption = QStringLiteral("force-image");

// Sets up the options, parses them and checks what can be checked from the arguments. MultiUpdate
// adds checks of its own, and its return value then decides whether the command runs.
int UpdateCommand::parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(command,
        QStringLiteral(
            "Sends the module into its bootloader, waits 3 s and updates its firmware from FILE (an "
            "encrypted .enc file for the module's variant; the variant's key must be configured, see "
            "'tqnctl keys').\n\nExit codes: the update's status code, 0 success, 1 error opening the "
            "serial port, 2 no valid answer from the bootloader, 3 error reading the file, 4 "
            "transmission failure, 5 receive failure, 6 unknown hardware type, 7 the file is for the "
            "other variant, 8 CRC verification failed; 12 no serial port, 13 several modules: at least one "
            "failed, 64 usage error, 73 the --report file (or the --backup profile) could not be written or is "
            "not a regular file of yours; with --restore, 10 or 11 when writing the backup back failed.\n\nBefore the "
            "jump the "
            "file is checked as the update would check it, and a variant its name allows must have a "
            "key: otherwise the exit is 3 (7 when the name allows no variant) and nothing is sent. "
            "The file is also decoded with that key: when its first two words are no Cortex-M stack "
            "pointer and reset handler inside the image, the key or the file is wrong and the exit is 3 "
            "(see --force-image).\n\nThe jump goes only to a module whose firmware tells its version; "
            "when none answers, a module waiting in its bootloader is updated without the jump, and "
            "when that does not answer either the exit is 2 and nothing more is sent."));
    parser.addPortOption();
    parser.addOption({ forceImageOption,
        QStringLiteral("Send the file even when it does not decode to a firmware image (a wrong key, a wrong or a "
                       "damaged file leaves the module with firmware that cannot start).") });
    MultiUpdate::addOptions(parser);
    UpdateBackup::addOptions(parser);
    const int parsed = parser.parseWithFirmwareFile(arguments, out);
    if (parsed >= 0)
        return parsed;
    // Filled here only to find a usage error; run() fills its own from the same parser.
    RecordTarget records;
    QString recordsError;
    if (!RecordOptions::target(parser, &records, &recordsError))
        return out.usageError(command, recordsError);
    if (MultiUpdate::applies(parser)) {
        // Never a silent run without the backup that was asked for.
        if (parser.isSet(UpdateBackup::backupOption) || parser.isSet(UpdateBackup::restoreOption))
            return out.result(command, ExitCode::usage,
                QStringLiteral("--backup and --restore are for one module: give a single --port."));
        return MultiUpdate::check(parser, out);
    }
    return -1;
}

int UpdateCommand::run(const SubcommandParser& parser, CliOutput& out)
{
    // The parse step has accepted the record options.
    RecordTarget records;
    QString recordsError;
    // Result and error text are ignored because the same parser has already passed this call in
    // parse().
    RecordOptions::target(parser, &records, &recordsError);
    if (MultiUpdate::applies(parser))
        return MultiUpdate::run(parser, records, out);
    const QString port = parser.port();
    if (port.isEmpty())
        return parser.noPort(out);

    // A file the update would refuse must not cost the module a trip to its bootloader.
    // Worded as the many-module update words it: the code's own text, then why.
    const auto check = std::make_shared<const FirmwareFileCheck>(parser.firmwareFile());
    // Empty means that the file can be used. The exit code comes from the check as well, so text
    // and code belong together.
    const QString fileRefusal = check->refusal();
    if (!fileRefusal.isEmpty())
        return out.result(command, check->code(), fileRefusal);
    // A second, separate test: whether the decoded content looks like a firmware image. This one
    // can be overridden with --force-image.
    const QString refusal = imageRefusal(parser, *check, out);
    if (!refusal.isEmpty())
        return out.result(command, ExitCode::fileUnusable, refusal);

    UpdateBackup backup(parser);
    UnitRecord record = RecordOptions::begin(RecordOptions::recordTemplate(parser), port);
    // The name without its folder; the hash below identifies the content.
    record.imageFile = QFileInfo(parser.firmwareFile()).fileName();
    // Hashes the bytes the check holds, and the same check object goes to the update, so the
    // record describes the file as it was checked even if it changes on disk meanwhile.
    record.imageSha256 = UnitRecord::sha256(check->fileBytes());
    QString backupMessage;
    // Must come before the update, as it reads the old configuration and version. A failure here
    // returns before the module is sent anything by the update.
    const int backupCode = backup.keep(port, out, &backupMessage, &record);
    if (backupCode != ExitCode::success)
        return out.result(command, backupCode, backupMessage);
    const SingleModuleUpdate::outcome_s outcome
        = SingleModuleUpdate::run(port, check, parser.isSet(forceImageOption), out);
    // Adds what the update learned to the fields set above; the comparison after it adds the
    // restart.
    outcome.record.fillUnit(&record);
    // Known only where --backup reads the restarted module; stored whatever that read found.
    const int afterCode
        = outcome.code == 0 ? backup.compareAfterUpdate(port, out, &backupMessage, &record) : ExitCode::success;
    // Stored with the update's own code, not the comparison's: a module updated correctly whose
    // write back failed is recorded with code 0, while the command exits with the comparison's
    // code.
    RecordOptions::finish(records, record, outcome.code, UpdateStatusMessage::forCode(outcome.code).text);
    if (afterCode != ExitCode::success)
        return out.result(command, afterCode, backupMessage);
    return finish(port, outcome, out);
}

// Returns the text to refuse with, or an empty string to go on. With --force-image the same
// finding is shown as a status line and does not stop the update.
QString UpdateCommand::imageRefusal(const SubcommandParser& parser, const FirmwareFileCheck& check, CliOutput& out)
{
    const QString message = check.imageRefusal();
    if (message.isEmpty())
        return QString();
    if (parser.isSet(forceImageOption)) {
        out.status(message);
        return QString();
    }
    return message + QStringLiteral("  Nothing was sent; --force-image sends it anyway.");
}

// Prints the update's result and returns its code. run() comes here only when the comparison had
// nothing to report, so a failed write back is not followed by a success message.
int UpdateCommand::finish(const QString& port, const SingleModuleUpdate::outcome_s& outcome, CliOutput& out)
{
    const int code = outcome.code;
    const UpdateStatusMessage message = UpdateStatusMessage::forCode(code);
    // Only a success moves the progress here; after a failure it stays where the update left it.
    if (message.success)
        out.progress(message.progress);
    // The port could not be opened, or nothing came back: another program may have it.
    if (code == TALU_Updater_Worker::portOpenFailed || code == TALU_Updater_Worker::bootloaderSilent) {
        // Adds to the message what PortDoctor finds out about programs holding the port.
        const QString text = PortDoctor::withHolders(message.text, port);
        // A silent bootloader alone does not mean that no module was found; the outcome says so
        // separately, and then that explanation comes first.
        if (code == TALU_Updater_Worker::bootloaderSilent && outcome.noModuleFound)
            return out.result(command, code, BootloaderProbe::noModuleText(port) + QLatin1Char(' ') + text);
        return out.result(command, code, text);
    }
    return out.result(command, code, message.text);
}
