#ifndef QUITONSIGNAL_H
#define QUITONSIGNAL_H

#include <QObject>

#include <functional>

// Turns SIGINT and SIGTERM into a normal end of the event loop, so that the
// destructors that clean up still run; a second signal ends the process at once. One
// instance per process. A window that must let work finish first closes itself instead
// (onSignal) and the loop ends when it is closed. QuitOnSignalPosix.cpp wakes the event loop
// through a socket pair; QuitOnSignalQt.cpp, for platforms without POSIX, has the loop look
// for the signal.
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
    QObject* watch = nullptr; // what tells the event loop: a socket notifier or a timer
};

#endif // QUITONSIGNAL_H
