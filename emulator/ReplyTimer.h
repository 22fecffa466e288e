#ifndef REPLYTIMER_H
#define REPLYTIMER_H

#include <QtGlobal>

// The kernel timer that wakes the serving thread when its next reply may leave, so that the
// thread sleeps until then instead of spinning. It is set early by the least lateness its
// wake-ups have shown (a running minimum, which only shrinks); a wake-up that still comes before
// the reply may leave only sets it again, to the very time, so no reply leaves early.
//
// A paced reply may leave no sooner than it is due: the arrival of the request's last byte plus
// the line time. The pseudo-terminal's transits (the request's to us, the reply's to the host)
// come on top, and nothing of them is taken off, since nothing the emulator can measure is a
// lower bound of them. It cannot see when the host wrote a request, only when the request became
// readable; a transit it times for its own replies (its write to its own handle on the host's
// side becoming readable) is always an upper bound of that transit, and so is the least of many:
// an exchange whose two transits both take a fast path can be quicker than the fastest one-way
// transit seen so far. Taking that off made one reply in a few hundred beat the line.
class ReplyTimer {
public:
    ReplyTimer() = default;
    ~ReplyTimer();
    ReplyTimer(const ReplyTimer&) = delete;
    ReplyTimer& operator=(const ReplyTimer&) = delete;

    bool open(); // false when the system has no timer to give
    void close();
    int descriptor() const { return m_timer; }

    // Wakes the thread for a reply that may leave at `leaveAtNs` on the monotonic clock; 0: none.
    void arm(qint64 leaveAtNs, qint64 nowNs);
    void fired(qint64 nowNs); // the descriptor was readable
    qint64 latenessNs() const { return m_latenessNs; } // 0 until the timer has fired

private:
    int m_timer = -1;
    qint64 m_armedNs = 0; // the absolute time the timer is set to, 0 when not set
    qint64 m_latenessNs = 0;
};

#endif // REPLYTIMER_H
