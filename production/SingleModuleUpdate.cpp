#include "SingleModuleUpdate.h"

#include "ConfigText.h"
#include "ConfiguratorSession.h"
#include "ExitCode.h"
#include "FirmwareFileCheck.h"
#include "TALU_Updater.h"
#include "UpdateStatusMessage.h"

#include <QEventLoop>

#include <utility>

SingleModuleUpdate::outcome_s SingleModuleUpdate::run(
    const QString& port, std::shared_ptr<const FirmwareFileCheck> file, bool forceImage, StatusSink& out)
{
    PortLock::Shared lock = PortLock::forSequence(port);
    const bool answered = jumpIfModuleAnswers(port, lock, out);
    return runUpdater(port, std::move(file), std::move(lock), !answered, forceImage, out);
}

bool SingleModuleUpdate::jumpIfModuleAnswers(const QString& port, const PortLock::Shared& lock, StatusSink& out)
{
    ConfiguratorSession session(port, out);
    TALU_Configurator& configurator = session.configurator();
    configurator.sequenceLock = lock;
    configurator.getTALUVersion();
    const bool answered = session.runQueued() == ExitCode::success;
    // The port must be free for what follows, and no exchange may outlive the session.
    session.waitForLine();
    if (!answered)
        return false;
    out.status(UpdateStatusMessage::moduleFirmware(ConfigText::firmwareVersion(
        configurator.versionMajor, configurator.versionMinor, configurator.versionPatch, configurator.versionBuild)));
    out.status(UpdateStatusMessage::jumpingToBootloader());
    // The window never reports a failed jump: the update decides. Saying so here only explains it.
    QObject::connect(&configurator, &TALU_Configurator::configFailure,
        [&out](TALU_Configurator::configFailure_e failure) { out.status(ConfigText::failureMessage(failure)); });
    configurator.jumpToBootloader();
    session.pause(TALU_Updater::bootloaderStartMs);
    session.waitForLine();
    return true;
}

SingleModuleUpdate::outcome_s SingleModuleUpdate::runUpdater(const QString& port,
    std::shared_ptr<const FirmwareFileCheck> file, PortLock::Shared lock, bool probeBootloaderFirst, bool forceImage,
    StatusSink& out)
{
    TALU_Updater updater(port, file->fileName());
    updater.setSharedFile(std::move(file));
    updater.setSequenceLock(std::move(lock));
    updater.setProbeBootloaderFirst(probeBootloaderFirst);
    updater.setForceImage(forceImage);
    QEventLoop loop;
    outcome_s outcome;
    QObject::connect(
        &updater, &TALU_Updater::updateStatusText, &loop, [&out](const QString& text) { out.status(text); });
    QObject::connect(&updater, &TALU_Updater::updateProgress, &loop, [&out](int percent) { out.progress(percent); });
    QObject::connect(&updater, &TALU_Updater::statusCode, &loop, [&](int status) {
        outcome.code = status;
        loop.quit();
    });
    updater.start(QThread::InheritPriority);
    loop.exec();
    updater.wait();
    outcome.noModuleFound = updater.noModuleFound();
    return outcome;
}
