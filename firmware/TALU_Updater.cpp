#include "TALU_Updater.h"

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

void TALU_Updater::setSharedFile(std::shared_ptr<const SharedFirmwareFile> file)
{
    sharedFile = std::move(file);
}

const TALU_Updater_Worker* TALU_Updater::finishedWorker() const
{
    return isFinished() ? worker : nullptr;
}

void TALU_Updater::run()
{
    delete worker;
    worker = new TALU_Updater_Worker(portName, fileName);
    worker->sharedFile = sharedFile;
    connect(worker, &TALU_Updater_Worker::updateStatusText, this, &TALU_Updater::updateStatusText);
    connect(worker, &TALU_Updater_Worker::updateProgress, this, &TALU_Updater::updateProgress);
    connect(worker, &TALU_Updater_Worker::statusCode, this, &TALU_Updater::statusCode);
    worker->update();
}
