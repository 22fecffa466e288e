#include "EmulatorRig.h"
#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "Station.h"
#include "TestWaits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using FaultKind = ModuleEmulator::FaultKind;

// The station as the window drives it: in the thread that owns it, by its signals.
class TestStation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void slotGoesThroughItsStatesOncePerPlug();
    void silentPortNeverHoldsUpTheOwningThread();
    void profileForOtherFirmwareFailsTheUnit();
    void unitSilentAfterItsJobWaitsForItsRemoval_data();
    void unitSilentAfterItsJobWaitsForItsRemoval();
    void moduleThatDoesNotComeBackIsHandledOnce();
    void portBackDuringAProbeWaitsItsSettleTimeAgain();
    void countStopsTheJobsAtThatMany();
    void oneDeviceNamedTwiceIsRefused_data();
    void oneDeviceNamedTwiceIsRefused();

private:
    QString profileFile() const;
    QString firmwareFile() const;

    QTemporaryDir directory;
};

namespace {
const QByteArray naKey = "00112233445566778899aabbccddeeff";

struct Change {
    QString slot;
    SlotState state;
    QString step;
};

// Waits far shorter than the line's, for the behaviours that do not depend on their length.
StationLimits quickLimits()
{
    StationLimits limits;
    limits.pollMs = 20;
    limits.settleMs = 200;
    limits.probeIntervalMs = 100;
    limits.removalSilenceMs = 300;
    limits.restartLimitMs = 2000;
    limits.restartRetryMs = 100;
    limits.matchIntervalMs = 200;
    limits.bootloaderStartMs = 300; // the emulated module needs no time to start its bootloader
    return limits;
}

QString stepsText(const QList<Change>& changes)
{
    QStringList steps;
    for (const Change& change : changes)
        steps << QStringLiteral("%1 %2").arg(slotStateText(change.state), change.step);
    return steps.join(QStringLiteral(" | "));
}
} // namespace

void TestStation::initTestCase()
{
    QVERIFY(directory.isValid());
    // The updater's key store must never read the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.filePath(QStringLiteral("settings")));
    QVERIFY(FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), naKey));
}

QString TestStation::firmwareFile() const
{
    const QString path = directory.filePath(QStringLiteral("fw_TQN_Pro_NA.enc"));
    return FirmwareTestImage::writeEncryptedPattern(path, 256, naKey) ? path : QString();
}

QString TestStation::profileFile() const
{
    const QString path = directory.filePath(QStringLiteral("line.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"version": "V1.2.3 000000AB", "configVersion": 7, "parameters": {"powerLevel": 17,
            "uartBaudRate": 115200, "radioIdHigh": 1, "radioIdLow": 2}})");
    return path;
}

