#include "LinePacer.h"

#include <QtTest>

#include <poll.h>
#include <time.h>

namespace {
qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Every reply up to the next probe, then the probe itself.
void probeOnce(LinePacer& pacer, qint64 startNs, qint64 seenNs)
{
    while (!pacer.probeWanted()) { }
    pacer.probeStarted(startNs);
    QVERIFY(pacer.probing());
    pacer.probeSeen(seenNs);
    QVERIFY(!pacer.probing());
}
} // namespace

class TestLinePacer : public QObject {
    Q_OBJECT

private slots:
    void takesOffTheFastestTransitSeen();
    void timerWakesForTheReply();
};

// What a reply may leave early by is the least transit ever seen: no mean, no latest sample,
// nothing before the first one, nothing from a probe the host read before we saw it.
void TestLinePacer::takesOffTheFastestTransitSeen()
{
    LinePacer pacer;
    QCOMPARE(pacer.leaveAtNs(1000000), 1000000);
    while (!pacer.probeWanted()) { }
    pacer.probeStarted(1000);
    pacer.cancelProbe();
    pacer.probeSeen(1100);
    QCOMPARE(pacer.transitNs(), 0);

    probeOnce(pacer, 10000, 40000);
    QCOMPARE(pacer.transitNs(), 30000);
    probeOnce(pacer, 50000, 62000);
    QCOMPARE(pacer.transitNs(), 12000);
    probeOnce(pacer, 70000, 170000);
    probeOnce(pacer, 200000, 220000);
    QCOMPARE(pacer.transitNs(), 12000);
    QCOMPARE(pacer.leaveAtNs(1000000), 988000);
    QVERIFY(!pacer.probeWanted()); // not every reply is measured
}

// Set to an absolute time, the timer fires then and not before, and learns its lateness; set
// again, it fires early by that lateness, and a wake-up that came before the reply may leave sets
// it to the very time.
void TestLinePacer::timerWakesForTheReply()
{
    constexpr qint64 ms = 1000000;
    LinePacer pacer;
    QVERIFY(pacer.open());
    pollfd fd { pacer.timerFd(), POLLIN, 0 };
    const qint64 firstNs = monotonicNs() + 20 * ms;
    pacer.arm(firstNs, monotonicNs());
    QCOMPARE(::poll(&fd, 1, 5000), 1);
    QVERIFY(monotonicNs() >= firstNs);
    // Taken as 200 ms late, so that the early aim is plain to see.
    pacer.timerFired(firstNs + 200 * ms);
    QCOMPARE(pacer.wakeLatenessNs(), 200 * ms);

    const qint64 leaveNs = monotonicNs() + 1000 * ms;
    pacer.arm(leaveNs, monotonicNs());
    QCOMPARE(::poll(&fd, 1, 5000), 1);
    const qint64 earlyNs = monotonicNs();
    QVERIFY(earlyNs >= leaveNs - 200 * ms);
    QVERIFY(earlyNs < leaveNs);
    pacer.arm(leaveNs, earlyNs);
    QCOMPARE(::poll(&fd, 1, 5000), 1);
    QVERIFY(monotonicNs() >= leaveNs);
    pacer.timerFired(monotonicNs());

    pacer.arm(monotonicNs() + 10 * ms, monotonicNs());
    pacer.arm(0, monotonicNs()); // nothing left to send
    QCOMPARE(::poll(&fd, 1, 100), 0);
}

QTEST_APPLESS_MAIN(TestLinePacer)
#include "tst_linepacer.moc"
