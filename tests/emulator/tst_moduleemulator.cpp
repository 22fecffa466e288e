/*
 * Runs a module emulator on a pseudo-terminal and checks both of its protocols byte by byte from
 * the host's end. A configuration frame is a code, a payload length and the payload; a bootloader
 * message wraps the same in 0xFF and 0xB1. QTest has init start a new emulator for each test and
 * data row, so stored values, faults and transcripts do not carry over. A test typically scripts
 * the emulator, exchanges bytes through SerialHost and then inspects the emulator's state. The
 * emulator serves its line while the test thread is blocked in a host call.
 */
#include "ModuleEmulator.h"
#include "PortOpenRecord.h"
#include "SerialHost.h"

#include "Crc.h"
#include "Rc4Cipher.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>

using Mode = ModuleEmulator::Mode;
using Fault = ModuleEmulator::Fault;
using FaultKind = ModuleEmulator::FaultKind;

// Needed for the enum columns of the data tables, which QTest stores and fetches by metatype.
Q_DECLARE_METATYPE(ModuleEmulator::Mode)
Q_DECLARE_METATYPE(ModuleEmulator::FaultKind)

namespace {
// Hex text for 16 bytes. The encryption below decodes it, while setVariantKey is handed the text
// as it stands.
const QByteArray testKey = QByteArrayLiteral("00112233445566778899AABBCCDDEEFF");

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Least significant byte first, as both protocols send their words: 4 becomes 04 00 00 00.
QByteArray word(quint32 value)
{
    QByteArray bytes;
    for (int k = 0; k < 4; ++k)
        bytes.append(char((value >> (8 * k)) & 0xFF));
    return bytes;
}

// The length is a single byte, so a payload may have at most 255. Without a payload the message is
// 4 bytes, for example FF 53 00 B1, which is why the tests receive 4 for a bare acknowledgement.
QByteArray message(quint8 code, const QByteArray& payload = {})
{
    return QByteArray(1, char(0xFF)) + char(code) + char(payload.size()) + payload + char(0xB1);
}

// The image scheme of the firmware files: RC4 keyed by the variant key, then by the length.
QByteArray encrypted(const QByteArray& image, const QByteArray& hexKey)
{
    Rc4Cipher cipher {};
    cipher.initializeStream();
    // Both keys go into the same cipher state with no initialization between them, so their order
    // matters and neither call can be dropped.
    cipher.scheduleKey(QByteArray::fromHex(hexKey));
    const quint32 n = quint32(image.size());
    // The length as three bytes, most significant first, unlike the words of the protocol: 1200 =
    // 0x4B0 gives 00 04 B0.
    cipher.scheduleKey(QByteArray(1, char(n >> 16)) + char(n >> 8) + char(n));
    QByteArray out;
    // char may be signed; the cast keeps a byte such as 0xFF from reaching the cipher as a
    // negative number.
    for (const char byte : image)
        out.append(char(cipher.applyCipher(static_cast<unsigned char>(byte))));
    return out;
}

// Taken over the plain image, not the encrypted file, so the emulator has to decrypt before it can
// match it.
quint32 crc(const QByteArray& image)
{
    return accumulate_crc32(
        0x04C11DB7, 0xFFFFFFFF, reinterpret_cast<const uint8_t*>(image.constData()), uint32_t(image.size()));
}

QByteArray sampleImage(int size)
{
    QByteArray image;
    // 37 is odd, so each run of 256 bytes holds every byte value once; the first are 11, 48 and
    // 85. A lost or swapped chunk therefore changes the image.
    for (int k = 0; k < size; ++k)
        image.append(char((k * 37 + 11) & 0xFF));
    return image;
}
} // namespace

class TestModuleEmulator : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // QTest pairs a function ending in _data with the test of the same name and runs that test
    // once per row, with init and cleanup around each.
    void configurationCommands_data();
    void configurationCommands();
    void refusedSetChangesNothing();
    void transcriptLimit_data();
    void transcriptLimit();
    void flashSurvivesPowerCycle();
    void trickledFrameIsAccumulated();
    void staleBytesVanishWhenHostClearsPort();
    void requestRightAfterClearIsServed();
    void jumpToBootloader_data();
    void jumpToBootloader();
    void bootloaderMessages_data();
    void bootloaderMessages();
    void bootloaderIgnoresConfigurationFrames_data();
    void bootloaderIgnoresConfigurationFrames();
    void silentDeviceAnswersNothing_data();
    void silentDeviceAnswersNothing();
    void imageCheck_data();
    void imageCheck();
    void replyFaults_data();
    void replyFaults();
    void faultOccurrenceCounts();
    void noReplyLosesRequest();
    void delayAndSplitReply();
    void transferCompleteFault();
    void closeLineHangsUpHost_data();
    void closeLineHangsUpHost();
    void jamLineStopsHostWrites();
    void reopenManyTimes_data();
    void reopenManyTimes();
    void lineTimingPacesReplies();
    void lineTimingCountsFromLastByteAtCurrentRate();
    void pacedReplyNeverBeatsTheLine();
    void stopsWhileHostHoldsPortAndReplyPending();
    void openRecordSeesEveryOpen();

private:
    QString port() const { return m_emulator->portName(); }
    // Opens and closes the port around every request, without a pause after the discard. Tests
    // that need one continuous connection use a SerialHost of their own.
    QByteArray configExchange(const QByteArray& request, int count, int timeoutMs = 2000)
    {
        return SerialHost::exchange(port(), SerialHost::configurationBaud, request, count, timeoutMs);
    }

    // The pseudo-terminal may still hold bytes from before the host's discard when the emulator
    // learns of it, so a partial request right after opening can be taken for a leftover. Once a
    // whole request has been answered the discard is behind the emulator: trickle after this.
    static QByteArray exchangeSettled(SerialHost& host, const QByteArray& request, int count)
    {
        return host.send(request) ? host.receive(count) : QByteArrayLiteral("<port failed>");
    }

    // Normally destroyed by cleanup; the test of stopping with a reply pending resets it earlier
    // to time that.
    std::unique_ptr<ModuleEmulator> m_emulator;
};

