/*
 * Checks how configuration values, identifiers, versions and failure codes become text, and how
 * typed text becomes a 32-bit value again. Qt Test runs valueRoundTrip() and parse() once for each
 * row that the matching _data() function adds. Reading has two forms: a lenient one that returns
 * just a number, and a strict one that also reports whether the text was acceptable.
 */
#include "ConfigText.h"

#include <QtTest>

class TestConfigText : public QObject {
    Q_OBJECT

private slots:
    void valueRoundTrip_data();
    void valueRoundTrip();
    void parse_data();
    void parse();
    void identifiersAndVersions();
    void messages();
};

void TestConfigText::valueRoundTrip_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("zero") << 0u << "0";
    QTest::newRow("largest positive") << 2147483647u << "2147483647";
    // From bit 31 up the shown number is negative: 2147483648 - 4294967296 = -2147483648.
    QTest::newRow("sign bit") << 2147483648u << "-2147483648";
    QTest::newRow("all ones") << 4294967295u << "-1";
}

void TestConfigText::valueRoundTrip()
{
    QFETCH(quint32, value);
    QFETCH(QString, shown);
    QCOMPARE(ConfigText::value(value), shown);
    QCOMPARE(ConfigText::parseValue(shown), value);
    bool ok = false;
    QCOMPARE(ConfigText::parseValueStrict(shown, &ok), value);
    QVERIFY(ok);
}

void TestConfigText::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("lenient");
    QTest::addColumn<bool>("strictOk");
    QTest::newRow("plus sign") << "+25" << 25u << true;
    QTest::newRow("negative") << "-5" << 4294967291u << true;
    QTest::newRow("white space") << " 42 " << 42u << true;
    QTest::newRow("unsigned top") << "4294967295" << 4294967295u << true;
    // The lenient form keeps the low 32 bits, so the next row gives 4294967297 - 4294967296 = 1;
    // the strict form refuses both.
    QTest::newRow("2^32 keeps low bits") << "4294967296" << 0u << false;
    QTest::newRow("2^32 + 1") << "4294967297" << 1u << false;
    QTest::newRow("trailing letters") << "12abc" << 0u << false;
    QTest::newRow("hexadecimal") << "0x10" << 0u << false;
    QTest::newRow("empty") << "" << 0u << false;
    QTest::newRow("group separator") << "1,000" << 0u << false;
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << 0u << false;
}

void TestConfigText::parse()
{
    QFETCH(QString, text);
    QFETCH(quint32, lenient);
    QFETCH(bool, strictOk);
    QCOMPARE(ConfigText::parseValue(text), lenient);
    // Starts as the opposite of the expected flag, so a call that leaves it unset fails the row.
    bool ok = !strictOk;
    const quint32 strict = ConfigText::parseValueStrict(text, &ok);
    QCOMPARE(ok, strictOk);
    if (!ok)
        QCOMPARE(strict, 0u);
}

void TestConfigText::identifiersAndVersions()
{
    // The first word is padded to 4 hexadecimal digits and the second to 8: 0012 and 00345678. A
    // wider first word is not cut, so 0x10000 gives 13 digits in all.
    QCOMPARE(ConfigText::radioId(0x12, 0x345678), QStringLiteral("001200345678"));
    QCOMPARE(ConfigText::radioId(0x10000, 1), QStringLiteral("1000000000001"));
    QCOMPARE(ConfigText::radioId(0xFFFFFFFF, 0xFFFFFFFF), QStringLiteral("FFFFFFFFFFFFFFFF"));
    QCOMPARE(ConfigText::firmwareVersion(1, 2, 3, 0xAB), QStringLiteral("V1.2.3 000000AB"));
    // The three version numbers are decimal (0x1234 is 4660), the build is 8 hexadecimal digits.
    QCOMPARE(ConfigText::firmwareVersion(65535, 255, 0x1234, 0xDEADBEEF), QStringLiteral("V65535.255.4660 DEADBEEF"));
}

void TestConfigText::messages()
{
    QCOMPARE(ConfigText::failureMessage(0), QStringLiteral("Could not communicate with TQN Pro."));
    QCOMPARE(ConfigText::failureMessage(1),
        QStringLiteral(
            "Could not communicate with TQN Pro.  Make sure that the device is not in firmware update mode."));
    QCOMPARE(ConfigText::failureMessage(2),
        QStringLiteral("The module on the port is not the one that was read: its radio identifier differs.  Nothing "
                       "was written; read its configuration again."));
    QVERIFY(ConfigText::failureMessage(3).isEmpty());
    QVERIFY(ConfigText::failureMessage(-1).isEmpty());
}

QTEST_APPLESS_MAIN(TestConfigText)
#include "tst_configtext.moc"
