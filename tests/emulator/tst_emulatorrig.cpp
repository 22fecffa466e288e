/*
 * Exercises a rig of numbered slots, in which each plugged module emulator is reached through a
 * symbolic link named after a prefix and the slot. The tests plug and unplug units, talk to them
 * over those links as a host would and compare raw reply bytes with the rig's own records. Serial
 * numbers run across the whole rig while unit numbers run per slot, so the expected replies depend
 * on the order of the plug calls. The table-driven test at the end needs no rig: it checks how
 * fault option text is parsed.
 */
#include "EmulatorRig.h"
#include "FaultOption.h"
#include "ModuleEmulator.h"
#include "SerialHost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using Fault = ModuleEmulator::Fault;
using FaultKind = ModuleEmulator::FaultKind;
using Mode = ModuleEmulator::Mode;

// Registers the enums with Qt's type system, through which QTest stores and fetches the typed
// columns of a data table.
Q_DECLARE_METATYPE(ModuleEmulator::FaultKind)
Q_DECLARE_METATYPE(ModuleEmulator::Mode)

namespace {
// fromHex skips characters that are not hex digits, so the spaces in the literals only group the
// fields.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QByteArray configExchange(const QString& port, const QByteArray& request, int count)
{
    return SerialHost::exchange(port, SerialHost::configurationBaud, request, count);
}

// Words 3 and 4 as command 3 returns them: index, value, index, value.
QByteArray radioIdReply(int slot, int serial)
{
    // Code 3, then 0x10 = 16 payload bytes: two pairs of two 4-byte words. With the header that
    // makes the 18 bytes the callers ask for.
    QByteArray reply = hex("0310");
    for (const quint32 word : { 3u, EmulatorRig::radioIdHigh(slot), 4u, EmulatorRig::radioIdLow(serial) }) {
        // Least significant byte first: the index 3 goes out as 03 00 00 00.
        for (int k = 0; k < 4; ++k)
            reply.append(char((word >> (8 * k)) & 0xFF));
    }
    return reply;
}

// Code 3 with 8 payload bytes: the first index, 3, and the number of values, 2.
const QByteArray readRadioId = hex("0308 03000000 02000000");
// Code 8 and 8 payload bytes, 10 bytes in all, as a unit answers before its firmware version has
// been changed.
const QByteArray oldVersion = hex("0808 0300 02 01 DEC0175A");

// The process's notification instances: a user may have only so many, so units share one.
int notificationInstances()
{
    int count = 0;
    // QDir::System is needed to list descriptors whose link leads to no real file, as those of
    // inotify do. The target comes back as an absolute path, so only its end is compared.
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        count += fd.symLinkTarget().endsWith(QLatin1String("inotify")) ? 1 : 0;
    return count;
}

bool exists(const QString& path)
{
    // QFileInfo::exists follows a link and says no when the target is gone; the second test
    // catches such a dangling link.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}
} // namespace

class TestEmulatorRig : public QObject {
    Q_OBJECT

private slots:
    void init();
    void eachPlugIsANewUnit();
    void unplugRemovesLinkAndHangsUpHost();
    void opensAreRecordedPerSlot();
    void refusesSlotsItHasNot();
    void setupScriptsEachUnit();
    void faultOptions_data();
    void faultOptions();

private:
    // Holds the links of one test; assigning a new directory deletes the previous one with
    // whatever is left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString prefix() const { return m_dir->filePath(QStringLiteral("slot")); }
};

// QTest calls this before each test function and each data row, so links from one run cannot meet
// those of the next.
void TestEmulatorRig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A new plug is a new unit: its own radio identifier, the old firmware again, behind the same link.
void TestEmulatorRig::eachPlugIsANewUnit()
{
    EmulatorRig rig(2, prefix());
    QVERIFY(!exists(rig.linkPath(1)));
    QString error;
    QVERIFY2(rig.plug(1, &error), qPrintable(error));
    QVERIFY2(rig.plug(2, &error), qPrintable(error));
    QCOMPARE(rig.linkPath(2), prefix() + QStringLiteral("2"));
    QCOMPARE(QFile::symLinkTarget(rig.linkPath(1)), rig.portName(1));
    // The second argument is the serial: slot 1 was plugged first in the rig and slot 2 second.
    QCOMPARE(configExchange(rig.linkPath(1), readRadioId, 18), radioIdReply(1, 1));
    QCOMPARE(configExchange(rig.linkPath(2), readRadioId, 18), radioIdReply(2, 2));
    QCOMPARE(configExchange(rig.linkPath(1), hex("0800"), 10), oldVersion);

    // The unit is updated and reconfigured; the next one in the slot knows nothing of it.
    rig.unit(1)->setFirmwareVersion(0, 3, 1, EmulatorRig::updatedBuild);
    // Command 1 carries the value before the index: 0x1E = 30 goes to index 1. The reply 0600
    // accepts it, with no payload.
    QCOMPARE(configExchange(rig.linkPath(1), hex("0108 1E000000 01000000"), 2), hex("0600"));
    QVERIFY(rig.unplug(1));
    QVERIFY(rig.plug(1));
    // Counts the units the slot has had, not the one it holds now.
    QCOMPARE(rig.unitsPlugged(1), 2);
    // Third plug of the rig, hence serial 3, although it is only the second unit of slot 1.
    QCOMPARE(configExchange(rig.linkPath(1), readRadioId, 18), radioIdReply(1, 3));
    QCOMPARE(configExchange(rig.linkPath(1), hex("0800"), 10), oldVersion);
    // Index 1 reads 0x14 = 20 again; the 30 stored before went with the unit that was pulled.
    QCOMPARE(configExchange(rig.linkPath(1), hex("0204 01000000"), 10), hex("0208 01000000 14000000"));
}

// Pulled: the link and the device node are gone at once, and a host holding the port sees the line
// die instead of waiting on it.
void TestEmulatorRig::unplugRemovesLinkAndHangsUpHost()
{
    EmulatorRig rig(1, prefix());
    QVERIFY(rig.plug(1));
    // Taken before the unplug, because portName is empty for an empty slot.
    const QString port = rig.portName(1);
    SerialHost host(rig.linkPath(1), SerialHost::configurationBaud);
    QVERIFY(host.open(0));
    QVERIFY(rig.unplug(1));
    QVERIFY(!rig.isPlugged(1));
    QVERIFY(!exists(rig.linkPath(1)));
    // The node has to go even though the host still has it open.
    QVERIFY(!QFileInfo::exists(port));
    QCOMPARE(rig.portName(1), QString());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!host.port().waitForReadyRead(3000));
    // Well below the 3000 ms asked for, so a wait that merely ran its course fails here.
    QVERIFY(clock.elapsed() < 2500);
    // Hung up as a pulled USB device's line is: the read ends instead of timing out.
    QVERIFY2(host.port().error() != QSerialPort::NoError && host.port().error() != QSerialPort::TimeoutError,
        qPrintable(host.port().errorString()));
    host.close();
    SerialHost again(rig.linkPath(1), SerialHost::configurationBaud);
    // The link is gone, so a new open has nothing to lead to.
    QVERIFY(!again.open(0));
    QVERIFY(!rig.unplug(1));
}