void TestModuleEmulator::init()
{
    m_emulator = std::make_unique<ModuleEmulator>();
    QVERIFY2(m_emulator->start(), qPrintable(m_emulator->errorString()));
    // The name is known only once the emulator has started.
    QVERIFY(port().startsWith(QLatin1String("/dev/pts/")));
}

// QTest calls this after a failed test too, so a line that hung there is closed before the next
// one starts.
void TestModuleEmulator::cleanup()
{
    m_emulator.reset();
}

void TestModuleEmulator::configurationCommands_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("index"); // a working value to check afterwards, or -1
    QTest::addColumn<quint32>("value");

    // Points into the emulator's own table, so the preset row follows the table if its values
    // change.
    const quint32* preset1 = ModuleEmulator::presetValues[1];
    QTest::newRow("firmware version") << hex("0800") << hex("0808030002 01 DEC0175A") << -1 << 0u;
    QTest::newRow("config version") << hex("0700") << hex("0704 03000000") << -1 << 0u;
    // A read gives back the index and then the value: 00C20100 is 0x0001C200 = 115200.
    QTest::newRow("read one") << hex("0204 02000000") << hex("0208 02000000 00C20100") << -1 << 0u;
    // Four pairs of 8 bytes make a payload of 32 = 0x20.
    QTest::newRow("read 1..4") << hex("0308 01000000 04000000")
                               << hex("0320 01000000 14000000 02000000 00C20100 03000000 34120000 04000000 BC9A7856")
                               << -1 << 0u;
    // Index 5 is beyond the last one, but a count of 0 touches no value and is accepted with an
    // empty payload.
    QTest::newRow("read none") << hex("0308 05000000 00000000") << hex("0300") << -1 << 0u;
    // A single set sends the value before the index: 30 goes to index 1.
    QTest::newRow("set one") << hex("0108 1E000000 01000000") << hex("0600") << 1 << 30u;
    // A range set sends the first index and the count, then pairs with the index before the value,
    // the reverse of a single set. 8 + 2 * 8 = 24 = 0x18 bytes; 80250000 is 0x2580 = 9600.
    QTest::newRow("set 1..2") << hex("0418 01000000 02000000 01000000 05000000 02000000 80250000") << hex("0600") << 2
                              << 9600u;
    QTest::newRow("preset 1") << hex("0A04 01000000") << hex("0600") << 2 << preset1[2];
    QTest::newRow("defaults") << hex("0900") << hex("0600") << 1 << ModuleEmulator::defaultValues[1];
    QTest::newRow("commit") << hex("0500") << hex("0600") << -1 << 0u;
    // Refusals: the host rejects reply code 0x15 for every command.
    QTest::newRow("read index 5") << hex("0204 05000000") << hex("1500") << -1 << 0u;
    // Starts at a valid index but would end at 3 + 4 - 1 = 6, past the last index, 4.
    QTest::newRow("read 3..6") << hex("0308 03000000 04000000") << hex("1500") << -1 << 0u;
    // In 32 bits 0xFFFFFFFF + 2 wraps round to 1, so a bound checked by plain addition would let
    // this range through.
    QTest::newRow("read wrapping range") << hex("0308 FFFFFFFF 02000000") << hex("1500") << -1 << 0u;
    QTest::newRow("set index 5") << hex("0108 01000000 05000000") << hex("1500") << -1 << 0u;
    QTest::newRow("set one short") << hex("0104 01000000") << hex("1500") << -1 << 0u;
    // Announces two pairs and brings one: 16 payload bytes where 24 are due.
    QTest::newRow("set many short") << hex("0410 01000000 02000000 01000000 05000000") << hex("1500") << -1 << 0u;
    QTest::newRow("preset 2") << hex("0A04 02000000") << hex("1500") << -1 << 0u;
    QTest::newRow("code 0") << hex("0000") << hex("1500") << -1 << 0u;
    // 6 is the code that accepts a request; as a request it means nothing.
    QTest::newRow("code 6") << hex("0600") << hex("1500") << -1 << 0u;
    QTest::newRow("code 12 with payload") << hex("0C02 AABB") << hex("1500") << -1 << 0u;
}

void TestModuleEmulator::configurationCommands()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, index);
    QFETCH(quint32, value);

    SerialHost host(port(), SerialHost::configurationBaud);
    QVERIFY(host.open());
    QVERIFY(host.send(request));
    QCOMPARE(host.receive(reply.size()), reply);
    // Catches surplus bytes after a reply that is otherwise right.
    QCOMPARE(host.receiveRest(50), QByteArray());
    if (index >= 0)
        QCOMPARE(m_emulator->param(index), value);
    const QList<ModuleEmulator::Frame> transcript = m_emulator->transcript();
    // One request has to be one frame; a split or repeated one would show here.
    QCOMPARE(transcript.size(), 1);
    QCOMPARE(transcript[0].bytes, request);
    QCOMPARE(transcript[0].mode, Mode::Configuration);
}

void TestModuleEmulator::refusedSetChangesNothing()
{
    // The second pair names index 7: nothing of the request may be stored.
    const QByteArray request = hex("0418 01000000 02000000 01000000 05000000 07000000 80250000");
    QCOMPARE(configExchange(request, 2), hex("1500"));
    // Index 1 is valid and comes first, so storing pair by pair would already have made it 5. The
    // whole request has to be checked before anything is written.
    QCOMPARE(m_emulator->param(1), ModuleEmulator::defaultValues[1]);
}

