/*
 * Tests the steps a firmware file goes through before it is sent: read whole into the worker,
 * decrypted with RC4, given a CRC, and judged by its name and its first two words. Many rules come
 * as _data tables with rows on both sides of a limit, and the slot of the same name runs once per
 * row. The worker keeps bytes, key, variant row and CRC in members that the tests set and read
 * directly. One worker and one temporary folder serve the whole run, so a test has to set or clear
 * the members it depends on.
 */
#include "FirmwareFileCheck.h"
#include "FirmwareImageCheck.h"
#include "FirmwareImageDecoder.h"
#include "FirmwareTestImage.h"
#include "KnownVariants.h"
#include "TALU_Updater_Worker.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {
const QByteArray testKey = "2B7E151628AED2A6ABF7158809CF4F3C";
// Put into fileBytes before a copy that should be refused; finding it there afterwards proves that
// the refusal changed nothing.
const QByteArray untouched = "left as it was";
} // namespace

class TestFirmwareImage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findVariant_data();
    void findVariant();
    void workerHoldsEveryKnownVariant();
    void fileNameMustNotNameAnotherVariant_data();
    void fileNameMustNotNameAnotherVariant();
    void copyFileBytes_data();
    void copyFileBytes();
    void copyFileBytesRefusesUnreadableSizes_data();
    void copyFileBytesRefusesUnreadableSizes();
    void decryptUsesLow24BitsOfLengthMostSignificantFirst_data();
    void decryptUsesLow24BitsOfLengthMostSignificantFirst();
    void decryptEmptyFile();
    void decryptRoundTripAndWrongKey();
    void crcOfImage();
    void decodeGivesWhatTheWorkerSends();
    void decryptionWipesItsKeyAndCipher();
    void progress_data();
    void progress();
    void baseName_data();
    void baseName();
    void vectorTableRule_data();
    void vectorTableRule();
    void testImagesLookReal();

private:
    QTemporaryDir dir;
    std::unique_ptr<TALU_Updater_Worker> workerObject; // made once the settings point at dir
    TALU_Updater_Worker& worker() { return *workerObject; }
};

void TestFirmwareImage::initTestCase()
{
    QVERIFY(dir.isValid());
    // QSettings::setPath() affects only settings objects made after it, so it has to come before
    // the worker. It also keeps the user's own settings out of the run.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    workerObject = std::make_unique<TALU_Updater_Worker>("no port", "no file");
}

void TestFirmwareImage::findVariant_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("row");
    QTest::newRow("NA") << 0x3C551DE9u << 0;
    QTest::newRow("EU") << 0x18AC1DD6u << 1;
    QTest::newRow("zero") << 0u << -1;
    // The bytes of 0x3C551DE9 in reverse. A lookup that took either byte order would give row 0
    // here instead of -1, the answer for an unknown id.
    QTest::newRow("NA byte-swapped") << 0xE91D553Cu << -1;
    QTest::newRow("all ones") << 0xFFFFFFFFu << -1;
}

void TestFirmwareImage::findVariant()
{
    QFETCH(quint32, id);
    QFETCH(int, row);
    QCOMPARE(worker().findVariant(id), row);
}

void TestFirmwareImage::workerHoldsEveryKnownVariant()
{
    // The worker's table must have the same order as KnownVariants::rows, since one row number is
    // used for both. Other tests write 0 for NA and 1 for EU as plain numbers, which the last
    // check pins down.
    for (int row = 0; row < KnownVariants::count; ++row) {
        const knownVariant_s& known = KnownVariants::rows[row];
        const HardwareVariant& held = worker().hardwareVariants[row];
        QCOMPARE(held.name, QString::fromLatin1(known.name));
        QCOMPARE(held.id, known.id);
        QCOMPARE(held.flashAddress, known.flashAddress);
        QCOMPARE(held.crcPolynomial, known.crcPolynomial);
        QCOMPARE(held.crcInitialValue, known.crcInitialValue);
        QCOMPARE(worker().findVariant(known.id), row);
    }
    QCOMPARE(KnownVariants::names(), QStringList({ "TQN_Pro_NA", "TQN_Pro_EU" }));
}

