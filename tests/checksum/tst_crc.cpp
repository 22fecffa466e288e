/*
 * Checks the CRC functions of three widths against known values and against properties that hold
 * for any polynomial. crcOf() hides the width, so one table of rows can drive all three buffer
 * functions, while the single-byte functions are tested directly. The remaining tests cover data
 * that arrives in pieces and a buffer of length 0.
 */
#include "Crc.h"

#include <QtTest>

class TestCrc : public QObject {
    Q_OBJECT

private slots:
    void publishedCheckValues_data();
    void publishedCheckValues();
    void singleByteIdentities();
    void splitBufferEqualsWhole_data();
    void splitBufferEqualsWhole();
    void emptyBufferReturnsInitialValueWithoutReading();
};

namespace {
const QByteArray digits("123456789");

const uint8_t* bytes(const QByteArray& data)
{
    return reinterpret_cast<const uint8_t*>(data.constData());
}

// A width other than 8 or 16 is taken as 32. The narrower results are widened to quint32, so one
// column type fits all rows.
quint32 crcOf(int width, quint32 polynomial, quint32 initial, const uint8_t* data, uint32_t length)
{
    switch (width) {
    case 8:
        return accumulate_crc8(uint8_t(polynomial), uint8_t(initial), data, length);
    case 16:
        return accumulate_crc16(uint16_t(polynomial), uint16_t(initial), data, length);
    default:
        return accumulate_crc32(polynomial, initial, data, length);
    }
}
} // namespace

void TestCrc::publishedCheckValues_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("polynomial");
    QTest::addColumn<quint32>("initial");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("expected");

    // This row and "CRC-32 initial 0" differ only in the initial value, which shows that it enters
    // the result.
    QTest::newRow("CRC-32/MPEG-2 check") << 32 << 0x04C11DB7u << 0xFFFFFFFFu << digits << 0x0376E6E7u;
    QTest::newRow("CRC-32/MPEG-2 abc") << 32 << 0x04C11DB7u << 0xFFFFFFFFu << QByteArray("abc") << 0x9B73448Cu;
    QTest::newRow("CRC-32 initial 0") << 32 << 0x04C11DB7u << 0u << digits << 0x89A1897Fu;
    QTest::newRow("CRC-16/XMODEM") << 16 << 0x1021u << 0u << digits << 0x31C3u;
    QTest::newRow("CRC-16/IBM-3740") << 16 << 0x1021u << 0xFFFFu << digits << 0x29B1u;
    QTest::newRow("CRC-8/SMBUS") << 8 << 0x07u << 0u << digits << 0xF4u;
}

void TestCrc::publishedCheckValues()
{
    QFETCH(int, width);
    QFETCH(quint32, polynomial);
    QFETCH(quint32, initial);
    QFETCH(QByteArray, data);
    QFETCH(quint32, expected);
    QCOMPARE(crcOf(width, polynomial, initial, bytes(data), uint32_t(data.size())), expected);
}

void TestCrc::singleByteIdentities()
{
    // Byte 0 has no bit to feed back, so the result is 0. With the top bit leaving first, the
    // single bit of 0x01 leaves at the eighth shift and brings in the polynomial once, so the
    // result is the polynomial itself.
    for (const quint32 polynomial : { 0x07u, 0x1Du, 0x31u, 0x9Bu, 0xFFu }) {
        QCOMPARE(compute_crc8(uint8_t(polynomial), 0x00), uint8_t(0));
        QCOMPARE(compute_crc8(uint8_t(polynomial), 0x01), uint8_t(polynomial));
    }
    for (const quint32 polynomial : { 0x1021u, 0x8005u, 0x3D65u, 0xFFFFu }) {
        QCOMPARE(compute_crc16(uint16_t(polynomial), 0x00), uint16_t(0));
        QCOMPARE(compute_crc16(uint16_t(polynomial), 0x01), uint16_t(polynomial));
    }
    for (const quint32 polynomial : { 0x04C11DB7u, 0x1EDC6F41u, 0x814141ABu, 0xFFFFFFFFu }) {
        QCOMPARE(compute_crc32(polynomial, 0x00), 0u);
        QCOMPARE(compute_crc32(polynomial, 0x01), polynomial);
    }
    // A table entry with several feedback steps, against the well-known table value.
    QCOMPARE(compute_crc32(0x04C11DB7u, 0x80), 0x690CE0EEu);
}

void TestCrc::splitBufferEqualsWhole_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("polynomial");
    QTest::addColumn<quint32>("initial");
    QTest::newRow("8") << 8 << 0x07u << 0x5Au;
    QTest::newRow("16") << 16 << 0x1021u << 0xFFFFu;
    QTest::newRow("32") << 32 << 0x04C11DB7u << 0xFFFFFFFFu;
}

void TestCrc::splitBufferEqualsWhole()
{
    QFETCH(int, width);
    QFETCH(quint32, polynomial);
    QFETCH(quint32, initial);
    QByteArray data;
    // 37 is odd, so the pattern 11, 48, 85 and so on runs through all 256 byte values before it
    // repeats.
    for (int k = 0; k < 1000; ++k)
        data.append(char((k * 37 + 11) & 0xFF));
    const quint32 whole = crcOf(width, polynomial, initial, bytes(data), uint32_t(data.size()));
    // The cuts 0 and 1000 leave one part empty, 1 and 999 leave a single byte in one part.
    for (const int cut : { 0, 1, 3, 500, 999, 1000 }) {
        const quint32 first = crcOf(width, polynomial, initial, bytes(data), uint32_t(cut));
        // The result of the first part is the initial value of the second. This works only as long
        // as the functions apply no final inversion to what they return.
        const quint32 both = crcOf(width, polynomial, first, bytes(data) + cut, uint32_t(data.size() - cut));
        QCOMPARE(both, whole);
    }
}

void TestCrc::emptyBufferReturnsInitialValueWithoutReading()
{
    // With a null pointer, reading even one byte would crash the test instead of failing a
    // comparison.
    QCOMPARE(accumulate_crc32(0x04C11DB7u, 0xFFFFFFFFu, nullptr, 0), 0xFFFFFFFFu);
    QCOMPARE(accumulate_crc16(0x1021, 0x1234, nullptr, 0), uint16_t(0x1234));
    QCOMPARE(accumulate_crc8(0x07, 0xA5, nullptr, 0), uint8_t(0xA5));
}

QTEST_APPLESS_MAIN(TestCrc)
#include "tst_crc.moc"