void TestModuleEmulator::transcriptLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("kept"); // the latest frames of three
    QTest::newRow("default: every frame") << -1 << 3;
    QTest::newRow("the latest two") << 2 << 2;
    QTest::newRow("none") << 0 << 0;
}

void TestModuleEmulator::transcriptLimit()
{
    QFETCH(int, limit);
    QFETCH(int, kept);
    // The row with -1 makes no call, so what it tests is the limit the emulator starts with.
    if (limit >= 0)
        m_emulator->setTranscriptLimit(limit);
    const QList<QByteArray> requests { hex("0700"), hex("0800"), hex("0204 02000000") };
    // Two header bytes plus payloads of 4, 8 and 8.
    const QList<int> replySizes { 6, 10, 10 };
    for (int k = 0; k < requests.size(); ++k)
        QCOMPARE(configExchange(requests[k], replySizes[k]).size(), replySizes[k]);
    // Served whether kept or not, and counted all the same.
    QVERIFY(m_emulator->waitForFrames(3, 0));
    // With a timeout of 0 this only asks. Three frames reached and four not means that exactly
    // three were counted.
    QVERIFY(!m_emulator->waitForFrames(4, 0));
    const QList<ModuleEmulator::Frame> transcript = m_emulator->transcript();
    QCOMPARE(transcript.size(), kept);
    // Pairs the kept frames with the end of the requests: with 2 kept, frame 0 is request 3 - 2 +
    // 0 = 1.
    for (int k = 0; k < kept; ++k)
        QCOMPARE(transcript[k].bytes, requests[requests.size() - kept + k]);
}

void TestModuleEmulator::flashSurvivesPowerCycle()
{
    // 0x21 = 33 goes to the working values only; flash keeps the default until command 5 commits.
    QCOMPARE(configExchange(hex("0108 21000000 01000000"), 2), hex("0600"));
    QCOMPARE(m_emulator->flashParam(1), ModuleEmulator::defaultValues[1]);
    QCOMPARE(configExchange(hex("0500"), 2), hex("0600"));
    // Changed again after the commit, so that working value and flash differ: 5 against 33.
    QCOMPARE(configExchange(hex("0108 05000000 01000000"), 2), hex("0600"));
    QCOMPARE(m_emulator->param(1), 5u);
    QCOMPARE(m_emulator->flashParam(1), 33u);
    // The restart drops the uncommitted 5 and brings back 33.
    m_emulator->resetFromFlash();
    QCOMPARE(m_emulator->param(1), 33u);
}

void TestModuleEmulator::trickledFrameIsAccumulated()
{
    SerialHost host(port(), SerialHost::configurationBaud);
    QVERIFY(host.open());
    QCOMPARE(exchangeSettled(host, hex("0700"), 6), hex("0704 03000000"));
    // The header announces four payload bytes, so the frame is complete only when six have come.
    QVERIFY(host.send(hex("0204")));
    QTest::qWait(100);
    QVERIFY(host.send(hex("0200")));
    // Four bytes are there by now. Silence shows that the emulator neither answers a partial frame
    // nor refuses it because of the pause.
    QCOMPARE(host.receiveRest(150), QByteArray());
    // The last two bytes complete index 2. Had the earlier ones been dropped in the pauses, no
    // such reply could come.
    QVERIFY(host.send(hex("0000")));
    QCOMPARE(host.receive(10), hex("0208 02000000 00C20100"));
}

void TestModuleEmulator::staleBytesVanishWhenHostClearsPort()
{
    {
        SerialHost host(port(), SerialHost::configurationBaud);
        QVERIFY(host.open());
        // Announces four payload bytes and sends one. If it survived the reopening, the 08 00 of
        // the next request would be swallowed as its payload.
        QVERIFY(host.send(hex("0304 01")));
        host.close();
    }
    // As the configuration link does: a pause between discarding and writing.
    QCOMPARE(SerialHost::exchange(port(), SerialHost::configurationBaud, hex("0800"), 10, 2000, 50),
        hex("0808030002 01 DEC0175A"));
}

void TestModuleEmulator::requestRightAfterClearIsServed()
{
    // The request follows the discard with no pause, so the emulator may learn of the discard when
    // the request is already waiting. Repeated because the outcome depends on timing.
    for (int round = 0; round < 20; ++round) {
        SerialHost host(port(), SerialHost::configurationBaud);
        QVERIFY(host.open(0));
        QVERIFY(host.send(hex("0700")));
        QCOMPARE(host.receive(6), hex("0704 03000000"));
    }
}

void TestModuleEmulator::jumpToBootloader_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("silent") << false << QByteArray();
    QTest::newRow("answered") << true << hex("0600");
}

void TestModuleEmulator::jumpToBootloader()
{
    QFETCH(bool, answer);
    QFETCH(QByteArray, reply);
    m_emulator->setAnswerJumpToBootloader(answer);
    // Asks for at least one byte: with a count of 0 receive would return at once, and the silent
    // row would prove nothing.
    QCOMPARE(configExchange(hex("0B00"), qMax(1, reply.size()), 1000), reply);
    // The jump happens whether it is answered or not.
    QCOMPARE(m_emulator->mode(), Mode::Bootloader);
    const QByteArray id = SerialHost::exchange(port(), SerialHost::bootloaderBaud, hex("FF0F00B1"), 8);
    QCOMPARE(id, hex("FF0E04 E91D553C B1"));
    const QList<ModuleEmulator::Frame> transcript = m_emulator->transcript();
    QCOMPARE(transcript.size(), 2);
    // A frame keeps the mode in which it arrived, even though the emulator has changed over since.
    QCOMPARE(transcript[0].mode, Mode::Configuration);
    QCOMPARE(transcript[1].mode, Mode::Bootloader);
    QCOMPARE(transcript[1].bytes, hex("FF0F00B1"));
}

