#include "ReplyTimer.h"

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
} // namespace

class TestReplyTimer : public QObject {
    Q_OBJECT

private slots:
    void timerWakesForTheReply();
};

// Set to an absolute time, the timer fires then and not before, and learns its lateness; set
// again, it fires early by the least lateness seen, and a wake-up that came before the reply may
// leave sets it to the very time.
void TestReplyTimer::timerWakesForTheReply()
{
    constexpr qint64 ms = 1000000;
    ReplyTimer timer;
    QVERIFY(timer.open());
    pollfd fd { timer.descriptor(), POLLIN, 0 };
    const qint64 firstNs = monotonicNs() + 20 * ms;
    timer.arm(firstNs, monotonicNs());
    QCOMPARE(::poll(&fd, 1, 5000), 1);
    QVERIFY(monotonicNs() >= firstNs);
    // Taken as 200 ms late, so that the early aim is plain to see.
    timer.fired(firstNs + 200 * ms);
    QCOMPARE(timer.latenessNs(), 200 * ms);
    timer.arm(monotonicNs() + 20 * ms, monotonicNs());
    QCOMPARE(::poll(&fd, 1, 5000), 1);
    timer.fired(monotonicNs() + 300 * ms); // a later wake-up leaves the least as it was
    QCOMPARE(timer.latenessNs(), 200 * ms);

    const qint64 leaveNs = monotonicNs() + 1000 * ms;
    timer.arm(leaveNs, monotonicNs());
    QCOMPARE(::poll(&fd, 1, 5000), 1);
    const qint64 earlyNs = monotonicNs();
    QVERIFY(earlyNs >= leaveNs - 200 * ms);
    QVERIFY(earlyNs < leaveNs);
    timer.arm(leaveNs, earlyNs);
    QCOMPARE(::poll(&fd, 1, 5000), 1);
    QVERIFY(monotonicNs() >= leaveNs);
    timer.fired(monotonicNs());

    timer.arm(monotonicNs() + 10 * ms, monotonicNs());
    timer.arm(0, monotonicNs()); // nothing left to send
    QCOMPARE(::poll(&fd, 1, 100), 0);
}

QTEST_APPLESS_MAIN(TestReplyTimer)
#include "tst_replytimer.moc"
