#include "ModuleUpdate.h"

#include "BootloaderProbe.h"
#include "ConfigText.h"
#include "ExitCode.h"
#include "FirmwareFileCheck.h"
#include "PortDoctor.h"
#include "TALU_Updater.h"
#include "TALU_Updater_Worker.h"
#include "UpdateStatusMessage.h"

#include <QTimer>

#include <utility>

ModuleUpdate::ModuleUpdate(QString port, std::shared_ptr<const FirmwareFileCheck> file)
    : m_file(std::move(file))
    , m_bootloaderStartMs(TALU_Updater::bootloaderStartMs)
{
    m_record.port = std::move(port);
    m_record.imageSize = m_file->fileBytes().size();
    m_configurator.portName = m_record.port;
    connect(&m_configurator, &TALU_Configurator::updateConfigValues, this, &ModuleUpdate::versionRead);
    connect(&m_configurator, &TALU_Configurator::configFailure, this, &ModuleUpdate::configurationFailed);
}

ModuleUpdate::~ModuleUpdate() = default;

void ModuleUpdate::start()
{
    m_record.start = QDateTime::currentDateTimeUtc();
    m_clock.start();
    m_configurator.sequenceLock = PortLock::forSequence(m_record.port);
    m_plug = UnitPlug::of(m_record.port);
    // One read at a time, so that each is recorded as it comes even when the next one fails.
    m_phase = Phase::ReadingFirmwareVersion;
    m_configurator.getTALUVersion();
}

void ModuleUpdate::startInBootloader()
{
    m_record.start = QDateTime::currentDateTimeUtc();
    m_clock.start();
    m_configurator.sequenceLock = PortLock::forSequence(m_record.port);
    startUpdater(true);
}

void ModuleUpdate::versionRead()
{
    if (m_phase == Phase::ReadingFirmwareVersion) {
        m_record.firmwareVersion = ConfigText::firmwareVersion(m_configurator.versionMajor, m_configurator.versionMinor,
            m_configurator.versionPatch, m_configurator.versionBuild);
        emit statusText(UpdateStatusMessage::moduleFirmware(m_record.firmwareVersion));
        m_phase = Phase::ReadingConfigVersion;
        m_configurator.getConfigVersion();
        return;
    }
    if (m_phase != Phase::ReadingConfigVersion)
        return;
    m_record.configVersion = QString::number(m_configurator.configVersion);
    jumpToBootloader();
}

void ModuleUpdate::configurationFailed(TALU_Configurator::configFailure_e failure)
{
    // Not a TQN Pro's firmware, or one left in its bootloader by an earlier update: the jump
    // would go to whatever is on the port. The probe that follows tells which, and says so;
    // a module found waiting in its bootloader is no failure to communicate.
    if (m_phase == Phase::ReadingFirmwareVersion) {
        startUpdater(true);
        return;
    }
    // The window never reports a failed jump: the update decides.
    emit statusText(ConfigText::failureMessage(failure));
    // The firmware has told its version: the module is ours.
    if (m_phase == Phase::ReadingConfigVersion)
        jumpToBootloader();
}

void ModuleUpdate::jumpToBootloader()
{
    m_phase = Phase::Jumping;
    m_record.msIdentify = m_clock.elapsed();
    emit statusText(UpdateStatusMessage::jumpingToBootloader());
    m_configurator.transactionQueue.clear();
    m_configurator.jumpToBootloader();
    // A coarse timer may fire up to 5 % early; the module needs the whole pause.
    QTimer::singleShot(m_bootloaderStartMs, Qt::PreciseTimer, this, [this] {
        // A unit swapped during the pause is another unit: it gets no image meant for this one.
        if (!m_plug.isBehind(m_record.port))
            finishWithoutUpdate(ExitCode::exchangeFailed,
                QStringLiteral("Removed before its update began: its firmware is unchanged."));
        else
            startUpdater(false);
    });
}

void ModuleUpdate::startUpdater(bool probeBootloaderFirst)
{
    // The port must be free for the update.
    if (m_configurator.currentTransaction)
        m_configurator.currentTransaction->wait();
    if (m_phase == Phase::Jumping)
        m_record.msJump = m_clock.elapsed() - m_record.msIdentify;
    else
        m_record.msIdentify = m_clock.elapsed();
    m_updaterStartMs = m_clock.elapsed();
    m_phase = Phase::Updating;
    m_updater = std::make_unique<TALU_Updater>(m_record.port, m_file->fileName());
    m_updater->setSharedFile(m_file);
    m_updater->setForceImage(m_forceImage);
    m_updater->setProbeBootloaderFirst(probeBootloaderFirst);
    // From here only the updater's thread holds the port's lock, until the update's port closes.
    m_updater->setSequenceLock(std::move(m_configurator.sequenceLock));
    connect(m_updater.get(), &TALU_Updater::updateStatusText, this, &ModuleUpdate::updaterStatus);
    connect(m_updater.get(), &TALU_Updater::updateProgress, this, &ModuleUpdate::progress);
    connect(m_updater.get(), &TALU_Updater::statusCode, this, &ModuleUpdate::updaterFinished);
    m_updater->start(QThread::InheritPriority);
}

void ModuleUpdate::updaterStatus(const QString& text)
{
    if (moduleRecord_s::tellsBootloaderVersion(text))
        m_bootloaderVersionRead = true;
    emit statusText(text);
}

void ModuleUpdate::updaterFinished(int code)
{
    m_updater->wait();
    const UpdateStatusMessage message = UpdateStatusMessage::forCode(code);
    if (const TALU_Updater_Worker* worker = m_updater->finishedWorker())
        m_record.takeUpdate(*worker, m_bootloaderVersionRead);
    if (message.success)
        emit progress(message.progress);
    m_record.code = code;
    m_record.message = message.text;
    // The port could not be opened, or nothing came back: another program may have it.
    if (code == TALU_Updater_Worker::portOpenFailed || code == TALU_Updater_Worker::bootloaderSilent)
        m_record.message = PortDoctor::withHolders(message.text, m_record.port, QLatin1Char(' '));
    if (code == TALU_Updater_Worker::bootloaderSilent && m_updater->noModuleFound())
        m_record.message = BootloaderProbe::noModuleText(m_record.port) + QLatin1Char(' ') + m_record.message;
    m_record.durationMs = m_clock.elapsed();
    m_record.msTransfer = m_record.durationMs - m_updaterStartMs;
    m_phase = Phase::Finished;
    emit finished();
}

void ModuleUpdate::finishWithoutUpdate(int code, const QString& message)
{
    m_record.code = code;
    m_record.message = message;
    m_record.durationMs = m_clock.elapsed();
    m_phase = Phase::Finished;
    emit finished();
}