void TestModuleEmulator::bootloaderMessages_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // The id set by the test for this table; other tests see E91D553C, which the emulator reports
    // unless told otherwise.
    QTest::newRow("hardware type") << hex("FF0F00B1") << hex("FF0E04 D61DAC18 B1");
    // Version 1, 5, 9 travels with its last part first: 09 05 01.
    QTest::newRow("version") << hex("FF1500B1") << hex("FF1403 090501 B1");
    QTest::newRow("flash address") << hex("FF4204 00000108 B1") << hex("FF4100B1");
    QTest::newRow("image size") << hex("FF5604 08000000 B1") << hex("FF5300B1");
    // Bytes ahead of the first 0xFF are skipped; the B1 among them ends nothing, since no message
    // has begun.
    QTest::newRow("garbage before the message") << hex("0012B1 FF0F00B1") << hex("FF0E04 D61DAC18 B1");
    // A stray start marker announcing a long message: the real one is found once it goes stale.
    QTest::newRow("stray start marker") << hex("FF2012 FF0F00B1") << hex("FF0E04 D61DAC18 B1");
    QTest::newRow("unknown code") << hex("FF9900B1") << hex("FF7F00B1");
    // Image data is refused until a size has been announced with 0x56.
    QTest::newRow("data before size") << hex("FF5704 11223344 B1") << hex("FF7F00B1");
    QTest::newRow("short flash address") << hex("FF4202 0000 B1") << hex("FF7F00B1");
}

void TestModuleEmulator::bootloaderMessages()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    m_emulator->setMode(Mode::Bootloader);
    m_emulator->setHardwareId(ModuleEmulator::hardwareIdEU);
    m_emulator->setBootloaderVersion(1, 5, 9);
    SerialHost host(port(), SerialHost::bootloaderBaud);
    // Opens the QSerialPort directly, without the discard and the pause of SerialHost::open.
    QVERIFY(host.port().open(QIODevice::ReadWrite));
    QVERIFY(host.send(request));
    QCOMPARE(host.receive(reply.size()), reply);
    QCOMPARE(host.receiveRest(50), QByteArray());
    // The transcript holds the message without the bytes skipped before it.
    QCOMPARE(m_emulator->transcript().last().bytes, request.mid(request.lastIndexOf(char(0xFF))));
    // The reply is the same bare 0x41 for any accepted address, so the stored value is checked as
    // well: 00000108 is 0x08010000.
    if (QTest::currentDataTag() == QByteArray("flash address"))
        QCOMPARE(m_emulator->flashAddress(), 0x08010000u);
    if (QTest::currentDataTag() == QByteArray("image size"))
        QCOMPARE(m_emulator->announcedImageSize(), 8u);
}

// A bootloader waits for its start byte: a configuration frame holds none and gets no answer.
void TestModuleEmulator::bootloaderIgnoresConfigurationFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("firmware version") << hex("0800");
    QTest::newRow("jump to bootloader") << hex("0B00");
    QTest::newRow("read 1..4") << hex("0308 01000000 04000000");
    QTest::newRow("set power level") << hex("0108 01000000 1B000000");
}

void TestModuleEmulator::bootloaderIgnoresConfigurationFrames()
{
    QFETCH(QByteArray, frame);
    m_emulator->setMode(ModuleEmulator::Mode::Bootloader);
    // Asking for one byte is enough, since a single one would already be an answer.
    QCOMPARE(configExchange(frame, 1, 300), QByteArray());
    // The raw record keeps bytes that never became a message, which shows that the frame arrived
    // and was passed over.
    QCOMPARE(m_emulator->receivedBytes(), frame);
    QVERIFY(m_emulator->transcript().isEmpty());
    QCOMPARE(m_emulator->mode(), ModuleEmulator::Mode::Bootloader);
    // Still waiting for a start byte: the next message is served as ever.
    QCOMPARE(SerialHost::exchange(port(), SerialHost::bootloaderBaud, hex("FF0F00B1"), 8).toHex(),
        hex("FF0E04E91D553CB1").toHex());
}

void TestModuleEmulator::silentDeviceAnswersNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("configuration") << int(ModuleEmulator::Mode::Configuration);
    QTest::newRow("bootloader") << int(ModuleEmulator::Mode::Bootloader);
}

void TestModuleEmulator::silentDeviceAnswersNothing()
{
    QFETCH(int, mode);
    m_emulator->setMode(ModuleEmulator::Mode(mode));
    m_emulator->setSilent(true);
    QCOMPARE(configExchange(hex("0800"), 1, 300), QByteArray());
    // The second request uses the bootloader rate and form, so that both kinds are tried in either
    // mode.
    QCOMPARE(SerialHost::exchange(port(), SerialHost::bootloaderBaud, hex("FF0F00B1"), 1, 300), QByteArray());
    // Both requests were received, in order and across two openings of the port, but neither
    // became a transcript entry.
    QCOMPARE(m_emulator->receivedBytes().toHex(), hex("0800FF0F00B1").toHex());
    QVERIFY(m_emulator->transcript().isEmpty());
    // Clears the raw bytes as well as the frames.
    m_emulator->clearTranscript();
    QVERIFY(m_emulator->receivedBytes().isEmpty());
}

void TestModuleEmulator::imageCheck_data()
{
    QTest::addColumn<QByteArray>("moduleKey");
    QTest::addColumn<quint8>("verdict");
    QTest::newRow("right key") << testKey << quint8(0x47);
    // Differs from the test key in its last digit only.
    QTest::newRow("wrong key") << QByteArrayLiteral("00112233445566778899AABBCCDDEEFE") << quint8(0x46);
    QTest::newRow("no key") << QByteArray() << quint8(0x46);
}

