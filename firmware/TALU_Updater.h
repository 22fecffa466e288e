#ifndef TALU_UPDATER_H
#define TALU_UPDATER_H

#include <QString>
#include <QThread>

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

signals:
    void updateProgress(int percentage);
    void updateStatusText(QString string);
    void statusCode(int code);

protected:
    void run() override;

private:
    TALU_Updater_Worker* worker;
    QString fileName;
    QString portName;
};

#endif // TALU_UPDATER_H
