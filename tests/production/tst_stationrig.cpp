#include "EmulatorRig.h"
#include "ModuleEmulator.h"
#include "Station.h"
#include "TestWaits.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The station against a rig whose units come and go, with the rig's record of every open of each
// unit's port: what the station never touched, it never opened.
class TestStationRig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void portNotNamedIsNeverOpened();
    void portGoneWithinASecondIsNeverOpened();

private:
    Station::Options options(const EmulatorRig& rig, const QList<int>& slotNumbers) const;

    QTemporaryDir directory;
};

void TestStationRig::initTestCase()
{
    QVERIFY(directory.isValid());
    // The key store must never read the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.filePath(QStringLiteral("settings")));
    QFile profile(directory.filePath(QStringLiteral("line.json")));
    QVERIFY(profile.open(QIODevice::WriteOnly));
    // Made on the firmware the rig's units are plugged with.
    profile.write(R"({"version": "V1.2.3 5A17C0DE", "configVersion": 3, "parameters": {"powerLevel": 17,
        "uartBaudRate": 57600, "radioIdHigh": 0, "radioIdLow": 0}})");
}

Station::Options TestStationRig::options(const EmulatorRig& rig, const QList<int>& slotNumbers) const
{
    Station::Options options;
    options.profileFile = directory.filePath(QStringLiteral("line.json"));
    for (const int slot : slotNumbers)
        options.ports << rig.linkPath(slot);
    // Short waits but for the settle second, which one of the tests is about.
    options.limits.pollMs = 20;
    options.limits.probeIntervalMs = 100;
    options.limits.removalSilenceMs = 300;
    return options;
}

// Every slot holds a unit from the start; the station is given two of the three. The third port is
// never opened, not once, while the named ones are handled and then watched for removal.
void TestStationRig::portNotNamedIsNeverOpened()
{
    EmulatorRig rig(3, directory.filePath(QStringLiteral("a-slot")));
    for (int slot = 1; slot <= 3; ++slot)
        QVERIFY(rig.plug(slot));
    Station station(options(rig, { 1, 2 }));
    QSignalSpy units(&station, &Station::unitFinished);
    QString error;
    QVERIFY2(station.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(units.size(), 2, jobTimeoutMs);
    // The units stay: the station goes on looking at its own slots only.
    QTest::qWait(1500);
    station.stop();
    QCOMPARE(station.passed(), 2);
    QVERIFY(rig.openCount(1) > 0);
    QVERIFY(rig.openCount(2) > 0);
    QVERIFY(rig.unit(3)->openRecord().isComplete());
    QCOMPARE(rig.openCount(3), 0);
    QCOMPARE(rig.unit(3)->param(1), ModuleEmulator::defaultValues[1]);
}

// A unit pulled again before its port has been there a second is never opened; one that stays is
// handled once, however long it stays.
void TestStationRig::portGoneWithinASecondIsNeverOpened()
{
    EmulatorRig rig(1, directory.filePath(QStringLiteral("b-slot")));
    Station station(options(rig, { 1 }));
    QSignalSpy units(&station, &Station::unitFinished);
    QString error;
    QVERIFY2(station.start(&error), qPrintable(error));
    for (int round = 0; round < 3; ++round) {
        QVERIFY(rig.plug(1));
        QTest::qWait(400);
        QVERIFY(rig.unplug(1));
        QTest::qWait(300);
    }
    QTest::qWait(1200);
    QCOMPARE(rig.openCount(1), 0);
    QCOMPARE(units.size(), 0);

    QVERIFY(rig.plug(1));
    QTRY_COMPARE_WITH_TIMEOUT(units.size(), 1, jobTimeoutMs);
    QTest::qWait(2000); // a settle second and many times the silence that would take it for removed
    QCOMPARE(units.size(), 1);
    QCOMPARE(rig.unitsPlugged(1), 4);
    station.stop();
    QCOMPARE(station.passed(), 1);
}

QTEST_GUILESS_MAIN(TestStationRig)
#include "tst_stationrig.moc"
