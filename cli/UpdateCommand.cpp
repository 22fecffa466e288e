#include "UpdateCommand.h"

#include "ConfigText.h"
#include "ConfiguratorSession.h"
#include "FirmwarePreflight.h"
#include "MultiUpdate.h"
#include "PortDoctor.h"
#include "SubcommandParser.h"
#include "TALU_Updater.h"
#include "TALU_Updater_Worker.h"
#include "UpdateStatusMessage.h"

#include <QEventLoop>

namespace {
const QString command = QStringLiteral("update");
} // namespace

int UpdateCommand::run(const QStringList& arguments, CliOutput& out)
{
    SubcommandParser parser(command,
        QStringLiteral("Sends the module into its bootloader, waits 3 s and updates its firmware from FILE (an "
                       "encrypted .enc file for the module's variant; the variant's key must be configured, see "
                       "'tqnctl keys').\n\nExit codes: the update's status code, 0 success, 1 error opening the "
                       "serial port, 2 no valid answer from the bootloader, 3 error reading the file, 4 "
                       "transmission failure, 5 receive failure, 6 unknown hardware type, 7 the file is for the "
                       "other variant, 8 CRC verification failed; 12 no serial port, 13 several modules: at least one "
                       "failed, 64 usage error, 73 the --report file could not be written or is not a regular file of "
                       "yours.\n\nBefore the jump the "
                       "file is checked as the update would check it, and a variant its name allows must have a "
                       "key: otherwise the exit is 3 (7 when the name allows no variant) and nothing is sent."));
    parser.addPortOption();
    MultiUpdate::addOptions(parser);
    const int parsed = parser.parseWithFirmwareFile(arguments, out);
    if (parsed >= 0)
        return parsed;
    if (MultiUpdate::applies(parser))
        return MultiUpdate::run(parser, out);
    const QString port = parser.port();
    if (port.isEmpty())
        return parser.noPort(out);

    const QString file = parser.firmwareFile();
    // A file the update would refuse must not cost the module a trip to its bootloader.
    const FirmwarePreflight::Verdict verdict = FirmwarePreflight::check(file);
    if (!verdict.ready())
        return out.result(command, verdict.code, verdict.message);

    jumpToBootloader(port, out);
    return runUpdater(port, file, out);
}

void UpdateCommand::jumpToBootloader(const QString& port, CliOutput& out)
{
    out.status(UpdateStatusMessage::jumpingToBootloader());
    ConfiguratorSession session(port, out);
    TALU_Configurator& configurator = session.configurator();
    // The window never reports a failed jump: the update decides. Saying so here only explains it.
    QObject::connect(&configurator, &TALU_Configurator::configFailure,
        [&out](TALU_Configurator::configFailure_e failure) { out.status(ConfigText::failureMessage(failure)); });
    configurator.jumpToBootloader();
    session.pause(TALU_Updater::bootloaderStartMs);
    // The port must be free for the update, and no exchange may outlive the session.
    session.waitForLine();
}

int UpdateCommand::runUpdater(const QString& port, const QString& file, CliOutput& out)
{
    TALU_Updater updater(port, file);
    QEventLoop loop;
    int code = -1;
    QObject::connect(
        &updater, &TALU_Updater::updateStatusText, &loop, [&out](const QString& text) { out.status(text); });
    QObject::connect(&updater, &TALU_Updater::updateProgress, &loop, [&out](int percent) { out.progress(percent); });
    QObject::connect(&updater, &TALU_Updater::statusCode, &loop, [&](int status) {
        code = status;
        loop.quit();
    });
    updater.start(QThread::InheritPriority);
    loop.exec();
    updater.wait();

    const UpdateStatusMessage message = UpdateStatusMessage::forCode(code);
    if (message.success)
        out.progress(message.progress);
    // The port could not be opened, or nothing came back: another program may have it.
    if (code == TALU_Updater_Worker::portOpenFailed || code == TALU_Updater_Worker::bootloaderSilent)
        return out.result(command, code, PortDoctor::withHolders(message.text, port));
    return out.result(command, code, message.text);
}
