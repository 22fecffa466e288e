#include "LineCounts.h"
#include "PostgresServer.h"
#include "RecordStore.h"
#include "SlotTile.h"
#include "UnitRecord.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

// The figures a tile and the counts bar show, from the samples and records they are given.
class LineFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void tileSaysTimeLeftOnceTheRateIsSteady();
    void firstPassYieldCountsEachUnitOnce();
    void countsStartOverOnANewDay();
    void unitsPerHourAfterTheFirstMinute();
    void dayCountsAreThisStationsRecordsOfToday_data();
    void dayCountsAreThisStationsRecordsOfToday();

private:
    QTemporaryDir directory;
};

void LineFiguresTest::tileSaysTimeLeftOnceTheRateIsSteady()
{
    SlotTile tile(QStringLiteral("/dev/slot1"), QStringLiteral("slot1"));
    const QLabel* detail = tile.findChild<QLabel*>(QStringLiteral("detailLabel"));
    QElapsedTimer clock;
    clock.start();
    // Before the first word the rate says nothing: the pause and the erase are not transfer.
    tile.showState(SlotState::Updating, QStringLiteral("Jumping device to bootloader mode"), 0);
    QTest::qWait(300);
    // The tile reads its clock somewhere inside each call, and a busy machine can make a call slow:
    // the time it counts lies between the calls' far and near ends.
    const qint64 wordsFromEarliest = clock.elapsed();
    tile.showState(SlotState::Updating, QStringLiteral("Sending file to TQN Pro"), 5);
    const qint64 wordsFromLatest = clock.elapsed();
    tile.showState(SlotState::Updating, QStringLiteral("Sending file to TQN Pro"), 14);
    QCOMPARE(detail->text(), QString());
    QTest::qWait(1100);
    const qint64 earliest = clock.elapsed() - wordsFromLatest;
    tile.showState(SlotState::Updating, QStringLiteral("Sending file to TQN Pro"), 14);
    const qint64 latest = clock.elapsed() - wordsFromEarliest;
    // 9 % of the words in that time: 86 % left takes 86 / 9 of it.
    const auto secondsLeft = [](qint64 ms) { return qRound(ms * 86.0 / 9 / 1000); };
    const QString text = detail->text();
    bool found = false;
    for (int seconds = secondsLeft(earliest); seconds <= secondsLeft(latest); ++seconds)
        found = found || text == QStringLiteral("About %1 s left").arg(seconds);
    QVERIFY2(found, qPrintable(QStringLiteral("%1 after %2 to %3 ms").arg(text).arg(earliest).arg(latest)));
    // The next update starts from nothing.
    tile.showState(SlotState::Restarting, QString(), -1);
    tile.showState(SlotState::Updating, QStringLiteral("Sending file to TQN Pro"), 20);
    QCOMPARE(detail->text(), QString());
}

namespace {
UnitRecord unit(const QString& slot, const QString& radioId, bool passed)
{
    UnitRecord record;
    record.slot = slot;
    record.radioIdBefore = radioId;
    record.code = passed ? 0 : 5;
    return record;
}
} // namespace

void LineFiguresTest::firstPassYieldCountsEachUnitOnce()
{
    LineCounts counts;
    counts.startDay(QDate(2026, 12, 19));
    QCOMPARE(LineCounts::yieldText(counts.total()), QStringLiteral("Yield \u2013"));
    counts.add(unit(QStringLiteral("a"), QStringLiteral("1"), true));
    counts.add(unit(QStringLiteral("a"), QStringLiteral("2"), false));
    // The failed unit again, passing now: not a first pass, not a new unit.
    counts.add(unit(QStringLiteral("b"), QStringLiteral("2"), true));
    // Units that cannot be told apart count as first tries.
    counts.add(unit(QStringLiteral("b"), QString(), false));
    const LineCounts::Tally& total = counts.total();
    QCOMPARE(total.passed, 2);
    QCOMPARE(total.failed, 2);
    QCOMPARE(LineCounts::yieldText(total), QStringLiteral("Yield 33 %"));
    QCOMPARE(LineCounts::yieldText(counts.slot(QStringLiteral("a"))), QStringLiteral("Yield 50 %"));
    QCOMPARE(counts.slot(QStringLiteral("b")).passed, 1);
    QCOMPARE(LineCounts::yieldText(counts.slot(QStringLiteral("b"))), QStringLiteral("Yield 0 %"));
}

