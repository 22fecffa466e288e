#ifndef LINEPACER_H
#define LINEPACER_H

#include <QtGlobal>

// When a paced reply may leave, and the kernel timer that wakes the serving thread for it.
//
// A paced reply is due at the arrival of the request's last byte plus the line time. On a
// pseudo-terminal the host sees it later than it leaves by the reply's transit (the kernel's
// worker moving the bytes to the host's side and the host's wake-up), and the request reached us
// later than the host wrote it by the same kind of transit the other way. The reply may leave
// early by the fastest transit of our own replies seen so far (see probeSeen()): a running
// minimum, which only ever shrinks, never a mean or a sample taken once. Every reply carries two
// transits on top of its deadline, so it could beat the line only on an exchange whose whole round
// trip was shorter than the fastest one-way trip this line ever made.
//
// The timer wakes the thread by the kernel, never by spinning; it is set early by the least
// lateness its wake-ups have shown, and a wake-up that still comes before the reply may leave
// only sets it again, to the very time.
class LinePacer {
public:
    LinePacer() = default;
    ~LinePacer();
    LinePacer(const LinePacer&) = delete;
    LinePacer& operator=(const LinePacer&) = delete;

    bool open(); // false when the system has no timer to give
    void close();
    int timerFd() const { return m_timer; }

    qint64 leaveAtNs(qint64 dueNs) const { return dueNs - m_transitNs; }
    // Wakes the thread when a reply leaving at `leaveAtNs` may go; 0: nothing to wait for.
    void arm(qint64 leaveAtNs, qint64 nowNs);
    void timerFired(qint64 nowNs); // the timer's descriptor was readable

    // A paced reply is about to be written: whether its transit is to be measured.
    bool probeWanted();
    void probeStarted(qint64 writeStartNs);
    bool probing() const { return m_probeStartNs > 0; }
    // Our own handle on the host's side of the line became readable: the reply got there no later
    // than now, and the thread saw it as the host would, after its own wake-up. The sample is
    // never shorter than that transit.
    void probeSeen(qint64 nowNs);
    void cancelProbe() { m_probeStartNs = 0; } // the host took the reply before we saw it

    qint64 transitNs() const { return m_transitNs; } // 0 until a probe has been seen
    qint64 wakeLatenessNs() const { return m_latenessNs; }

private:
    int m_timer = -1;
    qint64 m_armedNs = 0; // the absolute time the timer is set to, 0 when not set
    qint64 m_transitNs = 0;
    qint64 m_latenessNs = 0;
    qint64 m_probeStartNs = 0;
    int m_sinceProbe = 0;
};

#endif // LINEPACER_H