void TestStation::slotGoesThroughItsStatesOncePerPlug()
{
    ModuleEmulator module;
    QVERIFY2(module.start(), qPrintable(module.errorString()));
    module.setFirmwareVersion(3, 2, 1, 0xAB);
    const QString slot = directory.filePath(QStringLiteral("slot1"));
    QFile::remove(slot);

    Station::Options options;
    options.profileFile = profileFile();
    options.ports = QStringList { slot };
    options.limits = quickLimits();
    Station station(options);
    QList<Change> changes;
    QThread* owner = QThread::currentThread();
    bool otherThread = false;
    connect(&station, &Station::slotChanged, this, [&](const QString& name, SlotState state, const QString& step, int) {
        otherThread = otherThread || QThread::currentThread() != owner;
        changes.append({ name, state, step });
    });
    QSignalSpy units(&station, &Station::unitFinished);
    QSignalSpy finished(&station, &Station::finished);
    QString error;
    QVERIFY2(station.start(&error), qPrintable(error));
    QCOMPARE(station.slotNames(), QStringList { slot });

    QVERIFY(QFile::link(module.portName(), slot));
    QTRY_COMPARE_WITH_TIMEOUT(units.count(), 1, jobTimeoutMs);
    // Left plugged, answering: nothing more, for many times the silence that would take it for removed.
    QTest::qWait(6 * options.limits.removalSilenceMs);
    QCOMPARE(units.count(), 1);
    QVERIFY(QFile::remove(slot));
    QTRY_VERIFY(!changes.isEmpty() && changes.last().state == SlotState::Empty);

    QList<SlotState> states;
    for (const Change& change : qAsConst(changes)) {
        QCOMPARE(change.slot, slot);
        if (states.isEmpty() || states.last() != change.state)
            states.append(change.state);
    }
    QCOMPARE(states,
        QList<SlotState>({ SlotState::Empty, SlotState::Identifying, SlotState::Configuring, SlotState::Checking,
            SlotState::Done, SlotState::WaitingForRemoval, SlotState::Empty }));
    QVERIFY(!otherThread);
    const UnitRecord record = units.at(0).at(0).value<UnitRecord>();
    QCOMPARE(record.slot, slot);
    QCOMPARE(record.code, 0);
    QCOMPARE(record.changedParameters, QStringList { "powerLevel: 20 -> 17" });
    QCOMPARE(record.readBack, QStringLiteral("matches"));
    QCOMPARE(module.flashParam(1), 17u);
    QCOMPARE(station.passed(), 1);
    QCOMPARE(station.failed(), 0);

    // Plugged again, with the configuration it left the factory with: a new unit, handled once.
    module.setParam(1, 20);
    QVERIFY(QFile::link(module.portName(), slot));
    QTRY_COMPARE_WITH_TIMEOUT(units.count(), 2, jobTimeoutMs);
    QTest::qWait(6 * options.limits.removalSilenceMs);
    QCOMPARE(units.count(), 2);
    QCOMPARE(units.at(1).at(0).value<UnitRecord>().changedParameters, QStringList { "powerLevel: 20 -> 17" });
    int writes = 0;
    for (const ModuleEmulator::Frame& frame : module.transcript())
        writes += quint8(frame.bytes.at(0)) == 5;
    QCOMPARE(writes, 2);
    QCOMPARE(station.passed(), 2);
    QVERIFY(QFile::remove(slot));

    station.stop();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!station.isRunning());
}

void TestStation::silentPortNeverHoldsUpTheOwningThread()
{
    // A port that is there but where nothing answers: each look at it waits out the
    // configuration exchange and the bootloader's, on threads of their own.
    ModuleEmulator module;
    QVERIFY2(module.start(), qPrintable(module.errorString()));
    module.addFault({ FaultKind::NoReply, 8, 0, 0, QByteArray(), ModuleEmulator::Mode::Configuration });
    Station::Options options;
    options.profileFile = profileFile();
    options.ports = QStringList { module.portName() };
    options.limits = quickLimits();
    Station station(options);
    QSignalSpy units(&station, &Station::unitFinished);
    QString error;
    QVERIFY2(station.start(&error), qPrintable(error));

    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGapMs = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { longestGapMs = qMax(longestGapMs, sinceTick.restart()); });
    ticker.start(10);
    // One whole look and the start of the next: both exchanges waited out.
    while (clock.elapsed() < 4800)
        QTest::qWait(50);
    ticker.stop();
    QVERIFY(module.waitForFrames(2, 0));
    QCOMPARE(units.count(), 0);
    // The bootloader's wait alone is 2 s; the loop never stood still for it (a loaded machine may
    // hold the loop back a while).
    QVERIFY2(longestGapMs < 1500, qPrintable(QString::number(longestGapMs)));

    QSignalSpy finished(&station, &Station::finished);
    station.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, jobTimeoutMs);
}

void TestStation::profileForOtherFirmwareFailsTheUnit()
{
    ModuleEmulator module;
    QVERIFY2(module.start(), qPrintable(module.errorString()));
    module.setFirmwareVersion(0, 3, 2, 0xAB);
    Station::Options options;
    options.profileFile = profileFile();
    options.ports = QStringList { module.portName() };
    options.count = 1;
    Station station(options);
    QSignalSpy units(&station, &Station::unitFinished);
    QSignalSpy finished(&station, &Station::finished);
    QString error;
    QVERIFY2(station.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, jobTimeoutMs);
    QCOMPARE(units.count(), 1);
    const UnitRecord record = units.at(0).at(0).value<UnitRecord>();
    QCOMPARE(record.code, 65);
    QCOMPARE(record.message,
        QStringLiteral("Refused: the profile was made on firmware V1.2.3 000000AB, this module runs V2.3.0 000000AB."));
    QCOMPARE(record.changedParameters, QStringList());
    QCOMPARE(module.flashParam(1), ModuleEmulator::defaultValues[1]);
    QCOMPARE(station.failed(), 1);
}

