#ifndef QUITONSIGNAL_H
#define QUITONSIGNAL_H

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a normal end of the event loop, so that the
// destructors that clean up still run. One instance per process.
class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    QuitOnSignal();
    ~QuitOnSignal() override;

private:
    static void handleSignal(int signalNumber);
    void quit();

    QSocketNotifier* notifier = nullptr;
};

#endif // QUITONSIGNAL_H