void TestFirmwareImage::fileNameMustNotNameAnotherVariant_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("fitsNA");
    QTest::addColumn<bool>("fitsEU");
    QTest::newRow("neutral") << "fw.enc" << true << true;
    QTest::newRow("NA") << "fw_TQN_Pro_NA.enc" << true << false;
    // The folder part is dropped before the search, with a backslash counted as a separator too;
    // otherwise the folder's EU would rule out NA as well.
    QTest::newRow("EU in a folder only") << "TQN_Pro_EU\\fw_TQN_Pro_NA.enc" << true << false;
    QTest::newRow("EU") << "dir/TQN_Pro_EU_fw.enc" << false << true;
    QTest::newRow("both") << "TQN_Pro_NA+TQN_Pro_EU.enc" << false << false;
    QTest::newRow("case matters") << "tqn_pro_eu.enc" << true << true;
}

void TestFirmwareImage::fileNameMustNotNameAnotherVariant()
{
    QFETCH(QString, fileName);
    QFETCH(bool, fitsNA);
    QFETCH(bool, fitsEU);
    QCOMPARE(FirmwareFileCheck::namesRulingOut(fileName, 0).isEmpty(), fitsNA);
    QCOMPARE(FirmwareFileCheck::namesRulingOut(fileName, 1).isEmpty(), fitsEU);
}

void TestFirmwareImage::copyFileBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size"); // -1: no such file, -2: a directory
    QTest::addColumn<bool>("failure");
    QTest::newRow("missing") << "missing.enc" << -1 << true;
    QTest::newRow("directory") << "folder.enc" << -2 << true;
    // An empty file counts as a failure, yet it was read: fileBytes then holds its empty content
    // and no longer the marker.
    QTest::newRow("empty") << "empty.enc" << 0 << true;
    QTest::newRow("1000 bytes") << "k.enc" << 1000 << false;
    QTest::newRow("1 byte") << "one.enc" << 1 << false;
}

void TestFirmwareImage::copyFileBytes()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(bool, failure);
    const QString path = dir.filePath(name);
    const QByteArray content = FirmwareTestImage::pattern(qMax(size, 0));
    if (size >= 0)
        QVERIFY(FirmwareTestImage::writeFile(path, content));
    if (size == -2)
        QVERIFY(QDir(dir.path()).mkdir(name));

    worker().fileBytes = untouched;
    QCOMPARE(worker().copyFileBytes(path), failure);
    if (size >= 0)
        QCOMPARE(worker().fileBytes, content);
    else
        QCOMPARE(worker().fileBytes, untouched);
}

void TestFirmwareImage::copyFileBytesRefusesUnreadableSizes_data()
{
    QTest::addColumn<qint64>("size");
    // 2147481600 still fits in a signed 32-bit int, whose largest value is 2147483647, so a check
    // for overflow alone would let this size through.
    QTest::newRow("just under 2 GiB: would be read in full") << (Q_INT64_C(1) << 31) - 2048;
    QTest::newRow("2 GiB") << (Q_INT64_C(1) << 31);
    QTest::newRow("4 GiB: beyond the image size command") << (Q_INT64_C(1) << 32);
}