void TestModuleEmulator::imageCheck()
{
    QFETCH(QByteArray, moduleKey);
    QFETCH(quint8, verdict);
    m_emulator->setMode(Mode::Bootloader);
    m_emulator->setVariantKey(moduleKey);
    m_emulator->setRebootAfterUpdate(true);
    // A value that exists only in working memory: a reboot loads flash over it, so it shows
    // afterwards whether one took place.
    m_emulator->setParam(1, 99);
    // 1200 bytes, sent below as 300 chunks of 4.
    const QByteArray image = sampleImage(4 * 300);
    const QByteArray file = encrypted(image, testKey);

    SerialHost host(port(), SerialHost::bootloaderBaud);
    QVERIFY(host.port().open(QIODevice::ReadWrite));
    QVERIFY(host.send(message(0x56, word(quint32(file.size())))));
    QCOMPARE(host.receive(4), message(0x53));
    // Each chunk is acknowledged before the next one goes out.
    for (int offset = 0; offset < file.size(); offset += 4) {
        QVERIFY(host.send(message(0x57, file.mid(offset, 4))));
        QCOMPARE(host.receive(4), message(0x53));
    }
    // The last chunk brings two messages: its own acknowledgement, read in the loop, and then this
    // notice that the transfer is complete.
    QCOMPARE(host.receive(4), message(0x54));
    // Beyond the announced size the module refuses.
    QVERIFY(host.send(message(0x57, hex("00000000"))));
    QCOMPARE(host.receive(4), message(0x7F));
    // The sum is that of the plain image, so only a module that decrypted with the right key can
    // confirm it.
    QVERIFY(host.send(message(0x48, word(crc(image)))));
    QCOMPARE(host.receive(4), message(verdict));
    // Kept as it was sent, still encrypted, and without the chunk refused above.
    QCOMPARE(m_emulator->receivedImage(), file);
    // Only a verified image is booted, from the values in flash.
    const bool booted = verdict == 0x47;
    // The reboot may come a little after the verdict has been read, so the mode is polled. A
    // refused image leaves the mode it had from the start.
    QTRY_COMPARE(m_emulator->mode(), booted ? Mode::Configuration : Mode::Bootloader);
    QCOMPARE(m_emulator->param(1), booted ? ModuleEmulator::defaultValues[1] : 99u);
}

void TestModuleEmulator::replyFaults_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<FaultKind>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray version = hex("0800");
    const QByteArray hardware = hex("FF0F00B1");
    const Mode cfg = Mode::Configuration;
    const Mode bl = Mode::Bootloader;
    // For this fault the value is the code put in place of the real one; length and payload stay.
    QTest::newRow("config reply code") << cfg << FaultKind::ReplyCode << 6 << QByteArray() << version
                                       << hex("0608030002 01 DEC0175A");
    // Here the value is the number of bytes let through, counted from the start of the reply.
    QTest::newRow("config truncate to 1") << cfg << FaultKind::Truncate << 1 << QByteArray() << version << hex("08");
    QTest::newRow("config truncate payload")
        << cfg << FaultKind::Truncate << 5 << QByteArray() << version << hex("0808030002");
    // The value is the number of 0xEE bytes added after a reply that is complete and whose length
    // byte does not count them.
    QTest::newRow("config extra bytes") << cfg << FaultKind::ExtraBytes << 3 << QByteArray() << version
                                        << hex("0808030002 01 DEC0175A EEEEEE");
    QTest::newRow("config other payload")
        << cfg << FaultKind::ReplacePayload << 0 << hex("3412020178563412") << version << hex("0808 3412020178563412");
    const QByteArray read1to4 = hex("0308 01000000 04000000");
    // Each payload byte replaces the index of one pair in turn, 3 becoming 1 and 4 becoming 2,
    // while the values stay in place.
    QTest::newRow("config renumbered pairs")
        << cfg << FaultKind::Renumber << 0 << hex("01020102") << read1to4
        << hex("0320 01000000 14000000 02000000 00C20100 01000000 34120000 02000000 BC9A7856");
    // A payload shorter than the list of pairs leaves the remaining indexes alone: only 1 becomes
    // 0.
    QTest::newRow("config renumbered first pair only")
        << cfg << FaultKind::Renumber << 0 << hex("00") << read1to4
        << hex("0320 00000000 14000000 02000000 00C20100 03000000 34120000 04000000 BC9A7856");
    // Configuration replies have no markers, so there is nothing to spoil and the reply comes
    // through whole.
    QTest::newRow("config marker fault ignored")
        << cfg << FaultKind::BadStartMarker << 0 << QByteArray() << version << hex("0808030002 01 DEC0175A");
    QTest::newRow("bootloader bad start")
        << bl << FaultKind::BadStartMarker << 0 << QByteArray() << hardware << hex("FE0E04 E91D553C B1");
    QTest::newRow("bootloader bad end") << bl << FaultKind::BadEndMarker << 0 << QByteArray() << hardware
                                        << hex("FF0E04 E91D553C B2");
    QTest::newRow("bootloader reply code")
        << bl << FaultKind::ReplyCode << 0x14 << QByteArray() << hardware << hex("FF1404 E91D553C B1");
    // The length byte follows the new payload, 3 instead of 4, so the message is well formed but
    // short.
    QTest::newRow("bootloader short payload")
        << bl << FaultKind::ReplacePayload << 0 << hex("E91D55") << hardware << hex("FF0E03 E91D55 B1");
    QTest::newRow("bootloader truncate") << bl << FaultKind::Truncate << 3 << QByteArray() << hardware << hex("FF0E04");
    QTest::newRow("bootloader extra") << bl << FaultKind::ExtraBytes << 2 << QByteArray() << hardware
                                      << hex("FF0E04 E91D553C B1 EEEE");
}

