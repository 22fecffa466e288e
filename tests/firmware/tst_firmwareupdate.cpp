/*
 * Runs the update worker against an emulated module on a serial port and checks how the update
 * ends and what crosses the line. A fresh emulator is made before a test function or data row and
 * dropped after it, while the temporary directory with the firmware files and the key settings
 * lasts for the whole run. The usual path is to script faults on the emulator, write an encrypted
 * image with prepareFile(), run the worker to its end with runUpdate(), then compare the recorded
 * signals with the emulator's transcript. Tests that change a stored key put it back before their
 * checks, because later tests read the same settings.
 */
#include "FirmwareFileCheck.h"
#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "TALU_Updater_Worker.h"
#include "TestPlatform.h"

#include "Crc.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <utility>

using Fault = ModuleEmulator::Fault;
using FaultKind = ModuleEmulator::FaultKind;
using Mode = ModuleEmulator::Mode;

namespace {
// Keys are text of 32 hex digits, in either case: euKey has its letters in lower case, the others
// in upper case.
const QByteArray naKey = "2B7E151628AED2A6ABF7158809CF4F3C";
const QByteArray euKey = "000102030405060708090a0b0c0d0e0f";
const QByteArray otherKey = "FFEEDDCCBBAA99887766554433221100";

Fault fault(FaultKind kind, quint8 command, int occurrence = 1, int value = 0, const QByteArray& payload = {})
{
    // Faults are tied to bootloader mode, the mode init() puts the emulator in.
    return { kind, command, occurrence, value, payload, Mode::Bootloader };
}

// One module set-up and one firmware file, and how the update must end.
struct Scenario {
    QList<Fault> faults;
    quint32 hardwareId = ModuleEmulator::hardwareIdNA;
    QByteArray moduleKey = naKey;
    QString filePath = QStringLiteral("fw.enc"); // relative to the test's directory
    int imageLength = 8; // -1: no file, -2: a directory in its place
    QByteArray fileKey = naKey;
    bool noSuchPort = false;
    bool outputSuspended = false; // nothing the host writes leaves its side of the line
    // Replaces only the NA entry in the settings; the EU key stays as initTestCase() stored it.
    QByteArray hostKey = naKey; // what the installation holds for the NA variant; empty: nothing
    enum PortUse {
        direct,
        held,
        heldThroughLink,
        throughLink
    } portUse
        = direct; // held: another descriptor has the lock
};

// Everything the worker emitted, in order, and whether the port was still open
// when the status code came.
struct Run {
    QList<int> progress;
    QStringList texts;
    QList<int> codes;
    // Set when progress or text follows a code. A second code shows as a second entry in codes
    // instead.
    bool signalAfterCode = false;
    bool portOpenAtCode = false;
    // Starts as true so that a run which never gives a code fails the check instead of passing
    // unseen.
    bool keyKeptAtCode = true; // a key still in the worker's memory when it gave its code
    qint64 elapsedMs = 0;
};

// Holds the slave side with output suspended, the way a stalled line refuses writes.
class SuspendedOutput {
public:
    // An empty path makes open() fail, so fd stays -1 and the object does nothing; statusCodes()
    // relies on this for rows without suspension.
    explicit SuspendedOutput(const QString& path)
        : fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        // Flow control belongs to the terminal, not to this descriptor, so the worker's own
        // descriptor on the same port is stopped as well.
        if (fd >= 0)
            ::tcflow(fd, TCOOFF);
    }
    ~SuspendedOutput()
    {
        // Output is resumed before the close; the terminal's state would otherwise outlast this
        // descriptor while others have the port open.
        if (fd >= 0) {
            ::tcflow(fd, TCOON);
            ::close(fd);
        }
    }
    bool isActive() const { return fd >= 0; }

private:
    int fd;
};

// Builds a frame as start marker 0xFF, code, payload length, payload, end marker 0xB1. The length
// is a single byte, so a payload must stay within 255 bytes. Example: code 0x0F without payload
// gives FF 0F 00 B1.
QByteArray message(quint8 code, const QByteArray& payload = {})
{
    return QByteArray(1, char(0xFF)) + char(code) + char(payload.size()) + payload + char(0xB1);
}

QByteArray word(quint32 value)
{
    // The buffer may start uninitialized because all four bytes are written next. Least
    // significant byte first: 0x08010000 becomes 00 00 01 08.
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Takes the plain image, not the encrypted file: the verify command is expected to carry the CRC
// of the decoded firmware.
quint32 imageCrc(const QByteArray& image)
{
    return accumulate_crc32(
        0x04C11DB7, 0xFFFFFFFF, reinterpret_cast<const uint8_t*>(image.constData()), uint32_t(image.size()));
}
} // namespace