void TestFirmwareImage::copyFileBytesRefusesUnreadableSizes()
{
    QFETCH(qint64, size);
    // Sparse: costs no disk and is refused before a byte is read.
    QFile file(dir.filePath("huge.enc"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (!file.resize(size))
        QSKIP("the temporary file system has no sparse files of this size");
    file.close();
    worker().fileBytes = untouched;
    QVERIFY(worker().copyFileBytes(file.fileName()));
    QCOMPARE(worker().fileBytes, untouched);
    QVERIFY(file.remove());
}

void TestFirmwareImage::decryptUsesLow24BitsOfLengthMostSignificantFirst_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("lengthKey");
    // The explicit size matters: without it QByteArray would stop at the first zero byte and give
    // an empty key.
    QTest::newRow("8 bytes") << 8 << QByteArray("\x00\x00\x08", 3);
    QTest::newRow("0x012345 bytes") << 0x012345 << QByteArray("\x01\x23\x45", 3);
    // 0x01000001 is 16777217 bytes, and 0x01000001 & 0xFFFFFF is 1, so this image has the same
    // three length bytes as an image of one byte.
    QTest::newRow("0x01000001 bytes: bit 24 is dropped") << 0x01000001 << QByteArray("\x00\x00\x01", 3);
}

void TestFirmwareImage::decryptUsesLow24BitsOfLengthMostSignificantFirst()
{
    QFETCH(int, length);
    QFETCH(QByteArray, lengthKey);
    const QByteArray image = FirmwareTestImage::pattern(length);
    worker().fileBytes = FirmwareTestImage::rc4(image, { QByteArray::fromHex(testKey), lengthKey });
    // decryptFile() appends to decryptedBytes, so anything left by an earlier row would end up in
    // front of this image.
    worker().decryptedBytes.clear();
    worker().decryptFile(testKey);
    QCOMPARE(worker().decryptionKey, QByteArray::fromHex(testKey));
    QCOMPARE(worker().decryptedBytes.size(), length);
    QVERIFY(worker().decryptedBytes == image);
}

void TestFirmwareImage::decryptEmptyFile()
{
    worker().fileBytes.clear();
    worker().decryptedBytes.clear();
    // A short leftover key: the check for 16 bytes holds only if the key is decoded even when
    // there is nothing to decrypt.
    worker().decryptionKey = "old";
    worker().decryptFile(testKey);
    QCOMPARE(worker().decryptionKey.size(), 16);
    QVERIFY(worker().decryptedBytes.isEmpty());
}

void TestFirmwareImage::decryptRoundTripAndWrongKey()
{
    const QByteArray image = FirmwareTestImage::pattern(4096);
    worker().fileBytes = FirmwareTestImage::encrypt(image, testKey);
    QVERIFY(worker().fileBytes != image);
    worker().decryptedBytes.clear();
    worker().decryptFile(testKey);
    QCOMPARE(worker().decryptedBytes, image);

    worker().decryptedBytes.clear();
    // Changes the first key byte from 0x2B to 0x3B, a single bit. RC4 has no integrity check, so a
    // wrong key gives other bytes of the same length and no error.
    worker().decryptFile(QByteArray(testKey).replace(0, 1, "3"));
    QCOMPARE(worker().decryptedBytes.size(), image.size());
    QVERIFY(worker().decryptedBytes != image);
}

void TestFirmwareImage::crcOfImage()
{
    worker().variantIndex = 1;
    worker().decryptedBytes.clear();
    worker().generateCRC();
    // No bytes leave the initial value as it is, which also shows that the result is not inverted
    // at the end.
    QCOMPARE(worker().firmwareCRC, 0xFFFFFFFFu);
    worker().decryptedBytes = "123456789";
    worker().generateCRC();
    // The check value of CRC-32/MPEG-2 for these nine digits: polynomial 0x04C11DB7, initial value
    // 0xFFFFFFFF, no bit reversal, no final XOR. Nine is not a multiple of four, so the odd byte
    // at the end counts too.
    QCOMPARE(worker().firmwareCRC, 0x0376E6E7u);
}

void TestFirmwareImage::decodeGivesWhatTheWorkerSends()
{
    const QByteArray image = FirmwareTestImage::pattern(1000);
    const QByteArray file = FirmwareTestImage::encrypt(image, testKey);
    worker().fileBytes = file;
    worker().decryptedBytes.clear();
    worker().variantIndex = 0;
    worker().decryptFile(testKey);
    worker().generateCRC();
    const decodedImage_s decoded = decode_firmware_image(file, testKey, 0x04C11DB7, 0xFFFFFFFF);
    QCOMPARE(decoded.image, image);
    QCOMPARE(decoded.image, worker().decryptedBytes);
    QCOMPARE(decoded.crc, worker().firmwareCRC);
    // The worker appends, as it always did; the function itself keeps no state.
    worker().decryptFile(testKey);
    QCOMPARE(worker().decryptedBytes, image + image);
    QCOMPARE(decode_firmware_image(file, testKey, 0x04C11DB7, 0xFFFFFFFF).image, image);
}

// Neither the binary key nor the cipher's state, which gives the key away, outlives the decryption.
void TestFirmwareImage::decryptionWipesItsKeyAndCipher()
{
    const QByteArray image = FirmwareTestImage::pattern(64);
    firmwareDecryption_s state;
    QCOMPARE(decrypt_firmware_file(FirmwareTestImage::encrypt(image, testKey), testKey, state), image);
    QVERIFY(state.key.isEmpty());
    const Rc4Cipher wiped {};
    // Compares the raw bytes of the whole object with a value-initialised one, so no member has to
    // be named or accessible.
    QVERIFY2(std::memcmp(&state.cipher, &wiped, sizeof wiped) == 0, "the cipher's state was left in memory");
}

void TestFirmwareImage::progress_data()
{
    QTest::addColumn<qint64>("wordIndex");
    QTest::addColumn<qint64>("imageLength");
    QTest::addColumn<int>("percentage");
    // The rows fit 5 + 95 * wordIndex / (imageLength / 4), rounded down: word 1 of 2 gives 5 +
    // 47.5, so 52. The last word gives 99, not 100.
    QTest::newRow("8 bytes, first word") << Q_INT64_C(0) << Q_INT64_C(8) << 5;
    QTest::newRow("8 bytes, second word") << Q_INT64_C(1) << Q_INT64_C(8) << 52;
    QTest::newRow("1 MiB, last word") << Q_INT64_C(262143) << Q_INT64_C(1048576) << 99;
    QTest::newRow("64 MiB, half way") << Q_INT64_C(8388608) << Q_INT64_C(67108864) << 52;
    QTest::newRow("64 MiB, last word") << Q_INT64_C(16777215) << Q_INT64_C(67108864) << 99;
    QTest::newRow("1 GiB, last word") << Q_INT64_C(268435455) << Q_INT64_C(1073741824) << 99;
}

void TestFirmwareImage::progress()
{
    QFETCH(qint64, wordIndex);
    QFETCH(qint64, imageLength);
    QFETCH(int, percentage);
    QCOMPARE(TALU_Updater_Worker::transferProgress(wordIndex, imageLength), percentage);
}

void TestFirmwareImage::baseName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("bare name") << "fw.enc"
                               << "fw.enc";
    QTest::newRow("slashes") << "/home/u/TQN_Pro_EU/fw.enc"
                             << "fw.enc";
    QTest::newRow("backslashes") << "C:\\TQN_Pro_EU\\fw.enc"
                                 << "fw.enc";
    QTest::newRow("mixed") << "C:\\x/TQN_Pro_EU\\y/fw.enc"
                           << "fw.enc";
    QTest::newRow("trailing slash") << "/home/u/"
                                    << "";
    QTest::newRow("trailing backslash") << "C:\\fw\\"
                                        << "";
}