// Each slot's record holds the opens of every unit it has had, and only those: the rig's own
// work on the lines opens nothing.
void TestEmulatorRig::opensAreRecordedPerSlot()
{
    EmulatorRig rig(3, prefix());
    for (int slot = 1; slot <= 3; ++slot)
        QVERIFY(rig.plug(slot));
    QCOMPARE(configExchange(rig.linkPath(1), hex("0800"), 10), oldVersion);
    // A bare open and close with no byte exchanged has to count too. O_NOCTTY keeps the line from
    // becoming the process's controlling terminal, and O_NONBLOCK keeps the open from waiting.
    const int fd = ::open(rig.portName(2).toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    ::close(fd);
    QCOMPARE(rig.openCount(1), 1);
    QCOMPARE(rig.openCount(2), 1);
    QVERIFY(rig.unplug(1));
    QVERIFY(rig.plug(1));
    QCOMPARE(configExchange(rig.linkPath(1), hex("0800"), 10), oldVersion);
    // The slot's total spans both of its units, one open each.
    QCOMPARE(rig.openCount(1), 2);
    // The list is longer than the count, 4 entries for 2 opens, so its size must not be taken for
    // the number of opens.
    QCOMPARE(rig.opens(1).size(), 4);
    // The unit's own record begins with the unit: 1 here, where the slot has 2.
    QCOMPARE(rig.unit(1)->openRecord().opens(), 1);
    // Slot 3 was plugged but never opened by a host, so anything above 0 would come from the rig
    // itself.
    QCOMPARE(rig.openCount(3), 0);
    QCOMPARE(rig.openCount(2), 1);
    // Three slots and four units so far, yet a single inotify instance.
    QCOMPARE(notificationInstances(), 1);
}

void TestEmulatorRig::refusesSlotsItHasNot()
{
    EmulatorRig rig(2, prefix());
    QString error;
    // Slots count from 1, so both 0 and 3 lie outside a rig of two.
    QVERIFY(!rig.plug(3, &error));
    QCOMPARE(error, QStringLiteral("there is no slot 3 (1 to 2)"));
    QVERIFY(!rig.plug(0, &error));
    QCOMPARE(error, QStringLiteral("there is no slot 0 (1 to 2)"));
    QVERIFY(rig.plug(2));
    QVERIFY(!rig.plug(2, &error));
    QCOMPARE(error, QStringLiteral("slot 2 holds a unit already"));
    QVERIFY(!rig.unplug(1));
    QVERIFY(!rig.unplug(3));
    // Queries about an empty slot or one that does not exist give null or 0 instead of failing.
    QCOMPARE(rig.unit(1), nullptr);
    QCOMPARE(rig.openCount(5), 0);

    // A link a killed rig left behind does not block the slot.
    QVERIFY(QFile::link(QStringLiteral("/dev/pts/nonexistent"), rig.linkPath(1)));
    // The dangling link still occupies the name, so plug has to replace it; the next check shows
    // where it points now.
    QVERIFY2(rig.plug(1, &error), qPrintable(error));
    QCOMPARE(QFile::symLinkTarget(rig.linkPath(1)), rig.portName(1));
}

// The setup sees each unit before it is plugged, with its slot and its number in the slot; a
// fault scripted for the second unit of slot 1 meets that unit only.
void TestEmulatorRig::setupScriptsEachUnit()
{
    EmulatorRig rig(2, prefix());
    QStringList seen;
    FaultOption lost;
    QString error;
    QVERIFY(FaultOption::parse(QStringLiteral("kind=no-reply,command=8,slot=1,unit=2"), lost, error));
    // The lambda refers to seen and lost by reference, so both have to be alive at every plug
    // below.
    rig.setUnitSetup([&](int slot, int unit, ModuleEmulator& module) {
        seen << QStringLiteral("%1.%2").arg(slot).arg(unit);
        // No port name exists yet at this point. A failing QVERIFY returns from the lambda only,
        // though QTest still records the failure.
        QVERIFY(module.portName().isEmpty());
        if (lost.appliesTo(slot, unit))
            module.addFault(lost.fault);
    });
    QVERIFY(rig.plug(1));
    QVERIFY(rig.plug(2));
    QCOMPARE(configExchange(rig.linkPath(1), hex("0800"), 10), oldVersion);
    QVERIFY(rig.unplug(1));
    QVERIFY(rig.plug(1));
    // Second unit of slot 1: its first version request is lost, so the exchange runs into its
    // timeout and returns nothing.
    QCOMPARE(configExchange(rig.linkPath(1), hex("0800"), 10), QByteArray());
    // Without an occurrence in the text the fault hits the first request only, so the same unit
    // answers the second.
    QCOMPARE(configExchange(rig.linkPath(1), hex("0800"), 10), oldVersion);
    QCOMPARE(configExchange(rig.linkPath(2), hex("0800"), 10), oldVersion);
    // Unit numbers start again in each slot: the third plug is unit 2 of slot 1.
    QCOMPARE(seen, QStringList({ "1.1", "2.1", "1.2" }));
}

// A row holds the text, the fields expected from it and the expected error. Where an error is
// given the fields are not compared, because the test returns before reaching them.
void TestEmulatorRig::faultOptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<FaultKind>("kind");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("error");
    // Shows what absent keys leave behind: configuration mode, occurrence 1, value 0, no payload,
    // slot and unit 0.
    QTest::newRow("least") << "kind=no-reply,command=8" << FaultKind::NoReply << Mode::Configuration << 8 << 1 << 0
                           << QByteArray() << 0 << 0 << "";
    // Numbers may be given in hex: 0x57 is command 87.
    QTest::newRow("every key") << "kind=close-line,mode=bootloader,command=0x57,occurrence=100,value=3,slot=2,unit=1"
                               << FaultKind::CloseLine << Mode::Bootloader << 0x57 << 100 << 3 << QByteArray() << 2 << 1
                               << "";
    // The word "every" is stored as occurrence 0.
    QTest::newRow("every one") << "kind=delay,command=2,occurrence=every,value=250" << FaultKind::Delay
                               << Mode::Configuration << 2 << 0 << 250 << QByteArray() << 0 << 0 << "";
    QTest::newRow("payload") << "kind=replace-payload,command=0x08,payload=0102A0ff" << FaultKind::ReplacePayload
                             << Mode::Configuration << 8 << 1 << 0 << hex("0102A0FF") << 0 << 0 << "";
    QTest::newRow("renumber") << "kind=renumber,command=3,occurrence=2,payload=01020102" << FaultKind::Renumber
                              << Mode::Configuration << 3 << 2 << 0 << hex("01020102") << 0 << 0 << "";
    QTest::newRow("no command") << "kind=truncate,value=1" << FaultKind::NoReply << Mode::Configuration << 0 << 1 << 0
                                << QByteArray() << 0 << 0
                                << "--fault \"kind=truncate,value=1\" needs a kind and a command";
    QTest::newRow("unknown kind") << "kind=melt,command=8" << FaultKind::NoReply << Mode::Configuration << 0 << 1 << 0
                                  << QByteArray() << 0 << 0
                                  << "--fault: unknown kind \"melt\" (no-reply, reply-code, truncate, split-reply, "
                                     "extra-bytes, bad-start-marker, bad-end-marker, delay, close-line, "
                                     "replace-payload, jam-line, renumber)";
    QTest::newRow("unknown key") << "kind=delay,command=8,colour=red" << FaultKind::NoReply << Mode::Configuration << 0
                                 << 1 << 0 << QByteArray() << 0 << 0
                                 << "--fault: unknown key \"colour\" (kind, command, mode, occurrence, value, "
                                    "payload, slot, unit)";
    // One above the largest value a byte can hold.
    QTest::newRow("command too big") << "kind=delay,command=256" << FaultKind::NoReply << Mode::Configuration << 0 << 1
                                     << 0 << QByteArray() << 0 << 0
                                     << "--fault: command=256 is not a value command takes";
    // Three hex digits do not make whole bytes.
    QTest::newRow("odd payload") << "kind=replace-payload,command=8,payload=123" << FaultKind::NoReply
                                 << Mode::Configuration << 0 << 1 << 0 << QByteArray() << 0 << 0
                                 << "--fault: payload=123 is not a value payload takes";
    // 0 is what the field holds when the key is absent, so the text may not ask for it.
    QTest::newRow("slot 0") << "kind=delay,command=8,slot=0" << FaultKind::NoReply << Mode::Configuration << 0 << 1 << 0
                            << QByteArray() << 0 << 0 << "--fault: slot=0 is not a value slot takes";
    QTest::newRow("bad mode") << "kind=delay,command=8,mode=boot" << FaultKind::NoReply << Mode::Configuration << 0 << 1
                              << 0 << QByteArray() << 0 << 0 << "--fault: mode=boot is not a value mode takes";
    // A key without an equals sign is reported as one with an empty value.
    QTest::newRow("no value") << "kind=delay,command=8,value" << FaultKind::NoReply << Mode::Configuration << 0 << 1
                              << 0 << QByteArray() << 0 << 0 << "--fault: value= is not a value value takes";
}

void TestEmulatorRig::faultOptions()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    FaultOption option;
    QString message;
    const bool parsed = FaultOption::parse(text, option, message);
    // Compared before the result, so that a failing row shows the message itself.
    QCOMPARE(message, error);
    QCOMPARE(parsed, error.isEmpty());
    if (!parsed)
        return;
    QTEST(option.fault.kind, "kind");
    QTEST(option.fault.mode, "mode");
    // The column is an int, and QTEST compares values of the same type, hence the cast.
    QTEST(int(option.fault.command), "command");
    QTEST(option.fault.occurrence, "occurrence");
    QTEST(option.fault.value, "value");
    QTEST(option.fault.payload, "payload");
    QTEST(option.slot, "slot");
    QTEST(option.unit, "unit");
}

QTEST_GUILESS_MAIN(TestEmulatorRig)
#include "tst_emulatorrig.moc"