// Lets a Scenario travel through a QTest data column. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Scenario)

class TestFirmwareUpdate : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs once, init() and cleanup() around
    // each test function or data row, and a slot ending in _data supplies the rows for its
    // namesake.
    void initTestCase();
    void init();
    void cleanup();
    void statusCodes_data();
    void statusCodes();
    void workedExampleOnTheWire();
    void fourByteFile();
    void updateSendsTheFileAsJudged();
    void imageIsCheckedBeforeItsSize_data();
    void imageIsCheckedBeforeItsSize();
    void fileOfWrongLengthIsRefusedAfterFlashAddress();
    void missingTransferCompleteTimesOut();
    void moduleReceivesLargerFileUnchanged();
    void versionBytesAreUnsigned();
    void missingKeyEndsBeforeFlashAddress_data();
    void missingKeyEndsBeforeFlashAddress();
    void splitRepliesThroughoutALargeUpdate();

private:
    QString prepareFile(const Scenario& scenario, QByteArray* image = nullptr);
    Run runUpdate(const QString& portName, const QString& filePath, bool forceImage = false,
        std::shared_ptr<const FirmwareFileCheck> check = nullptr);
    bool moduleHoldsFile(const QString& filePath) const;

    QTemporaryDir dir;
    std::unique_ptr<ModuleEmulator> emulator;
};

void TestFirmwareUpdate::initTestCase()
{
    QVERIFY(dir.isValid());
    // Must come before the first QSettings object, since a changed path does not affect objects
    // that already exist. It keeps the tests away from the user's own stored keys.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    FirmwareKeyStore keys;
    QVERIFY(keys.setKey("TQN_Pro_NA", naKey));
    QVERIFY(keys.setKey("TQN_Pro_EU", euKey));
}

void TestFirmwareUpdate::init()
{
    // A new emulator means that faults, transcript and received image never carry over from one
    // row to the next.
    emulator = std::make_unique<ModuleEmulator>();
    QVERIFY2(emulator->start(), qPrintable(emulator->errorString()));
    emulator->setMode(Mode::Bootloader);
    // The expected texts with "V.1.2.3" rest on this version.
    emulator->setBootloaderVersion(1, 2, 3);
}

void TestFirmwareUpdate::cleanup()
{
    emulator.reset();
}

