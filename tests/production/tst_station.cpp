#include "ModuleEmulator.h"
#include "Station.h"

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

private:
    QString profileFile() const;

    QTemporaryDir directory;
};

namespace {
struct Change {
    QString slot;
    SlotState state;
    QString step;
};
} // namespace

void TestStation::initTestCase()
{
    QVERIFY(directory.isValid());
    // The updater's key store must never read the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.filePath(QStringLiteral("settings")));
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
    QTRY_COMPARE_WITH_TIMEOUT(units.count(), 1, 10000);
    QTest::qWait(3000); // left plugged: nothing more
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
    while (clock.elapsed() < 6000)
        QTest::qWait(50);
    ticker.stop();
    QVERIFY(module.waitForFrames(2, 0));
    QCOMPARE(units.count(), 0);
    // The bootloader's wait alone is 2 s; the loop never stood still for a fraction of it.
    QVERIFY2(longestGapMs < 500, qPrintable(QString::number(longestGapMs)));

    QSignalSpy finished(&station, &Station::finished);
    station.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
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
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(units.count(), 1);
    const UnitRecord record = units.at(0).at(0).value<UnitRecord>();
    QCOMPARE(record.code, 65);
    QCOMPARE(record.message,
        QStringLiteral("Refused: the profile was made on firmware V1.2.3 000000AB, this module runs V2.3.0 000000AB."));
    QCOMPARE(record.changedParameters, QStringList());
    QCOMPARE(module.flashParam(1), ModuleEmulator::defaultValues[1]);
    QCOMPARE(station.failed(), 1);
}

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