void TestFirmwareImage::baseName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(FirmwareFileCheck::baseName(path), name);
}

namespace {
// Builds an image whose first two little-endian words are given and whose other bytes are zero.
// length must be at least 8, because the words are written without a check.
QByteArray vectorTable(quint32 stackPointer, quint32 resetHandler, int length)
{
    QByteArray image(length, '\0');
    qToLittleEndian(stackPointer, image.data());
    qToLittleEndian(resetHandler, image.data() + 4);
    return image;
}
} // namespace

// Random bytes pass both words about once in a million files; the edges of each rule decide.
void TestFirmwareImage::vectorTableRule_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("stackPointer");
    QTest::addColumn<bool>("resetHandler");
    // Must equal the address that vectorTableRule() passes to the check. With n = 1024 the image
    // covers 0x08010000 to 0x080103FF.
    constexpr quint32 flash = 0x08010000;
    const int n = 1024;
    QTest::newRow("typical") << vectorTable(0x20020000, flash + 0x101, n) << true << true;
    QTest::newRow("stack just past 512 KiB of RAM") << vectorTable(0x20080000, flash + 0x1C1, n) << true << true;
    QTest::newRow("stack in AXI RAM") << vectorTable(0x24080000, flash + 0x1C1, n) << true << true;
    // The lower limit is excluded and the upper one, 0x40000000, included: a stack that grows
    // downwards writes below its starting address, so it may start at the end of a memory region
    // but not at its beginning.
    QTest::newRow("stack at 0x10000000") << vectorTable(0x10000000, flash + 1, n) << false << true;
    QTest::newRow("stack at 0x10000004") << vectorTable(0x10000004, flash + 1, n) << true << true;
    QTest::newRow("stack at 0x40000000") << vectorTable(0x40000000, flash + 1, n) << true << true;
    QTest::newRow("stack at 0x40000004") << vectorTable(0x40000004, flash + 1, n) << false << true;
    QTest::newRow("stack not aligned") << vectorTable(0x20020002, flash + 1, n) << false << true;
    // Bit 0 of a Cortex-M reset vector marks Thumb code and has to be set, so an even address is
    // refused although it lies inside the image.
    QTest::newRow("reset handler even") << vectorTable(0x20020000, flash + 0x100, n) << true << false;
    // flash - 1 is 0x0800FFFF and flash + n + 1 below is 0x08010401: both are odd, so only the
    // range can refuse them.
    QTest::newRow("reset handler below the image") << vectorTable(0x20020000, flash - 1, n) << true << false;
    QTest::newRow("reset handler at the last byte") << vectorTable(0x20020000, flash + n - 1, n) << true << true;
    QTest::newRow("reset handler past the image") << vectorTable(0x20020000, flash + n + 1, n) << true << false;
    QTest::newRow("random bytes") << QByteArray(n, '\x5A') << false << false;
    QTest::newRow("seven bytes") << QByteArray(7, '\0') << false << false;
}