// Puts the scenario's file, directory or nothing at the path and returns the full path. The plain
// image goes to the caller on request, for a CRC or to encrypt it again under another key.
QString TestFirmwareUpdate::prepareFile(const Scenario& scenario, QByteArray* image)
{
    const QString path = dir.filePath(scenario.filePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Rows share the directory, and "fw.enc" is a file in one row and a directory in another.
    // remove() clears the file and rmdir() the empty directory, so the "no such file" row does not
    // find a leftover.
    QFile::remove(path);
    QDir().rmdir(path);
    // The markers -1 and -2 are raised to 0 here, as a pattern cannot have a negative length.
    const QByteArray plain = FirmwareTestImage::pattern(qMax(scenario.imageLength, 0));
    if (image)
        *image = plain;
    if (scenario.imageLength == -2)
        QDir().mkpath(path);
    else if (scenario.imageLength >= 0)
        FirmwareTestImage::writeFile(path, FirmwareTestImage::encrypt(plain, scenario.fileKey));
    return path;
}

// Runs update() in the calling thread and returns what was emitted meanwhile. The lambdas write to
// locals by reference, so the worker must be finished when update() returns; it is destroyed
// before the caller sees the result.
Run TestFirmwareUpdate::runUpdate(
    const QString& portName, const QString& filePath, bool forceImage, std::shared_ptr<const FirmwareFileCheck> check)
{
    Run run;
    TALU_Updater_Worker worker(portName, filePath);
    worker.forceImage = forceImage;
    worker.sharedFile = std::move(check);
    connect(&worker, &TALU_Updater_Worker::updateProgress, [&](int value) {
        run.signalAfterCode |= !run.codes.isEmpty();
        run.progress.append(value);
    });
    connect(&worker, &TALU_Updater_Worker::updateStatusText, [&](const QString& text) {
        run.signalAfterCode |= !run.codes.isEmpty();
        run.texts.append(text);
    });
    connect(&worker, &TALU_Updater_Worker::statusCode, [&](int code) {
        // Sampled inside the handler because the rule concerns the moment of the code; after
        // update() returns, a late close would go unnoticed. A lock still held counts as an open
        // port.
        run.portOpenAtCode = worker.serialPort.isOpen() || worker.portLock.isHeld();
        run.keyKeptAtCode = !worker.decryptionKey.isEmpty();
        // Keys can sit in the variant table as well as in decryptionKey; one that is not empty is
        // enough to fail the run.
        for (const HardwareVariant& variant : worker.hardwareVariants)
            run.keyKeptAtCode = run.keyKeptAtCode || !variant.key.isEmpty();
        run.codes.append(code);
    });
    // Started after the set-up, so only update() itself is timed.
    QElapsedTimer timer;
    timer.start();
    worker.update();
    run.elapsedMs = timer.elapsed();
    return run;
}

// The module received the file byte for byte, still encrypted.
bool TestFirmwareUpdate::moduleHoldsFile(const QString& filePath) const
{
    QFile file(filePath);
    // A file that cannot be opened gives false, not a match with an empty image.
    return file.open(QIODevice::ReadOnly) && emulator->receivedImage() == file.readAll();
}

// Each row is named after its expected code. The last status text is checked too, since it pins
// the stage at which the update stopped: code 5, for instance, can come from four different
// stages.
void TestFirmwareUpdate::statusCodes_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("lastText");

    const QString checking = QStringLiteral("Checking hardware type");
    const QString version = QStringLiteral("Bootloader version: V.1.2.3 (TQN_Pro_NA)");
    const QString reading = QStringLiteral("Reading firmware file");
    const QString settingUp = QStringLiteral("Setting up firmware transfer");
    const QString sending = QStringLiteral("Sending file to TQN Pro");
    const QString verifying = QStringLiteral("Verifying load");
    const QByteArray naId = word(ModuleEmulator::hardwareIdNA);
    // Reset before each new row so that a fault or path does not leak into the next. The first row
    // uses the plain defaults: NA hardware, matching keys, 8 bytes.
    Scenario s;

    QTest::newRow("0: CRC match") << s << 0 << verifying;
    s = {};
    s.filePath = "fw.ENC";
    QTest::newRow("0: suffix in capitals") << s << 0 << verifying;
    s = {};
    // Only the base name may speak for a variant; a folder named after the other one must not stop
    // the update.
    s.filePath = "TQN_Pro_EU/firmware.enc";
    QTest::newRow("0: other variant's name in a folder") << s << 0 << verifying;
    s = {};
    s.filePath = "TQN_Pro_NA_fw.enc";
    QTest::newRow("0: own variant's name in the base name") << s << 0 << verifying;
    s = {};
    s.hardwareId = ModuleEmulator::hardwareIdEU;
    s.moduleKey = euKey;
    s.fileKey = euKey;
    s.filePath = "TQN_Pro_NA/TQN_Pro_EU.enc";
    QTest::newRow("0: EU variant") << s << 0 << verifying;
    s = {};
    // The ID is read from the first four bytes and a fifth is ignored. The row with three bytes
    // below ends with 2, as no ID can be formed.
    s.faults = { fault(FaultKind::ReplacePayload, 0x0F, 1, 0, naId + '\x77') };
    QTest::newRow("0: hardware reply of 5 bytes") << s << 0 << verifying;
    s = {};

    s = {};
    s.noSuchPort = true;
    QTest::newRow("1: port cannot be opened") << s << 1 << "Opening Serial Port";
    s = {};
    s.portUse = Scenario::held;
    QTest::newRow("1: port held by another program") << s << 1 << "Opening Serial Port";
    s = {};
    // The lock is taken through the real path and the update goes through a symbolic link, so the
    // conflict must be seen whatever name the port is opened by. The row with throughLink shows
    // that a link alone does no harm.
    s.portUse = Scenario::heldThroughLink;
    QTest::newRow("1: port held, update through a link") << s << 1 << "Opening Serial Port";

    s = {};
    s.faults = { fault(FaultKind::NoReply, 0x0F) };
    QTest::newRow("2: no hardware type reply") << s << 2 << checking;
    s = {};
    s.faults = { fault(FaultKind::BadStartMarker, 0x0F) };
    QTest::newRow("2: hardware reply with a bad start marker") << s << 2 << checking;
    s = {};
    s.faults = { fault(FaultKind::ReplacePayload, 0x0F, 1, 0, naId.left(3)) };
    QTest::newRow("2: hardware reply of 3 bytes") << s << 2 << checking;
    s = {};
    s.faults = { fault(FaultKind::CloseLine, 0x0F) };
    QTest::newRow("2: line lost at the hardware request") << s << 2 << checking;
    s = {};
    // The value is the gap in milliseconds: 300 is within the worker's waiting time and the update
    // succeeds, while the 2100 used in the next row exceeds it.
    s.faults = { fault(FaultKind::SplitReply, 0x15, 1, 300) };
    QTest::newRow("0: version reply in two pieces, 300 ms apart") << s << 0 << verifying;
    s = {};
    s.faults = { fault(FaultKind::SplitReply, 0x0F, 1, 2100) };
    QTest::newRow("2: hardware reply's rest after the time-out") << s << 2 << checking;
    s = {};
    s.portUse = Scenario::throughLink;
    QTest::newRow("0: port reached through a link") << s << 0 << verifying;
    s = {};
    s.faults = { fault(FaultKind::ReplacePayload, 0x15, 1, 0, "\x03\x02") };
    QTest::newRow("2: version reply of 2 bytes") << s << 2 << checking;
    s = {};
    s.faults = { fault(FaultKind::BadEndMarker, 0x15) };
    QTest::newRow("2: version reply with a bad end marker") << s << 2 << checking;

    // Both end with 3, but at different stages: a missing file is noticed before the port is
    // opened, a directory only when the file is read.
    for (const int missing : { -1, -2 }) {
        s = {};
        s.imageLength = missing;
        QTest::newRow(missing == -1 ? "3: no such file" : "3: a directory")
            << s << 3 << (missing == -1 ? QString("Beginning TQN Pro Firmware update") : reading);
    }
    s = {};
    // The file exists here; its last suffix is what gets it refused, before the port is opened.
    s.filePath = "fw.enc.bak";
    QTest::newRow("3: suffix after enc") << s << 3 << "Beginning TQN Pro Firmware update";
    s = {};
    s.imageLength = 0;
    QTest::newRow("3: empty file") << s << 3 << reading;
    s = {};
    // 1001 is 4 * 250 + 1. Data goes out in words of 4 bytes, so the odd byte could not be sent.
    s.imageLength = 1001;
    QTest::newRow("3: length not a multiple of 4") << s << 3 << reading;
    s = {};
    s.hostKey.clear();
    QTest::newRow("3: no key installed for the variant") << s << 3 << "No firmware key for TQN_Pro_NA";
    s = {};
    // Leaves 31 hex digits, which must be reported as malformed, not as missing.
    s.hostKey.chop(1);
    QTest::newRow("3: malformed key installed for the variant")
        << s << 3 << "The stored firmware key for TQN_Pro_NA is malformed.";
    s = {};
    // Works from the back (28, 24, ... 4) so that an inserted space does not shift the positions
    // still to come. The result is eight groups with seven spaces between them.
    for (int digit = 28; digit > 0; digit -= 4)
        s.hostKey.insert(digit, ' ');
    QTest::newRow("0: key stored in groups of four digits") << s << 0 << verifying;

    s = {};
    s.outputSuspended = true;
    QTest::newRow("4: request cannot be written") << s << 4 << checking;

    s = {};
    // For the first two requests, silence or a damaged reply ends with 2, but a well-formed reply
    // with the wrong code ends with 5. From the flash address on, both kinds end with 5.
    s.faults = { fault(FaultKind::ReplyCode, 0x0F, 1, 0x14) };
    QTest::newRow("5: hardware reply with the version code") << s << 5 << checking;
    s = {};
    s.faults = { fault(FaultKind::ReplyCode, 0x15, 1, 0x0E) };
    QTest::newRow("5: version reply with another code") << s << 5 << checking;
    s = {};
    s.faults = { fault(FaultKind::NoReply, 0x42) };
    QTest::newRow("5: no flash address acknowledge") << s << 5 << version;
    s = {};
    s.faults = { fault(FaultKind::BadEndMarker, 0x42) };
    QTest::newRow("5: flash acknowledge with a bad end marker") << s << 5 << version;
    s = {};
    s.faults = { fault(FaultKind::ReplyCode, 0x56, 1, 0x41) };
    QTest::newRow("5: image size answered with another code") << s << 5 << settingUp;
    s = {};
    // The default file of 8 bytes goes out as two data messages, so occurrence 2 is the last one.
    s.faults = { fault(FaultKind::Truncate, 0x57, 2, 3) };
    QTest::newRow("5: second data acknowledge cut short") << s << 5 << sending;
    s = {};
    s.faults = { fault(FaultKind::CloseLine, 0x57, 2) };
    QTest::newRow("5: line lost during the transfer") << s << 5 << sending;
    s = {};
    // The module sends transfer complete by itself, without a request from the host, so this fault
    // is keyed by the code of the message and not by a command.
    s.faults = { fault(FaultKind::ReplyCode, ModuleEmulator::transferCompleteCode, 1, 0x53) };
    QTest::newRow("5: transfer complete with another code") << s << 5 << sending;
    s = {};
    s.faults = { fault(FaultKind::ExtraBytes, 0x57, 2, 3) };
    QTest::newRow("5: stray bytes after the last data acknowledge") << s << 5 << sending;
    s = {};
    s.faults = { fault(FaultKind::ReplyCode, 0x48, 1, 0x53) };
    QTest::newRow("5: verify answered with another code") << s << 5 << verifying;
    s = {};
    s.faults = { fault(FaultKind::BadStartMarker, 0x48) };
    QTest::newRow("5: verify answer with a bad start marker") << s << 5 << verifying;

    s = {};
    s.hardwareId = 0x12345678;
    QTest::newRow("6: unknown hardware") << s << 6 << checking;

    s = {};
    // The folder carries the right name and the base name the wrong one; the base name decides.
    s.filePath = "TQN_Pro_NA/fw_TQN_Pro_EU.enc";
    QTest::newRow("7: other variant's name in the base name") << s << 7 << checking;
    s = {};
    // Naming the module's own variant does not help when the other one is named as well.
    s.filePath = "TQN_Pro_NA-and-TQN_Pro_EU.enc";
    QTest::newRow("7: both names in the base name") << s << 7 << checking;
    s = {};
    s.hardwareId = ModuleEmulator::hardwareIdEU;
    s.filePath = "C:\\images\\TQN_Pro_NA.enc";
    QTest::newRow("7: backslash path, NA file on EU hardware") << s << 7 << checking;

    s = {};
    // Host and file agree on the key, so the file passes the host's check. The module decodes it
    // to something else, and the mismatch appears only when the CRCs are compared.
    s.moduleKey = otherKey;
    QTest::newRow("8: module holds another key") << s << 8 << verifying;
}

