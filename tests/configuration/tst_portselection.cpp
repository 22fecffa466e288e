#include "PortSelection.h"

#include <QtTest>

class TestPortSelection : public QObject {
    Q_OBJECT

private slots:
    void selection_data();
    void selection();
};

void TestPortSelection::selection_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("expected");

    QTest::newRow("usbmodem third") << QStringList { "ttyS0", "ttyS1", "tty.usbmodem1421" } << -1 << 2;
    QTest::newRow("usbmodem in capitals") << QStringList { "ttyS0", "TTY.USBMODEM7" } << -1 << 1;
    QTest::newRow("first usbmodem wins") << QStringList { "a", "tty.usbmodemA", "tty.usbmodemB" } << -1 << 1;
    QTest::newRow("COM1 then COM3") << QStringList { "COM1", "COM3" } << -1 << 1;
    QTest::newRow("COM3 then COM1") << QStringList { "COM3", "COM1" } << -1 << 0;
    QTest::newRow("lone COM1") << QStringList { "COM1" } << -1 << 0;
    QTest::newRow("com1 is not COM1") << QStringList { "com1", "COM3" } << -1 << 0;
    QTest::newRow("no ports") << QStringList {} << -1 << -1;
    QTest::newRow("kept by position") << QStringList { "new", "ttyS0", "ttyS1" } << 1 << 1;
    QTest::newRow("kept over usbmodem") << QStringList { "ttyS0", "tty.usbmodem1" } << 0 << 0;
    QTest::newRow("past the end") << QStringList { "ttyS0", "ttyS1" } << 2 << -1;
    QTest::newRow("kept index, list empty") << QStringList {} << 0 << -1;
}

void TestPortSelection::selection()
{
    QFETCH(QStringList, names);
    QFETCH(int, previous);
    QFETCH(int, expected);
    QCOMPARE(PortSelection::indexAfterRefresh(names, previous), expected);
}

QTEST_APPLESS_MAIN(TestPortSelection)
#include "tst_portselection.moc"
