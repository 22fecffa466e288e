/*
 * Checks the rate and time left that TransferEstimate works out from pairs of percent and
 * milliseconds. The times are passed in as plain numbers, so no test waits or depends on the
 * machine's speed. Restarting, an unknown size and the clock text are covered apart from the
 * table.
 */
#include "TransferEstimate.h"

#include <QtTest>

class TransferEstimateTest : public QObject {
    Q_OBJECT

private slots:
    void rateAndTimeLeftFollowTheWords_data();
    void rateAndTimeLeftFollowTheWords();
    void aNewUpdateForgetsTheLastOne();
    void clockTextIsMinutesAndSeconds();
};

// 95 KiB: each percent from 5 to 100 is 1024 bytes.
constexpr qint64 imageBytes = 95 * 1024;

// percents and times pair up by index, so both lists in a row need the same length.
void TransferEstimateTest::rateAndTimeLeftFollowTheWords_data()
{
    QTest::addColumn<QList<int>>("percents");
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<bool>("hasRate");
    QTest::addColumn<bool>("steady");
    QTest::addColumn<double>("bytesPerSecond");
    QTest::addColumn<int>("secondsLeft");
    QTest::newRow("before the words") << QList<int> { 0, 5 } << QList<int> { 0, 300 } << false << false << 0.0 << 0;
    // The first exchanges' delays come before the words' clock starts.
    QTest::newRow("words, not yet a second")
        << QList<int> { 0, 5, 24 } << QList<int> { 0, 4000, 4500 } << true << false << 38912.0 << 2;
    // One percent in 5 s is 1024 / 5 = 204.8 bytes per second; the 94 left take 94 * 1024 / 204.8
    // = 470 s. Time alone does not make it steady.
    QTest::newRow("a second, too few percents")
        << QList<int> { 5, 6 } << QList<int> { 0, 5000 } << true << false << 204.8 << 470;
    // Counted from 5 percent at 100 ms: 38 * 1024 bytes in 2 s give 19456 per second, and the
    // remaining 57 * 1024 take 3 s.
    QTest::newRow("steady") << QList<int> { 0, 5, 24, 43 } << QList<int> { 0, 100, 1100, 2100 } << true << true
                            << 19456.0 << 3;
    QTest::newRow("finished") << QList<int> { 5, 50, 100 } << QList<int> { 0, 1000, 2000 } << false << false << 0.0
                              << 0;
    // A fall back to 0 drops the rate already gained.
    QTest::newRow("back to 0") << QList<int> { 5, 50, 0 } << QList<int> { 0, 2000, 2100 } << false << false << 0.0 << 0;
}

void TransferEstimateTest::rateAndTimeLeftFollowTheWords()
{
    QFETCH(QList<int>, percents);
    QFETCH(QList<int>, times);
    QFETCH(bool, hasRate);
    QFETCH(bool, steady);
    QFETCH(double, bytesPerSecond);
    QFETCH(int, secondsLeft);
    TransferEstimate estimate(imageBytes);
    // Only the state after the last pair is checked.
    for (int k = 0; k < percents.size(); ++k)
        estimate.progressAt(percents.at(k), times.at(k));
    QCOMPARE(estimate.percent(), percents.last());
    QCOMPARE(estimate.hasRate(), hasRate);
    QCOMPARE(estimate.steady(), steady);
    QCOMPARE(estimate.bytesPerSecond(), bytesPerSecond);
    // Without a rate the row's secondsLeft is just a filler and is not compared.
    if (hasRate)
        QCOMPARE(estimate.secondsLeft(), secondsLeft);
}

void TransferEstimateTest::aNewUpdateForgetsTheLastOne()
{
    TransferEstimate estimate(imageBytes);
    estimate.progressAt(5, 0);
    estimate.progressAt(50, 2000);
    QVERIFY(estimate.steady());
    estimate.restart(imageBytes);
    // -1 marks that no progress has been reported yet, as 0 is a real percent.
    QCOMPARE(estimate.percent(), -1);
    QVERIFY(!estimate.hasRate());
    // Without a known size there is no rate to tell.
    TransferEstimate unknown;
    unknown.progressAt(5, 0);
    unknown.progressAt(50, 2000);
    QVERIFY(!unknown.hasRate());
    QVERIFY(!unknown.steady());
}

void TransferEstimateTest::clockTextIsMinutesAndSeconds()
{
    QCOMPARE(TransferEstimate::clockText(0), QString("0:00"));
    QCOMPARE(TransferEstimate::clockText(7), QString("0:07"));
    QCOMPARE(TransferEstimate::clockText(125), QString("2:05"));
    // Minutes do not roll over into hours.
    QCOMPARE(TransferEstimate::clockText(3600), QString("60:00"));
}

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TransferEstimateTest)
#include "tst_transferestimate.moc"
