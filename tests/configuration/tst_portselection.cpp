/*
 * Feeds lists of port names to PortSelection::indexAfterRefresh and compares the index it returns
 * with the expected one. The data slot builds the table and the test slot runs once per row of it.
 * Rows with a null chosen name exercise the start-up choice, the others the search for an earlier
 * choice by name, and -1 means that nothing gets selected.
 */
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
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("expected");

    // A null chosen name means that no port was picked before, which lets the start-up rule apply.
    const QString none;
    QTest::newRow("usbmodem third") << QStringList { "ttyS0", "ttyS1", "tty.usbmodem1421" } << none << 2;
    QTest::newRow("usbmodem in capitals") << QStringList { "ttyS0", "TTY.USBMODEM7" } << none << 1;
    QTest::newRow("first usbmodem wins") << QStringList { "a", "tty.usbmodemA", "tty.usbmodemB" } << none << 1;
    QTest::newRow("COM1 then COM3") << QStringList { "COM1", "COM3" } << none << 1;
    // Read with the row above: COM1 is passed over wherever it stands as long as another port
    // exists, giving 1 for COM1, COM3 and 0 here. Alone it is still taken.
    QTest::newRow("COM3 then COM1") << QStringList { "COM3", "COM1" } << none << 0;
    QTest::newRow("lone COM1") << QStringList { "COM1" } << none << 0;
    QTest::newRow("com1 is not COM1") << QStringList { "com1", "COM3" } << none << 0;
    QTest::newRow("no ports") << QStringList {} << none << -1;
    QTest::newRow("kept by name, moved back") << QStringList { "new", "ttyS0", "ttyS1" } << "ttyS1" << 2;
    QTest::newRow("kept by name, moved forward") << QStringList { "ttyS1" } << "ttyS1" << 0;
    QTest::newRow("kept over usbmodem") << QStringList { "ttyS0", "tty.usbmodem1" } << "ttyS0" << 0;
    QTest::newRow("kept COM1") << QStringList { "COM1", "COM3" } << "COM1" << 0;
    // Nothing takes the place of a chosen port that is gone, not even a module by the start-up rule.
    QTest::newRow("gone: no start-up rule") << QStringList { "ttyS0", "tty.usbmodem2" } << "ttyS1" << -1;
    QTest::newRow("gone: not the same position") << QStringList { "ttyS0", "ttyS2" } << "ttyS1" << -1;
    // The usbmodem entry shows that a near miss in spelling counts as a port that is gone: the
    // result is -1, not 0 for ttys1 and not 1 by the start-up rule.
    QTest::newRow("name is case-sensitive") << QStringList { "ttys1", "tty.usbmodem3" } << "ttyS1" << -1;
    QTest::newRow("gone, list empty") << QStringList {} << "ttyS0" << -1;
}

void TestPortSelection::selection()
{
    QFETCH(QStringList, names);
    QFETCH(QString, chosen);
    QFETCH(int, expected);
    QCOMPARE(PortSelection::indexAfterRefresh(names, chosen), expected);
}

QTEST_APPLESS_MAIN(TestPortSelection)
#include "tst_portselection.moc"