void TestModuleEmulator::replyFaults()
{
    QFETCH(Mode, mode);
    QFETCH(FaultKind, kind);
    QFETCH(int, value);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    m_emulator->setMode(mode);
    // Kind, command, occurrence, value, payload and mode. The command is the first byte of a
    // configuration frame but the second of a bootloader message, after the start marker.
    m_emulator->addFault({ kind, quint8(request.at(mode == Mode::Configuration ? 0 : 1)), 1, value, payload, mode });
    const qint32 baud = mode == Mode::Configuration ? SerialHost::configurationBaud : SerialHost::bootloaderBaud;
    SerialHost host(port(), baud);
    QVERIFY(host.open());
    QVERIFY(host.send(request));
    QCOMPARE(host.receive(reply.size()), reply);
    QCOMPARE(host.receiveRest(50), QByteArray());
}

void TestModuleEmulator::faultOccurrenceCounts()
{
    // The second version request, in configuration mode only; a fault for the same code in
    // bootloader mode must not count configuration requests.
    m_emulator->addFault({ FaultKind::ReplyCode, 8, 2, 0x21, {}, Mode::Configuration });
    m_emulator->addFault({ FaultKind::ReplyCode, 8, 1, 0x22, {}, Mode::Bootloader });
    // Occurrence 0 applies the fault to every request with code 7.
    m_emulator->addFault({ FaultKind::ExtraBytes, 7, 0, 1, {}, Mode::Configuration });
    // Only the second of three requests is changed. Had the bootloader fault counted these, its
    // 0x22 could have shown up in the first.
    QCOMPARE(configExchange(hex("0800"), 10).left(1), hex("08"));
    QCOMPARE(configExchange(hex("0800"), 10).left(1), hex("21"));
    QCOMPARE(configExchange(hex("0800"), 10).left(1), hex("08"));
    for (int round = 0; round < 2; ++round)
        QCOMPARE(configExchange(hex("0700"), 7), hex("0704 03000000 EE"));
    m_emulator->clearFaults();
    SerialHost host(port(), SerialHost::configurationBaud);
    QVERIFY(host.open());
    QVERIFY(host.send(hex("0700")));
    // With the faults cleared the extra 0xEE is gone; the quiet time that follows would show a
    // late one.
    QCOMPARE(host.receive(6), hex("0704 03000000"));
    QCOMPARE(host.receiveRest(300), QByteArray());
}

void TestModuleEmulator::noReplyLosesRequest()
{
    m_emulator->addFault({ FaultKind::NoReply, 1, 1, 0, {}, Mode::Configuration });
    QCOMPARE(configExchange(hex("0108 09000000 01000000"), 1, 1000), QByteArray());
    // The request counts as received although it is neither answered nor carried out, so the
    // stored value below is still the default.
    QVERIFY(m_emulator->waitForFrames(1, 0));
    QCOMPARE(m_emulator->param(1), ModuleEmulator::defaultValues[1]);
    // The fault was meant for the first occurrence only, so the same request now takes effect.
    QCOMPARE(configExchange(hex("0108 09000000 01000000"), 2), hex("0600"));
    QCOMPARE(m_emulator->param(1), 9u);
}

void TestModuleEmulator::delayAndSplitReply()
{
    m_emulator->addFault({ FaultKind::Delay, 8, 1, 300, {}, Mode::Configuration });
    // A wide split, so a loaded machine cannot read past it before the rest is due.
    m_emulator->addFault({ FaultKind::SplitReply, 8, 2, 1000, {}, Mode::Configuration });
    SerialHost host(port(), SerialHost::configurationBaud);
    QVERIFY(host.open());

    QElapsedTimer clock;
    clock.start();
    QVERIFY(host.send(hex("0800")));
    QCOMPARE(host.receive(10), hex("0808030002 01 DEC0175A"));
    // The clock started before the request was sent, so it cannot read less than the delay; the
    // bound stays 50 ms below the 300.
    QVERIFY(clock.elapsed() >= 250);

    QVERIFY(host.send(hex("0800")));
    QVERIFY(host.port().waitForReadyRead(5000));
    QTest::qWait(100);
    // The split lies behind the two header bytes. The 100 ms pause ends long before the remainder
    // is due at 1000 ms, so nothing more may have come.
    QCOMPARE(host.port().readAll(), hex("0808"));
    QCOMPARE(host.receive(8), hex("030002 01 DEC0175A"));
}

void TestModuleEmulator::transferCompleteFault()
{
    m_emulator->setMode(Mode::Bootloader);
    // The completion notice answers no request of its own, yet it has a code that faults can name
    // and count: the first is lost, the second gets a wrong end marker.
    m_emulator->addFault({ FaultKind::NoReply, ModuleEmulator::transferCompleteCode, 1, 0, {}, Mode::Bootloader });
    m_emulator->addFault({ FaultKind::BadEndMarker, ModuleEmulator::transferCompleteCode, 2, 0, {}, Mode::Bootloader });
    SerialHost host(port(), SerialHost::bootloaderBaud);
    QVERIFY(host.port().open(QIODevice::ReadWrite));
    for (const QByteArray& expected : { QByteArray(), hex("FF5400B2") }) {
        // Announcing a size again starts a new transfer, so one emulator goes through both faults.
        QVERIFY(host.send(message(0x56, word(4))));
        QCOMPARE(host.receive(4), message(0x53));
        QVERIFY(host.send(message(0x57, hex("01020304"))));
        QCOMPARE(host.receive(4), message(0x53));
        // In the first round the count is 0 and receive returns at once; the silence is then
        // proved by the quiet time of receiveRest.
        QCOMPARE(host.receive(expected.size()) + host.receiveRest(300), expected);
    }
}