void TestFirmwareUpdate::statusCodes()
{
    QFETCH(Scenario, scenario);
    QFETCH(int, code);
    QFETCH(QString, lastText);
    emulator->setHardwareId(scenario.hardwareId);
    emulator->setVariantKey(scenario.moduleKey);
    for (const Fault& f : qAsConst(scenario.faults))
        emulator->addFault(f);
    const QString file = prepareFile(scenario);
    QString port = scenario.noSuchPort ? dir.filePath("no-such-port") : emulator->portName();
    SuspendedOutput suspended(scenario.outputSuspended ? port : QString());
    // Confirms both cases: suspension took hold where it was asked for, and nothing was opened
    // where it was not.
    QCOMPARE(suspended.isActive(), scenario.outputSuspended);
    if (!TQN_POSIX && (scenario.portUse == Scenario::held || scenario.portUse == Scenario::heldThroughLink))
        QSKIP("the Qt-only build takes no lock of its own beyond Qt's");
    const int holder = scenario.portUse == Scenario::held || scenario.portUse == Scenario::heldThroughLink
        ? ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)
        : -1;
    // A flock() lock belongs to the open file description, so this one shuts the worker out
    // although both run in the same process.
    if (holder >= 0)
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    if (scenario.portUse == Scenario::heldThroughLink || scenario.portUse == Scenario::throughLink) {
        const QString link = dir.filePath("module-link");
        // A link left by an earlier row would make QFile::link() fail, and it would point to a
        // port that is gone.
        QFile::remove(link);
        QVERIFY(QFile::link(port, link));
        port = link;
    }

    QSettings settings("tqn", "tqn-configurator");
    // Written as a raw value, so that empty, shortened or spaced keys reach the settings exactly
    // as the row gives them.
    settings.setValue("FirmwareKeys/TQN_Pro_NA", QString::fromLatin1(scenario.hostKey));
    settings.sync();
    const Run run = runUpdate(port, file);
    // The key is restored and the holder closed before the first check below, because a failing
    // QCOMPARE returns at once and would leave both behind for the next row.
    settings.setValue("FirmwareKeys/TQN_Pro_NA", QString::fromLatin1(naKey));
    settings.sync();
    if (holder >= 0)
        ::close(holder);

    // Compares the whole list, so a second code fails just as a missing one does.
    QCOMPARE(run.codes, QList<int>({ code }));
    QVERIFY2(!run.keyKeptAtCode, "the update ended with a key still in memory");
    QVERIFY(!run.signalAfterCode);
    QVERIFY2(!run.portOpenAtCode, "the port must be closed before the status code");
    QVERIFY(!run.texts.isEmpty());
    QCOMPARE(run.texts.last(), lastText);
    QCOMPARE(run.progress.first(), 0);
    QVERIFY(run.elapsedMs < 3000); // one time-out at the most
    // 52 agrees with 5 + 95 * i / n, rounded down, for word i of n counted from 0: the second of
    // two words gives 5 + 47.5.
    if (code == 0)
        QCOMPARE(run.progress.last(), 52);
}