void LineFiguresTest::countsStartOverOnANewDay()
{
    LineCounts counts;
    counts.startDay(QDate(2026, 12, 19));
    counts.add(unit(QStringLiteral("a"), QStringLiteral("1"), true));
    counts.addRunningTime(120000);
    counts.startDay(QDate(2026, 12, 19));
    QCOMPARE(counts.total().passed, 1);
    counts.startDay(QDate(2026, 12, 20));
    QCOMPARE(counts.total().passed, 0);
    QCOMPARE(counts.runningMs(), 0);
    // A unit of yesterday is a first try today.
    counts.add(unit(QStringLiteral("a"), QStringLiteral("1"), true));
    QCOMPARE(LineCounts::yieldText(counts.total()), QStringLiteral("Yield 100 %"));
}

void LineFiguresTest::unitsPerHourAfterTheFirstMinute()
{
    LineCounts::Tally tally;
    tally.passed = 9;
    tally.failed = 1;
    QCOMPARE(LineCounts::rateText(tally, 59999), QStringLiteral("\u2013 units/h"));
    QCOMPARE(LineCounts::rateText(tally, 600000), QStringLiteral("60 units/h"));
    QCOMPARE(LineCounts::rateText(LineCounts::Tally(), 600000), QStringLiteral("\u2013 units/h"));
}

void LineFiguresTest::dayCountsAreThisStationsRecordsOfToday_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("SQLite file") << false;
    QTest::newRow("PostgreSQL") << true;
}

void LineFiguresTest::dayCountsAreThisStationsRecordsOfToday()
{
    QFETCH(bool, server);
    std::unique_ptr<PostgresServer> postgres;
    RecordTarget target;
    QString error;
    if (server) {
        if (!PostgresServer::missing().isEmpty())
            QSKIP(qPrintable(PostgresServer::missing()));
        postgres = std::make_unique<PostgresServer>();
        QVERIFY2(postgres->create(&error), qPrintable(error));
        QVERIFY(RecordTarget::parse(postgres->url(), &target, &error));
    } else {
        QVERIFY(RecordTarget::parse(directory.filePath(QStringLiteral("units.sqlite")), &target, &error));
    }
    RecordStore store(target, directory.filePath(QStringLiteral("spool.sqlite")));
    QVERIFY2(store.open(&error, true), qPrintable(error));
    const QDate today = QDate::currentDate();
    const QDateTime morning(today, QTime(0, 0, 5));
    const auto write = [&store](UnitRecord record, const QString& station, const QDateTime& start, int seconds) {
        record.recordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        record.station = station;
        record.start = start.toUTC();
        record.end = start.addSecs(seconds).toUTC();
        return store.write(record, QString());
    };
    const QString line = QStringLiteral("line-1");
    // This station's day: a pass, a failure and the failed unit again, passing.
    QVERIFY(write(unit(QStringLiteral("a"), QStringLiteral("1"), true), line, morning, 20));
    QVERIFY(write(unit(QStringLiteral("b"), QStringLiteral("2"), false), line, morning.addSecs(60), 20));
    QVERIFY(write(unit(QStringLiteral("a"), QStringLiteral("2"), true), line, morning.addSecs(100), 20));
    // Not its own: yesterday's unit, and another station's in the same database.
    QVERIFY(write(unit(QStringLiteral("a"), QStringLiteral("3"), true), line, morning.addSecs(-10), 2));
    QVERIFY(write(unit(QStringLiteral("a"), QStringLiteral("4"), false), QStringLiteral("line-2"), morning, 20));

    LineCounts counts;
    counts.startDay(today);
    QVERIFY2(counts.addRecordsOf(&store, line, today, &error), qPrintable(error));
    QCOMPARE(counts.total().passed, 2);
    QCOMPARE(counts.total().failed, 1);
    QCOMPARE(LineCounts::yieldText(counts.total()), QStringLiteral("Yield 50 %"));
    QCOMPARE(LineCounts::summaryText(counts.slot(QStringLiteral("a")), counts.runningMs()),
        QStringLiteral("Passed 2 \u00b7 Failed 0 \u00b7 Yield 100 % \u00b7 60 units/h"));
    QCOMPARE(counts.slot(QStringLiteral("b")).failed, 1);
    // From the first unit's start to the last one's end.
    QCOMPARE(counts.runningMs(), 120000);
    // A station counting on adds to what it read.
    counts.add(unit(QStringLiteral("b"), QStringLiteral("5"), true));
    QCOMPARE(counts.total().passed, 3);
}

QTEST_MAIN(LineFiguresTest)
#include "tst_linefigures.moc"