void TestFirmwareImage::vectorTableRule()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, stackPointer);
    QFETCH(bool, resetHandler);
    const FirmwareImageCheck::result_s result = FirmwareImageCheck::check(image, 0x08010000);
    QCOMPARE(result.hasWords, image.size() >= 8);
    QCOMPARE(result.stackPointerPlausible, stackPointer);
    QCOMPARE(result.resetHandlerPlausible, resetHandler);
    QCOMPARE(result.plausible(), stackPointer && resetHandler);
    QCOMPARE(result.reason().isEmpty(), result.plausible());
}

// What the other tests send must pass the check, at every size they use.
void TestFirmwareImage::testImagesLookReal()
{
    // The smallest size is the tightest: with 8 bytes the reset handler must be an odd address
    // from 0x08010001 to 0x08010007.
    for (const int length : { 8, 12, 256, 1000, 4096, 256 * 1024 })
        QVERIFY2(FirmwareImageCheck::check(FirmwareTestImage::pattern(length), 0x08010000).plausible(),
            qPrintable(QString::number(length)));
    const QString path = dir.filePath("streamed.enc");
    QVERIFY(FirmwareTestImage::writeEncryptedPattern(path, 4096, testKey));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), FirmwareTestImage::encrypt(FirmwareTestImage::pattern(4096), testKey));
}

QTEST_GUILESS_MAIN(TestFirmwareImage)
#include "tst_firmwareimage.moc"
