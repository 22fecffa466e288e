#ifndef REPLYTIMER_H
#define REPLYTIMER_H

#include <QtGlobal>

// Sleeps the serving thread in the kernel until its next reply may leave, instead of spinning
// through the last stretch: clock_nanosleep to an absolute time on the monotonic clock, with the
// thread's timer slack at 1 ns. The sleep aims early by the least lateness its wake-ups have shown
// (a running minimum, which only shrinks); a wake-up that still comes before the reply may leave
// sleeps again, to the very time, so no reply leaves early.
//
// A paced reply may leave no sooner than it is due: the arrival of the request's last byte plus
// the line time. The pseudo-terminal's transits (the request's to us, the reply's to the host)
// come on top, and nothing of them is taken off, since nothing the emulator can measure is a
// lower bound of them. It cannot see when the host wrote a request, only when the request became
// readable; a transit it times for its own replies (its write to its own handle on the host's
// side becoming readable) is always an upper bound of that transit, and so is the least of many:
// an exchange whose two transits both take a fast path can be quicker than the fastest one-way
// transit seen so far. Taking that off let a reply beat the line now and then.
class ReplyTimer {
public:
    // `latenessNs`: what to take for the least lateness until a sleep ends less late.
    explicit ReplyTimer(qint64 latenessNs = 0)
        : m_latenessNs(latenessNs)
    { }
    // Returns at `dueNs` on the monotonic clock or later, never sooner.
    void sleepUntil(qint64 dueNs);
    qint64 latenessNs() const { return m_latenessNs; }

private:
    qint64 m_latenessNs;
};

#endif // REPLYTIMER_H
