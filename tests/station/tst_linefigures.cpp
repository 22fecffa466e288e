#include "LineCounts.h"
#include "TimeLeft.h"
#include "UnitRecord.h"

#include <QtTest>

// The figures a tile and the counts bar show, from the samples and records they are given.
class LineFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void timeLeftOnceTheRateIsSteady_data();
    void timeLeftOnceTheRateIsSteady();
    void firstPassYieldCountsEachUnitOnce();
    void countsStartOverOnANewDay();
    void unitsPerHourAfterTheFirstMinute();
};

void LineFiguresTest::timeLeftOnceTheRateIsSteady_data()
{
    QTest::addColumn<QList<int>>("samples"); // percent, ms, percent, ms...
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing yet") << QList<int> {} << QString();
    QTest::newRow("pause and erase are no transfer") << QList<int> { 0, 0, 0, 3000 } << QString();
    QTest::newRow("too soon") << QList<int> { 2, 0, 20, 1900 } << QString();
    QTest::newRow("too little gained") << QList<int> { 2, 0, 6, 5000 } << QString();
    // 10 % in 2 s from the first percentage seen: 50 % left is 10 s.
    QTest::newRow("steady") << QList<int> { 40, 1000, 50, 3000 } << QStringLiteral("About 10 s left");
    QTest::newRow("rounded up") << QList<int> { 10, 0, 20, 2100 } << QStringLiteral("About 17 s left");
    QTest::newRow("done") << QList<int> { 10, 0, 100, 9000 } << QStringLiteral("About 0 s left");
}

void LineFiguresTest::timeLeftOnceTheRateIsSteady()
{
    QFETCH(QList<int>, samples);
    QFETCH(QString, text);
    TimeLeft left;
    for (int k = 0; k + 1 < samples.size(); k += 2)
        left.progress(samples.at(k), samples.at(k + 1));
    QCOMPARE(left.text(), text);
    left.reset();
    QCOMPARE(left.text(), QString());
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

QTEST_GUILESS_MAIN(LineFiguresTest)
#include "tst_linefigures.moc"
