#ifndef QUITONSIGNAL_H
#define QUITONSIGNAL_H

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a normal end of the event loop, so that the
// destructors that clean up still run. One instance per process. A window that must let
// work finish first closes itself instead (onSignal) and the loop ends when it is closed.
class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    QuitOnSignal();
    explicit QuitOnSignal(std::function<void()> onSignal);
    ~QuitOnSignal() override;

private:
    static void handleSignal(int signalNumber);
    void quit();

    std::function<void()> action;
    QSocketNotifier* notifier = nullptr;
};

#endif // QUITONSIGNAL_H
