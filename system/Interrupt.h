#ifndef INTERRUPT_H
#define INTERRUPT_H

#include <QObject>

#include <functional>

// SIGINT and SIGTERM as an event: arrived() is emitted on the thread that made the Interrupt,
// between two events of its loop, so that whatever is written in answer (a report row, the last
// line) is whole; it comes again until the signal is taken. One at a time per process.
// tqnctl answers arrived() itself. A window passes what the first signal does (end the event
// loop, or close the window so that running work finishes first); a second signal then ends the
// process at once. InterruptPosix.cpp wakes the event loop through a socket pair from a signal
// handler, which any thread may run; InterruptQt.cpp, where there is no POSIX, has the event loop
// look for a signal its handler noted.
class Interrupt : public QObject {
    Q_OBJECT

public:
    Interrupt();
    explicit Interrupt(std::function<void()> onFirstSignal);
    ~Interrupt() override;
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    // The first signal ends the event loop; a second ends the process.
    static std::function<void()> quitEventLoop();

    // Takes the signal that arrived; its number.
    int take();
    // Ends the process by the signal that was caught, as if it had never been handled.
    [[noreturn]] void endProcess();

signals:
    void arrived();

private:
    enum class Second { Arrives, EndsProcess };
    Interrupt(Second second);
    void watch(Second second);
    void unwatch();

    QObject* m_watch = nullptr; // what tells the event loop: a socket notifier or a timer
    int m_lastSignal = 0;
};

#endif // INTERRUPT_H