void TestModuleEmulator::closeLineHangsUpHost_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("configuration") << Mode::Configuration << hex("0800");
    QTest::newRow("bootloader") << Mode::Bootloader << hex("FF0F00B1");
}

void TestModuleEmulator::closeLineHangsUpHost()
{
    QFETCH(Mode, mode);
    QFETCH(QByteArray, request);
    m_emulator->setMode(mode);
    m_emulator->addFault(
        { FaultKind::CloseLine, quint8(request.at(mode == Mode::Configuration ? 0 : 1)), 1, 0, {}, mode });
    const qint32 baud = mode == Mode::Configuration ? SerialHost::configurationBaud : SerialHost::bootloaderBaud;
    SerialHost host(port(), baud);
    QVERIFY(host.open());
    QVERIFY(host.send(request));
    // Ensures that the request has been taken before the wait below is timed.
    QVERIFY(m_emulator->waitForFrames(1, 10000));

    QElapsedTimer clock;
    clock.start();
    const bool arrived = host.port().waitForReadyRead(2000);
    QVERIFY(!arrived);
    // The bound lies above the 2000 ms of the wait itself: it shows that the wait returns, not
    // that it returns early.
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY(!m_emulator->isLineOpen());
    // A second wait and a write on the dead line also come back.
    host.port().write(request);
    host.port().waitForBytesWritten(1000);
    host.port().waitForReadyRead(500);
    host.close();

    SerialHost again(port(), baud);
    // A closed line stays closed; the port cannot be opened anew.
    QVERIFY(!again.open());
    // Stopping has to come back as well when the line is already gone.
    m_emulator->stop();
}

void TestModuleEmulator::jamLineStopsHostWrites()
{
    m_emulator->addFault({ FaultKind::JamLine, 7, 1, 1500, {}, Mode::Configuration });
    // The jam follows the reply, so this exchange still succeeds.
    QCOMPARE(configExchange(hex("0700"), 6), hex("0704 03000000"));
    SerialHost host(port(), SerialHost::configurationBaud);
    QVERIFY(host.open());
    // send gives up after 1000 ms, while the jam lasts 1500.
    QVERIFY(!host.send(hex("0800")));
    host.close();
    // The failed send took about 1000 ms, and 600 more carry the test past the 1500 of the jam.
    QTest::qWait(600);
    // The line is free again, and what jammed it was never taken for a request.
    QCOMPARE(configExchange(hex("0800"), 10), hex("0808030002 01 DEC0175A"));
    // The exchanges before and after the jam; the request that failed to go out is not among them.
    QCOMPARE(m_emulator->transcript().size(), 2);

    m_emulator->setMode(Mode::Bootloader);
    // The same jam without a fault, set directly and in the other mode.
    m_emulator->jamLine(1500);
    SerialHost bootloaderHost(port(), SerialHost::bootloaderBaud);
    QVERIFY(bootloaderHost.port().open(QIODevice::ReadWrite));
    QVERIFY(!bootloaderHost.send(hex("FF0F00B1")));
}

void TestModuleEmulator::reopenManyTimes_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::newRow("4 baud") << Mode::Configuration;
    QTest::newRow("921600 baud") << Mode::Bootloader;
}

void TestModuleEmulator::reopenManyTimes()
{
    QFETCH(Mode, mode);
    m_emulator->setMode(mode);
    const bool configuration = mode == Mode::Configuration;
    const QByteArray request = configuration ? hex("0800") : hex("FF0F00B1");
    const QByteArray reply = configuration ? hex("0808030002 01 DEC0175A") : hex("FF0E04 E91D553C B1");
    const qint32 baud = configuration ? SerialHost::configurationBaud : SerialHost::bootloaderBaud;
    const int rounds = 60;
    // Every round opens and closes the port, so this covers 60 hang-ups on the same
    // pseudo-terminal.
    for (int round = 0; round < rounds; ++round)
        QCOMPARE(SerialHost::exchange(port(), baud, request, reply.size()), reply);
    QCOMPARE(m_emulator->transcript().size(), rounds);
    QVERIFY(m_emulator->isLineOpen());
    // The time is reported only after the emulator has stopped; until then it reads 0.
    QCOMPARE(m_emulator->servingCpuNs(), 0);
    m_emulator->stop();
    QVERIFY(m_emulator->servingCpuNs() > 0);
}

void TestModuleEmulator::lineTimingPacesReplies()
{
    m_emulator->setLineTiming(true);
    SerialHost host(port(), SerialHost::configurationBaud);
    QVERIFY(host.open());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(host.send(hex("0700")));
    QCOMPARE(host.receive(6), hex("0704 03000000"));
    // At a literal 4 baud these 8 bytes would take 20 s, longer than receive waits, so the
    // configuration line is held to a fixed pace instead.
    QVERIFY(clock.elapsed() >= ModuleEmulator::configLinePacingMs);
    host.close();

    m_emulator->setMode(Mode::Bootloader);
    QCOMPARE(SerialHost::exchange(port(), SerialHost::bootloaderBaud, hex("FF1500B1"), 7), hex("FF1403 020401 B1"));
}

namespace {
// Ten bits a byte: start, eight data, stop. Widened before multiplying, since the product exceeds
// 32 bits. 12 bytes at 921600 baud give 130208 ns.
qint64 lineNs(int bytes, qint32 baud)
{
    return qint64(bytes) * 10 * 1000000000 / baud;
}
} // namespace