void TestFirmwareUpdate::workedExampleOnTheWire()
{
    QByteArray image;
    const QString file = prepareFile(Scenario(), &image);
    emulator->setVariantKey(naKey);
    const Run run = runUpdate(emulator->portName(), file);
    QCOMPARE(run.codes, QList<int>({ 0 }));
    QCOMPARE(run.progress, QList<int>({ 0, 5, 52 }));
    QCOMPARE(run.texts,
        QStringList({ "Beginning TQN Pro Firmware update", "Opening Serial Port", "Checking hardware type",
            "Bootloader version: V.1.2.3 (TQN_Pro_NA)", "Reading firmware file", "Setting up firmware transfer",
            "Sending file to TQN Pro", "Verifying load" }));

    QFile encrypted(file);
    QVERIFY(encrypted.open(QIODevice::ReadOnly));
    const QByteArray d = encrypted.readAll();
    // The full exchange for 8 bytes: hardware type, version, flash address 0x08010000, size 8, two
    // data words and the CRC. Numbers go least significant byte first. The data words are the
    // encrypted bytes, while the CRC covers the plain image.
    const QList<QByteArray> expected { QByteArray::fromHex("FF0F00B1"), QByteArray::fromHex("FF1500B1"),
        QByteArray::fromHex("FF420400000108B1"), QByteArray::fromHex("FF560408000000B1"), message(0x57, d.left(4)),
        message(0x57, d.mid(4, 4)), message(0x48, word(imageCrc(image))) };
    QList<QByteArray> sent;
    for (const ModuleEmulator::Frame& frame : emulator->transcript())
        sent.append(frame.bytes);
    QCOMPARE(sent, expected);
    QCOMPARE(emulator->receivedImage(), d);
    QCOMPARE(emulator->flashAddress(), 0x08010000u);
    QCOMPARE(emulator->announcedImageSize(), 8u);
}

