#ifndef INTERRUPT_H
#define INTERRUPT_H

#include <csignal>

// Ctrl+C and kill as an event: blocked when this is made, before any thread starts, so
// that every thread inherits the block and the event loop alone sees them, between two
// report rows. Watch descriptor() with a QSocketNotifier.
class Interrupt {
public:
    Interrupt();
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    int descriptor() const { return m_fd; }
    // Takes the signal that arrived; its number.
    int take();
    // Ends the process by the signal that was caught, as if it had never been held back.
    [[noreturn]] void endProcess();

private:
    [[noreturn]] void endBy(int number);

    sigset_t m_signals {};
    int m_fd = -1;
};

#endif // INTERRUPT_H