// A paced reply leaves no earlier than the request's last byte plus the line time of request and
// reply, at whatever rate the host set last, on an open port too. The rates fall, so that a rate
// kept from before the change would answer too soon.
void TestModuleEmulator::lineTimingCountsFromLastByteAtCurrentRate()
{
    m_emulator->setMode(Mode::Bootloader);
    m_emulator->setLineTiming(true);
    const QByteArray request = hex("FF1500B1");
    const QByteArray reply = hex("FF1403 020401 B1");
    SerialHost host(port(), 115200);
    QVERIFY(host.open(0));
    // Puts the discard made by open behind the emulator, so that the partial sends below are not
    // taken for leftovers.
    QCOMPARE(exchangeSettled(host, request, reply.size()), reply);
    // Request and reply are 11 bytes: about 1 ms at 115200 baud, 11.5 ms at 9600 and 92 ms at
    // 1200.
    for (const qint32 baud : { 115200, 9600, 1200 }) {
        QVERIFY(host.port().setBaudRate(baud));
        QVERIFY(host.send(request.left(3)));
        // Longer than the whole line time at 9600 baud, so a reply timed from the first bytes
        // would leave at once and fail the check.
        QTest::qWait(30);
        QElapsedTimer clock;
        // Started before the last byte is written, so the measured time can only be longer than
        // the one the emulator has to keep.
        clock.start();
        QVERIFY(host.send(request.right(1)));
        QCOMPARE(host.receive(reply.size()), reply);
        const qint64 elapsedNs = clock.nsecsElapsed();
        QVERIFY2(elapsedNs >= lineNs(request.size() + reply.size(), baud),
            qPrintable(QStringLiteral("%1 baud: reply after %2 us, line time %3 us")
                           .arg(baud)
                           .arg(elapsedNs / 1000)
                           .arg(lineNs(request.size() + reply.size(), baud) / 1000)));
    }
}

// At the update's own rate an exchange's line time (130 us) is of the order of the
// pseudo-terminal's latency: not one of many replies may come sooner than the line allows,
// whatever the machine's load.
void TestModuleEmulator::pacedReplyNeverBeatsTheLine()
{
    m_emulator->setMode(Mode::Bootloader);
    m_emulator->setLineTiming(true);
    const QByteArray request = hex("FF0F00B1");
    const QByteArray reply = hex("FF0E04 E91D553C B1");
    const qint64 allowedNs = lineNs(request.size() + reply.size(), SerialHost::bootloaderBaud);
    SerialHost host(port(), SerialHost::bootloaderBaud);
    QVERIFY(host.open(0));
    qint64 soonestNs = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 400; ++round) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(host.send(request));
        QCOMPARE(host.receive(reply.size()), reply);
        // The minimum is kept rather than a mean, because a single early reply has to fail the
        // test.
        soonestNs = qMin(soonestNs, clock.nsecsElapsed());
    }
    QVERIFY2(soonestNs >= allowedNs,
        qPrintable(QStringLiteral("soonest reply after %1 us, the line's %2 us")
                       .arg(soonestNs / 1000.0)
                       .arg(allowedNs / 1000.0)));
}

void TestModuleEmulator::stopsWhileHostHoldsPortAndReplyPending()
{
    m_emulator->addFault({ FaultKind::Delay, 8, 1, 60000, {}, Mode::Configuration });
    SerialHost host(port(), SerialHost::configurationBaud);
    QVERIFY(host.open());
    QVERIFY(host.send(hex("0800")));
    QVERIFY(m_emulator->waitForFrames(1, 10000));
    QElapsedTimer clock;
    clock.start();
    // Destroys the emulator with the port still open at the host and the reply a minute away.
    m_emulator.reset();
    QVERIFY(clock.elapsed() < 10000); // the reply was 60 s away
    // The pending reply must be dropped, not sent out while stopping: either nothing becomes
    // readable or what is read is empty.
    QVERIFY(!host.port().waitForReadyRead(200) || host.port().readAll().isEmpty());
}

// Opens by any way and any process are recorded, however brief; the emulator's own descriptors
// are not, and neither are exchanges on a port held open.
void TestModuleEmulator::openRecordSeesEveryOpen()
{
    // A reference into the emulator, read again after stop; the emulator therefore has to stay
    // alive to the end of the test.
    const PortOpenRecord& record = m_emulator->openRecord();
    QCOMPARE(record.opens(), 0);
    const QByteArray path = port().toLocal8Bit();
    // Opens too short for polling to notice reliably, so 200 of them show whether any slips past
    // the record.
    for (int k = 0; k < 200; ++k) {
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QCOMPARE(record.opens(), 200);
    QCOMPARE(record.holders(), 0);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("slot"));
    QVERIFY(QFile::link(port(), link));
    // Opening through a symbolic link counts as an open of the port behind it.
    SerialHost host(link, SerialHost::configurationBaud);
    QVERIFY(host.open(0));
    QCOMPARE(record.opens(), 201);
    QCOMPARE(record.holders(), 1);
    for (int k = 0; k < 3; ++k) {
        QVERIFY(host.send(hex("0700")));
        QCOMPARE(host.receive(6), hex("0704 03000000"));
    }
    // Three exchanges later still 201: traffic on an open port adds nothing.
    QCOMPARE(record.opens(), 201);
    host.close();
    QCOMPARE(record.holders(), 0);

    QProcess other;
    // With -c the argument after the script becomes $0, here the port; the shell opens it for
    // reading as descriptor 3 and exits.
    other.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\""), port() });
    QVERIFY(other.waitForFinished(30000));
    QCOMPARE(other.exitCode(), 0);
    QCOMPARE(record.opens(), 202);
    QVERIFY(record.isComplete());
    QCOMPARE(record.events().first().kind, PortOpenRecord::EventKind::Opened);

    m_emulator->stop();
    // Stopping closes the emulator's side without adding an open, and the record stays readable.
    QCOMPARE(record.opens(), 202);
    QCOMPARE(record.holders(), 0);
}

QTEST_GUILESS_MAIN(TestModuleEmulator)
#include "tst_moduleemulator.moc"