// Too short for a vector table, so sent only when forced.
void TestFirmwareUpdate::fourByteFile()
{
    Scenario s;
    s.imageLength = 4;
    emulator->setVariantKey(naKey);
    const Run run = runUpdate(emulator->portName(), prepareFile(s), true);
    QCOMPARE(run.codes, QList<int>({ 0 }));
    // There is a single word, so progress stays at its starting value of 5.
    QCOMPARE(run.progress, QList<int>({ 0, 5 }));
}

// The file is judged once: the update sends the bytes that were checked, even when another
// file of the same size has taken its place since.
void TestFirmwareUpdate::updateSendsTheFileAsJudged()
{
    Scenario s;
    s.imageLength = 256;
    emulator->setVariantKey(naKey);
    QByteArray image;
    const QString path = prepareFile(s, &image);
    // The check is made while the file is still under naKey; it is overwritten only afterwards.
    const auto check = std::make_shared<const FirmwareFileCheck>(path);
    QVERIFY(check->ready());
    FirmwareTestImage::writeFile(path, FirmwareTestImage::encrypt(image, euKey));
    const Run run = runUpdate(emulator->portName(), path, false, check);
    QCOMPARE(run.codes, QList<int>({ 0 }));
    // Reading the path again would deliver the bytes under euKey. The comparison relies on
    // encrypt() giving the same bytes for the same image and key.
    QCOMPARE(emulator->receivedImage(), FirmwareTestImage::encrypt(image, naKey));
}

