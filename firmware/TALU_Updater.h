#ifndef TALU_UPDATER_H
#define TALU_UPDATER_H

#include "PortLock.h"

#include <QString>
#include <QThread>

#include <memory>

class FirmwareFileCheck;
class TALU_Updater_Worker;

// Runs one firmware update on its own thread and re-emits the worker's signals
// from this object, so that they arrive queued on the thread that owns it, in
// emission order, statusCode last.
class TALU_Updater : public QThread {
    Q_OBJECT

public:
    // Time the module needs to restart into its bootloader after the jump, before an
    // update may open the port.
    static constexpr int bootloaderStartMs = 3000;

    TALU_Updater(QString portName, QString fileName);
    ~TALU_Updater() override;

    // Before start(): the file as judged before the update; the worker takes its verdict, bytes
    // and image from here.
    void setSharedFile(std::shared_ptr<const FirmwareFileCheck> file);
    // The worker once the thread has finished (what it read and computed), else null.
    const TALU_Updater_Worker* finishedWorker() const;
    // Before start(): send the image even when it does not look like one.
    void setForceImage(bool force);
    // Before start(): the module's firmware did not answer, so no jump was sent. The thread
    // first asks for a module waiting in its bootloader (BootloaderProbe); only a known
    // hardware identifier lets the update run, at once. Otherwise nothing more is sent:
    // statusCode 6 for an identifier of no variant, as after a jump; else statusCode 2 after
    // a status line naming the port (1 when the port did not open).
    void setProbeBootloaderFirst(bool probe);
    // Before start(): the lock the caller took on the port for the whole sequence (before the
    // version request, through the jump and the pause); the probe and the update open the port
    // under it, and let go of it when the port closes for the last time.
    void setSequenceLock(PortLock::Shared lock);
    // Once finished: the probe found no module, and the update never began.
    bool noModuleFound() const { return isFinished() && moduleMissing; }

signals:
    void updateProgress(int percentage);
    void updateStatusText(QString string);
    void statusCode(int code);

protected:
    void run() override;

private:
    bool moduleInBootloader();

    TALU_Updater_Worker* worker;
    QString fileName;
    QString portName;
    std::shared_ptr<const FirmwareFileCheck> sharedFile;
    PortLock::Shared sequenceLock;
    bool forceImage = false;
    bool probeFirst = false;
    bool moduleMissing = false;
};

#endif // TALU_UPDATER_H
