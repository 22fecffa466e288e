#ifndef MODULEUPDATE_H
#define MODULEUPDATE_H

#include "ModuleRecord.h"
#include "PortLock.h"
#include "TALU_Configurator.h"
#include "UnitPlug.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class FirmwareFileCheck;
class TALU_Updater;

// One module's part of a production run, driven by the event loop of the thread that
// owns it: read the firmware and configuration versions, jump to the bootloader, let it
// start, then update on an updater thread of its own, all under one lock on the port taken before
// the first request, so that no other program gets the port in between. When the firmware does not answer,
// no jump is sent: the updater looks for the module in its bootloader first. Nothing here waits on another
// module, so one module's failure or slowness leaves the others alone.
class ModuleUpdate : public QObject {
    Q_OBJECT

public:
    ModuleUpdate(QString port, std::shared_ptr<const FirmwareFileCheck> file);
    ~ModuleUpdate() override;

    // Before start(): send the image even when it does not look like one.
    void setForceImage(bool force) { m_forceImage = force; }
    // Before start(): the pause after the jump, when not the module's own.
    void setBootloaderStartMs(int ms) { m_bootloaderStartMs = ms; }
    void start();
    // For a module found in its bootloader: the update at once, without the jump and its pause.
    void startInBootloader();
    const moduleRecord_s& record() const { return m_record; }
    bool isFinished() const { return m_phase == Phase::Finished; }
    // The updater was given the port: from then on the module's firmware may be gone.
    bool updaterStarted() const { return m_updater != nullptr; }

signals:
    void statusText(const QString& text);
    void progress(int percent);
    void finished();

private:
    enum class Phase { Idle, ReadingFirmwareVersion, ReadingConfigVersion, Jumping, Updating, Finished };

    void versionRead();
    void configurationFailed(TALU_Configurator::configFailure_e failure);
    void jumpToBootloader();
    void startUpdater(bool probeBootloaderFirst);
    void updaterStatus(const QString& text);
    void updaterFinished(int code);
    void finishWithoutUpdate(int code, const QString& message);

    const std::shared_ptr<const FirmwareFileCheck> m_file;
    TALU_Configurator m_configurator;
    std::unique_ptr<TALU_Updater> m_updater;
    moduleRecord_s m_record;
    UnitPlug m_plug; // the unit behind the port when the update began
    QElapsedTimer m_clock;
    qint64 m_updaterStartMs = 0;
    int m_bootloaderStartMs;
    Phase m_phase = Phase::Idle;
    bool m_bootloaderVersionRead = false;
    bool m_forceImage = false;
};

#endif // MODULEUPDATE_H