// Host and module decode a file under another key alike, so its CRC matches: the module
// would be left with firmware that cannot start.
void TestFirmwareUpdate::imageIsCheckedBeforeItsSize_data()
{
    QTest::addColumn<int>("imageLength");
    QTest::addColumn<QByteArray>("fileKey");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason"); // the start of the last status text before the code
    const QString refused = "The file does not decode to a firmware image for TQN_Pro_NA: ";
    // Only the start of the reason is compared, as what follows "its " is not fixed by the row.
    // Forcing the same file gives 0, because host and module decode it to the same wrong bytes and
    // their CRCs agree.
    QTest::newRow("another key") << 256 << otherKey << false << 3 << refused + "its ";
    QTest::newRow("another key, forced") << 256 << otherKey << true << 0 << "Verifying load";
    QTest::newRow("four bytes") << 4 << naKey << false << 3
                                << refused
            + "it holds fewer than 8 bytes, too few for a stack pointer and a reset "
              "handler.";
    QTest::newRow("own key") << 256 << naKey << false << 0 << "Verifying load";
}

void TestFirmwareUpdate::imageIsCheckedBeforeItsSize()
{
    QFETCH(int, imageLength);
    QFETCH(QByteArray, fileKey);
    QFETCH(bool, force);
    QFETCH(int, code);
    QFETCH(QString, reason);
    Scenario s;
    s.imageLength = imageLength;
    s.fileKey = fileKey;
    emulator->setVariantKey(naKey);
    const Run run = runUpdate(emulator->portName(), prepareFile(s), force);
    QCOMPARE(run.codes, QList<int>({ code }));
    QVERIFY2(run.texts.last().startsWith(reason), qPrintable(run.texts.last()));
    // Byte 1 of a frame is its command code, after the start marker.
    QList<quint8> sent;
    for (const ModuleEmulator::Frame& frame : emulator->transcript())
        sent.append(quint8(frame.bytes.at(1)));
    // The image size (0x56) may go out only if the update is to succeed; a refused image must end
    // it before that. The three commands before it are the same in all rows.
    QCOMPARE(sent.contains(0x56), code == 0);
    QCOMPARE(sent.mid(0, 3), QList<quint8>({ 0x0F, 0x15, 0x42 }));
}

void TestFirmwareUpdate::fileOfWrongLengthIsRefusedAfterFlashAddress()
{
    Scenario s;
    s.imageLength = 1001;
    const Run run = runUpdate(emulator->portName(), prepareFile(s));
    QCOMPARE(run.codes, QList<int>({ 3 }));
    QCOMPARE(run.progress, QList<int>({ 0, 5 }));
    const QList<ModuleEmulator::Frame> frames = emulator->transcript();
    // Hardware type, version and flash address were sent, but neither size nor data.
    QCOMPARE(frames.size(), 3);
    QCOMPARE(quint8(frames.last().bytes.at(1)), quint8(0x42));
}

void TestFirmwareUpdate::missingTransferCompleteTimesOut()
{
    emulator->setVariantKey(naKey);
    emulator->addFault(fault(FaultKind::NoReply, ModuleEmulator::transferCompleteCode));
    const Run run = runUpdate(emulator->portName(), prepareFile(Scenario()));
    QCOMPARE(run.codes, QList<int>({ 5 }));
    QCOMPARE(run.progress, QList<int>({ 0, 5, 52 }));
    QCOMPARE(run.texts.last(), QString("Sending file to TQN Pro"));
    // The worker waits about two seconds; 1900 ms leaves some room for timer tolerance while still
    // proving that it did wait.
    QVERIFY2(run.elapsedMs >= 1900, qPrintable(QString::number(run.elapsedMs)));
    // The six are 0x0F, 0x15, 0x42, 0x56 and two 0x57.
    QCOMPARE(emulator->transcript().size(), 6); // no verify command
}

void TestFirmwareUpdate::moduleReceivesLargerFileUnchanged()
{
    Scenario s;
    s.imageLength = 4096;
    emulator->setVariantKey(naKey);
    const QString file = prepareFile(s);
    const Run run = runUpdate(emulator->portName(), file);
    QCOMPARE(run.codes, QList<int>({ 0 }));
    QVERIFY(moduleHoldsFile(file));
    // Each value once: 0, then 5 to 99.
    QCOMPARE(run.progress.size(), 1 + 95);
    // There are 1024 words but only 95 values from 5 to 99, so a value must be emitted only when
    // it changes. The search below looks for a neighbour that is not greater than the one before
    // it; finding none proves that progress rises strictly.
    QCOMPARE(run.progress.last(), 99);
    QVERIFY(
        std::adjacent_find(run.progress.begin(), run.progress.end(), std::greater_equal<int>()) == run.progress.end());
}

