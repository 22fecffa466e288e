#include "TALU_Updater.h"

#include "BootloaderProbe.h"
#include "TALU_Updater_Worker.h"

#include <utility>

TALU_Updater::TALU_Updater(QString portName, QString fileName)
    : QThread(nullptr)
    , worker(nullptr)
    , fileName(std::move(fileName))
    , portName(std::move(portName))
{ }

TALU_Updater::~TALU_Updater()
{
    // Destroying a running QThread aborts the process; let the update end first.
    wait();
    delete worker;
}

void TALU_Updater::setSharedFile(std::shared_ptr<const FirmwareFileCheck> file)
{
    sharedFile = std::move(file);
}

const TALU_Updater_Worker* TALU_Updater::finishedWorker() const
{
    return isFinished() ? worker : nullptr;
}

void TALU_Updater::setForceImage(bool force)
{
    forceImage = force;
}

void TALU_Updater::setProbeBootloaderFirst(bool probe)
{
    probeFirst = probe;
}

void TALU_Updater::setSequenceLock(PortLock::Shared lock)
{
    sequenceLock = std::move(lock);
}

void TALU_Updater::run()
{
    moduleMissing = false;
    if (probeFirst && !moduleInBootloader())
        return;
    delete worker;
    worker = new TALU_Updater_Worker(portName, fileName);
    worker->sharedFile = sharedFile;
    worker->forceImage = forceImage;
    // Only the worker holds it now, and gives it back as its port closes, before its last signal.
    worker->sequenceLock = std::move(sequenceLock);
    connect(worker, &TALU_Updater_Worker::updateStatusText, this, &TALU_Updater::updateStatusText);
    connect(worker, &TALU_Updater_Worker::updateProgress, this, &TALU_Updater::updateProgress);
    connect(worker, &TALU_Updater_Worker::statusCode, this, &TALU_Updater::statusCode);
    worker->update();
}

// Emitted from this thread: the receivers' connections queue them behind nothing of a worker,
// which does not exist yet.
bool TALU_Updater::moduleInBootloader()
{
    const BootloaderProbe::result_s probe = BootloaderProbe::probe(portName, sequenceLock);
    if (probe.foundModule()) {
        emit updateStatusText(BootloaderProbe::alreadyInBootloaderText());
        return true;
    }
    // The update ends here: the port is free before the code goes out.
    sequenceLock.reset();
    if (probe.outcome == BootloaderProbe::outcome_e::unknownHardware) {
        emit statusCode(TALU_Updater_Worker::unknownHardware);
        return false;
    }
    moduleMissing = true;
    if (probe.outcome == BootloaderProbe::outcome_e::portNotOpened) {
        emit statusCode(TALU_Updater_Worker::portOpenFailed);
        return false;
    }
    emit updateStatusText(BootloaderProbe::noModuleText(portName));
    emit statusCode(TALU_Updater_Worker::bootloaderSilent);
    return false;
}
