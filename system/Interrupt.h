#ifndef INTERRUPT_H
#define INTERRUPT_H

#include <QObject>

// Ctrl+C and kill (SIGINT, SIGTERM) as an event: arrived() is emitted on the thread that made
// it, between two events of its loop, so that whatever is written in answer (a report row, the
// last line) is whole; it comes again until the signal is taken. Made before any thread starts;
// one at a time. InterruptPosix.cpp holds the signals back from every thread and reads them from
// a descriptor; InterruptQt.cpp, where there is no POSIX, has the event loop look for a signal
// its handler noted.
class Interrupt : public QObject {
    Q_OBJECT

public:
    Interrupt();
    ~Interrupt() override;
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    // Takes the signal that arrived; its number.
    int take();
    // Ends the process by the signal that was caught, as if it had never been held back.
    [[noreturn]] void endProcess();

signals:
    void arrived();

private:
    QObject* m_watch = nullptr; // what tells the event loop: a socket notifier or a timer
    int m_fd = -1;
};

#endif // INTERRUPT_H
