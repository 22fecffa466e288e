/*
 * Runs one module's update from start to end on the calling thread. A configurator session first
 * asks the firmware for its version and, if it answers, sends the jump; that session is gone
 * before the updater thread opens its turn on the same port. Whether the firmware answered decides
 * if the updater probes for a bootloader first. One clock and one port lock run through both
 * phases, and both fill the same record.
 */
#include "SingleModuleUpdate.h"

#include "ConfigText.h"
#include "ConfiguratorSession.h"
#include "ExitCode.h"
#include "FirmwareFileCheck.h"
#include "TALU_Updater.h"
#include "TALU_Updater_Worker.h"
#include "UpdateStatusMessage.h"

#include <QEventLoop>

#include <utility>

SingleModuleUpdate::outcome_s SingleModuleUpdate::run(
    const QString& port, std::shared_ptr<const FirmwareFileCheck> file, bool forceImage, StatusSink& out)
{
    outcome_s outcome;
    outcome.record.port = port;
    outcome.record.start = QDateTime::currentDateTimeUtc();
    outcome.record.imageSize = file->fileBytes().size();
    QElapsedTimer clock;
    clock.start();
    PortLock::Shared lock = PortLock::forSequence(port);
    const bool answered = jumpIfModuleAnswers(port, lock, out, clock, &outcome.record);
    // The file and the lock are handed over here, so run() must take what it needs from the file,
    // such as the image size, before this call.
    runUpdater(port, std::move(file), std::move(lock), !answered, forceImage, out, clock, &outcome);
    outcome.record.durationMs = clock.elapsed();
    return outcome;
}

bool SingleModuleUpdate::jumpIfModuleAnswers(const QString& port, const PortLock::Shared& lock, StatusSink& out,
    const QElapsedTimer& clock, moduleRecord_s* record)
{
    ConfiguratorSession session(port, out);
    TALU_Configurator& configurator = session.configurator();
    // The configurator gets the lock before its first request, so the exchange runs under the lock
    // the whole sequence holds.
    configurator.sequenceLock = lock;
    configurator.getTALUVersion();
    const bool answered = session.runQueued() == ExitCode::success;
    // The port must be free for what follows, and no exchange may outlive the session.
    session.waitForLine();
    // Taken before the early return, so a silent module's record also tells how long the question
    // took.
    record->msIdentify = clock.elapsed();
    if (!answered)
        return false;
    record->firmwareVersion = ConfigText::firmwareVersion(
        configurator.versionMajor, configurator.versionMinor, configurator.versionPatch, configurator.versionBuild);
    out.status(UpdateStatusMessage::moduleFirmware(record->firmwareVersion));
    out.status(UpdateStatusMessage::jumpingToBootloader());
    // The window never reports a failed jump: the update decides. Saying so here only explains it.
    QObject::connect(&configurator, &TALU_Configurator::configFailure,
        [&out](TALU_Configurator::configFailure_e failure) { out.status(ConfigText::failureMessage(failure)); });
    configurator.jumpToBootloader();
    session.pause(TALU_Updater::bootloaderStartMs);
    session.waitForLine();
    // The clock started in run(), so the identify time is taken off: 2500 ms now with 300 ms for
    // identifying gives 2200 ms for the jump and its pause.
    record->msJump = clock.elapsed() - record->msIdentify;
    return true;
}

void SingleModuleUpdate::runUpdater(const QString& port, std::shared_ptr<const FirmwareFileCheck> file,
    PortLock::Shared lock, bool probeBootloaderFirst, bool forceImage, StatusSink& out, const QElapsedTimer& clock,
    outcome_s* outcome)
{
    const qint64 startMs = clock.elapsed();
    // The file name must be read before the next statement moves the file pointer away.
    TALU_Updater updater(port, file->fileName());
    updater.setSharedFile(std::move(file));
    updater.setSequenceLock(std::move(lock));
    updater.setProbeBootloaderFirst(probeBootloaderFirst);
    updater.setForceImage(forceImage);
    // As the context object of the connections below, the loop has their handlers run in this
    // thread, which lets them use the locals and the sink while the updater thread works.
    QEventLoop loop;
    bool bootloaderVersionRead = false;
    QObject::connect(
        &updater, &TALU_Updater::updateStatusText, &loop, [&out, &bootloaderVersionRead](const QString& text) {
            // Stays true once one text has told the version; later texts cannot clear it.
            bootloaderVersionRead = bootloaderVersionRead || moduleRecord_s::tellsBootloaderVersion(text);
            out.status(text);
        });
    QObject::connect(&updater, &TALU_Updater::updateProgress, &loop, [&out](int percent) { out.progress(percent); });
    QObject::connect(&updater, &TALU_Updater::statusCode, &loop, [&](int status) {
        outcome->code = status;
        loop.quit();
    });
    updater.start(QThread::InheritPriority);
    loop.exec();
    // The status code can arrive while the thread is still ending, so its results are read only
    // after it has finished.
    updater.wait();
    outcome->noModuleFound = updater.noModuleFound();
    outcome->record.msTransfer = clock.elapsed() - startMs;
    outcome->record.code = outcome->code;
    if (const TALU_Updater_Worker* worker = updater.finishedWorker())
        outcome->record.takeUpdate(*worker, bootloaderVersionRead);
}