void TestFirmwareUpdate::versionBytesAreUnsigned()
{
    // As signed bytes, 200 and 255 would come out as -56 and -1.
    emulator->setBootloaderVersion(200, 0, 255);
    // The worker is used directly, not through runUpdate(), because its bootloaderVersion is read
    // after the run.
    TALU_Updater_Worker worker(emulator->portName(), dir.filePath("absent.enc"));
    QStringList texts;
    connect(&worker, &TALU_Updater_Worker::updateStatusText, [&](const QString& text) { texts.append(text); });
    // Leaving the flash address unanswered ends the update soon after the version is known, at the
    // price of one time-out.
    emulator->addFault(fault(FaultKind::NoReply, 0x42));
    Scenario s;
    worker.fileName = prepareFile(s);
    worker.update();
    QCOMPARE(worker.bootloaderVersion.major, quint16(200));
    QCOMPARE(worker.bootloaderVersion.minor, quint16(0));
    QCOMPARE(worker.bootloaderVersion.patch, quint16(255));
    QVERIFY(texts.contains("Bootloader version: V.200.0.255 (TQN_Pro_NA)"));
}

void TestFirmwareUpdate::missingKeyEndsBeforeFlashAddress_data()
{
    QTest::addColumn<quint32>("hardwareId");
    QTest::addColumn<QString>("variant");
    QTest::newRow("NA") << ModuleEmulator::hardwareIdNA << "TQN_Pro_NA";
    QTest::newRow("EU") << ModuleEmulator::hardwareIdEU << "TQN_Pro_EU";
}

void TestFirmwareUpdate::missingKeyEndsBeforeFlashAddress()
{
    QFETCH(quint32, hardwareId);
    QFETCH(QString, variant);
    emulator->setHardwareId(hardwareId);
    QSettings settings("tqn", "tqn-configurator");
    settings.remove("FirmwareKeys/" + variant);
    settings.sync();
    const Run run = runUpdate(emulator->portName(), prepareFile(Scenario()));
    // Both keys are put back whichever was removed, and before the checks, so that a failure here
    // does not spread to later tests.
    QVERIFY(FirmwareKeyStore().setKey("TQN_Pro_NA", naKey));
    QVERIFY(FirmwareKeyStore().setKey("TQN_Pro_EU", euKey));

    QCOMPARE(run.codes, QList<int>({ 3 }));
    QCOMPARE(run.progress, QList<int>({ 0 }));
    // Skips the opening texts up to "Checking hardware type"; the version is still reported before
    // the missing key is.
    QCOMPARE(run.texts.mid(3),
        QStringList({ "Bootloader version: V.1.2.3 (" + variant + ")", "No firmware key for " + variant }));
    QList<QByteArray> sent;
    for (const ModuleEmulator::Frame& frame : emulator->transcript())
        sent.append(frame.bytes);
    // Nothing that touches the flash may be sent without a key.
    QCOMPARE(sent, QList<QByteArray>({ QByteArray::fromHex("FF0F00B1"), QByteArray::fromHex("FF1500B1") }));
}

// A USB bridge splits a reply now and then; over a whole image that must not end the update.
void TestFirmwareUpdate::splitRepliesThroughoutALargeUpdate()
{
    Scenario s;
    s.imageLength = 64 * 1024;
    emulator->setVariantKey(naKey);
    for (const quint8 command :
        { quint8(0x0F), quint8(0x15), quint8(0x42), quint8(0x56), quint8(0x48), ModuleEmulator::transferCompleteCode })
        emulator->addFault(fault(FaultKind::SplitReply, command, 1, 20));
    const int words = s.imageLength / 4;
    int splits = 0;
    // 64 KiB are 16384 words, so the splits fall on data replies 300, 600, ... 16200, which makes
    // 54. A fault hits one occurrence only, so each split needs its own entry. The 10 ms gaps are
    // far shorter than the worker's waiting time.
    for (int occurrence = 300; occurrence <= words; occurrence += 300, ++splits)
        emulator->addFault(fault(FaultKind::SplitReply, 0x57, occurrence, 10));
    QCOMPARE(splits, words / 300);
    const QString file = prepareFile(s);
    const Run run = runUpdate(emulator->portName(), file);
    QCOMPARE(run.codes, QList<int>({ 0 }));
    QVERIFY(moduleHoldsFile(file));
}

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
