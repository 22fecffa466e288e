#include "ReplyTimer.h"

#include <QtTest>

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
    void neverWakesBeforeTheReplyIsDue();
    void sleepsAgainAfterAnEarlyAim();
};

// Each sleep aims early by the least lateness seen before; a sleep that ends sooner than that
// (a new least) must sleep again to the very time.
void TestReplyTimer::neverWakesBeforeTheReplyIsDue()
{
    ReplyTimer timer;
    QCOMPARE(timer.latenessNs(), 0);
    qint64 soonestNs = std::numeric_limits<qint64>::max();
    for (int k = 0; k < 300; ++k) {
        const qint64 dueNs = monotonicNs() + 50000;
        timer.sleepUntil(dueNs);
        soonestNs = qMin(soonestNs, monotonicNs() - dueNs);
    }
    QVERIFY2(soonestNs >= 0, qPrintable(QStringLiteral("woke %1 ns early").arg(-soonestNs)));
    QVERIFY(timer.latenessNs() > 0);

    const qint64 pastNs = monotonicNs() - 1000000;
    timer.sleepUntil(pastNs); // returns at once
    QVERIFY(monotonicNs() - pastNs < 1000000000);
}

// Taken as 200 ms late at first, the sleep wakes up to 200 ms early and sleeps again to the very
// time; the least lateness is then what it saw.
void TestReplyTimer::sleepsAgainAfterAnEarlyAim()
{
    constexpr qint64 ms = 1000000;
    ReplyTimer timer(200 * ms);
    const qint64 dueNs = monotonicNs() + 400 * ms;
    timer.sleepUntil(dueNs);
    QVERIFY(monotonicNs() >= dueNs);
    QVERIFY(timer.latenessNs() < 200 * ms);
}

QTEST_APPLESS_MAIN(TestReplyTimer)
#include "tst_replytimer.moc"