void TestStation::unitSilentAfterItsJobWaitsForItsRemoval_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<SlotState>("silentFrom");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("configuration silent") << false << SlotState::Identifying << 10
                                          << "Could not communicate with TQN Pro.  Make sure that the device is not in "
                                             "firmware update mode.";
    QTest::newRow("bootloader silent") << true << SlotState::Updating << 2
                                       << "No TQN Pro answered on %1: neither its firmware nor its bootloader. Could "
                                          "not communicate with TQN Pro.  Verify that you are in bootloader mode and "
                                          "try again.";
}

// A unit that has not answered since its job ended may be one that never came back: it is
// not taken for removed however long it stays silent, only once its port goes.
void TestStation::unitSilentAfterItsJobWaitsForItsRemoval()
{
    QFETCH(bool, update);
    QFETCH(SlotState, silentFrom);
    QFETCH(int, code);
    QFETCH(QString, message);
    ModuleEmulator module;
    QVERIFY2(module.start(), qPrintable(module.errorString()));
    module.setVariantKey(naKey);
    module.setFirmwareVersion(3, 2, 1, 0xAB);
    const QString slot = directory.filePath(QStringLiteral("silent-slot"));
    QFile::remove(slot);
    QVERIFY(QFile::link(module.portName(), slot));

    Station::Options options;
    if (update)
        options.firmwareFile = firmwareFile();
    else
        options.profileFile = profileFile();
    options.ports = QStringList { slot };
    options.limits = quickLimits();
    Station station(options);
    QList<Change> changes;
    connect(&station, &Station::slotChanged, this, [&](const QString& name, SlotState state, const QString& step, int) {
        if (state == silentFrom)
            module.setSilent(true);
        changes.append({ name, state, step });
    });
    QSignalSpy units(&station, &Station::unitFinished);
    QString error;
    QVERIFY2(station.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(units.count(), 1, jobTimeoutMs);
    const UnitRecord record = units.at(0).at(0).value<UnitRecord>();
    QCOMPARE(record.code, code);
    QCOMPARE(record.message, message.arg(slot));

    // A look at the port that went unanswered, well after the silence that takes a unit that
    // answered for removed, and the next look begun: the first one's outcome is known.
    const int before = module.receivedBytes().size();
    const QByteArray unansweredLook = QByteArray::fromHex("0800ff0f00b10800");
    QTRY_VERIFY_WITH_TIMEOUT(module.receivedBytes().mid(before).contains(unansweredLook), jobTimeoutMs);
    QVERIFY2(changes.last().state == SlotState::WaitingForRemoval && changes.last().step == "Remove the unit",
        qPrintable(stepsText(changes)));
    QVERIFY(QFile::remove(slot));
    QTRY_COMPARE(changes.last().step, QStringLiteral("No module"));
    QCOMPARE(units.count(), 1);
    station.stop();
}

// Left in its bootloader after its update, the module never answers as one again: its record
// says so once the restart limit is up, and it is not updated again while it stays plugged.
void TestStation::moduleThatDoesNotComeBackIsHandledOnce()
{
    ModuleEmulator module;
    QVERIFY2(module.start(), qPrintable(module.errorString()));
    module.setVariantKey(naKey);
    module.setFirmwareVersion(3, 2, 1, 0xAB);
    Station::Options options;
    options.firmwareFile = firmwareFile();
    options.ports = QStringList { module.portName() };
    options.limits = quickLimits();
    Station station(options);
    QSignalSpy units(&station, &Station::unitFinished);
    QString error;
    QVERIFY2(station.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(units.count(), 1, jobTimeoutMs);
    const UnitRecord record = units.at(0).at(0).value<UnitRecord>();
    QCOMPARE(record.code, 10);
    QCOMPARE(record.message, QStringLiteral("The module did not answer within 2 s of its update; replug it."));
    QCOMPARE(record.firmwareVersionAfter, QString());
    QVERIFY2(record.msRestart >= options.limits.restartLimitMs - options.limits.restartRetryMs,
        qPrintable(QString::number(record.msRestart)));
    // Its bootloader answers every look at the port: still there, never taken for a new unit.
    QTest::qWait(6 * options.limits.removalSilenceMs);
    QCOMPARE(units.count(), 1);
    int verifies = 0;
    for (const ModuleEmulator::Frame& frame : module.transcript())
        verifies += frame.mode == ModuleEmulator::Mode::Bootloader && quint8(frame.bytes.at(1)) == 0x48;
    QCOMPARE(verifies, 1);
    station.stop();
}

// A port that goes and comes back while a look at it is still waiting for the answer is a new
// sighting: the answer that comes then starts nothing before the port has settled again.
void TestStation::portBackDuringAProbeWaitsItsSettleTimeAgain()
{
    ModuleEmulator module;
    QVERIFY2(module.start(), qPrintable(module.errorString()));
    module.setFirmwareVersion(3, 2, 1, 0xAB);
    constexpr int answerAfterMs = 800;
    constexpr int awayMs = 100;
    module.addFault({ FaultKind::Delay, 8, 1, answerAfterMs, QByteArray(), ModuleEmulator::Mode::Configuration });
    const QString slot = directory.filePath(QStringLiteral("returning-slot"));
    QFile::remove(slot);

    Station::Options options;
    options.profileFile = profileFile();
    options.ports = QStringList { slot };
    options.limits = quickLimits();
    options.limits.settleMs = 1500; // well past the answer
    Station station(options);
    QElapsedTimer sinceBack;
    qint64 jobAfterMs = -1;
    connect(&station, &Station::slotChanged, this, [&](const QString&, SlotState state, const QString&, int) {
        if (state == SlotState::Identifying && jobAfterMs < 0)
            jobAfterMs = sinceBack.elapsed();
    });
    QString error;
    QVERIFY2(station.start(&error), qPrintable(error));
    QVERIFY(QFile::link(module.portName(), slot));
    QTRY_VERIFY_WITH_TIMEOUT(!module.transcript().isEmpty(), jobTimeoutMs); // the look, its answer held back
    QVERIFY(QFile::remove(slot));
    QTest::qWait(awayMs);
    QVERIFY(QFile::link(module.portName(), slot));
    sinceBack.start();
    QTRY_VERIFY_WITH_TIMEOUT(jobAfterMs >= 0, jobTimeoutMs);
    QVERIFY2(jobAfterMs >= options.limits.settleMs, qPrintable(QString::number(jobAfterMs)));
    station.stop();
    QFile::remove(slot);
}

// With a count, no job starts beyond it, even on units that are found together.
void TestStation::countStopsTheJobsAtThatMany()
{
    EmulatorRig rig(3, directory.filePath(QStringLiteral("count-slot")));
    Station::Options options;
    options.profileFile = profileFile();
    for (int slot = 1; slot <= 3; ++slot) {
        QVERIFY(rig.plug(slot));
        options.ports << rig.linkPath(slot);
    }
    options.count = 2;
    options.limits = quickLimits();
    Station station(options);
    QSignalSpy units(&station, &Station::unitFinished);
    QSignalSpy finished(&station, &Station::finished);
    QString error;
    QVERIFY2(station.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, jobTimeoutMs);
    QCOMPARE(units.count(), 2);
    QCOMPARE(station.passed() + station.failed(), 2);
}

void TestStation::oneDeviceNamedTwiceIsRefused_data()
{
    QTest::addColumn<bool>("byLink");
    QTest::newRow("the same name twice") << false;
    QTest::newRow("a link and its device") << true;
}

void TestStation::oneDeviceNamedTwiceIsRefused()
{
    QFETCH(bool, byLink);
    ModuleEmulator module;
    QVERIFY2(module.start(), qPrintable(module.errorString()));
    const QString link = directory.filePath(QStringLiteral("twice-slot"));
    QFile::remove(link);
    QVERIFY(QFile::link(module.portName(), link));
    const QString second = byLink ? link : module.portName();
    Station::Options options;
    options.profileFile = profileFile();
    options.ports = QStringList { module.portName(), second };
    Station station(options);
    QString error;
    QVERIFY(!station.start(&error));
    QCOMPARE(error, QStringLiteral("%1 and %2 are the same port; each module once.").arg(module.portName(), second));
    QCOMPARE(station.startFailureCode(), 64);
    QVERIFY(!station.isRunning());
    QCOMPARE(module.openRecord().opens(), 0);
    QFile::remove(link);
}

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
