#include "EmulatorRig.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "TestWaits.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// tqn-station as a process: --help without a display, and a stop signal that lets the unit on
// its way finish and its row be written before the program ends with code 0.
class StationProcessTest : public QObject {
    Q_OBJECT

private slots:
    void helpNeedsNoDisplay();
    void stopSignalLetsTheRunningUnitFinish_data();
    void stopSignalLetsTheRunningUnitFinish();
};

namespace {
const QByteArray testKey = "00112233445566778899AABBCCDDEEFF";
// About a second and a half of line time: the signal lands in the middle of it.
const int imageBytes = 32 * 1024;

QProcessEnvironment environmentFor(const QTemporaryDir& home, const QString& locale = QStringLiteral("C.UTF-8"))
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The windows follow the locale; what is compared here is their English.
    environment.insert(QStringLiteral("LANG"), locale);
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // The unit records go here, never into the user's data folder.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    return environment;
}

bool hasBootloaderFrames(const ModuleEmulator* unit)
{
    if (!unit)
        return false;
    const QList<ModuleEmulator::Frame> frames = unit->transcript();
    for (const ModuleEmulator::Frame& frame : frames) {
        if (frame.mode == ModuleEmulator::Mode::Bootloader)
            return true;
    }
    return false;
}
} // namespace

void StationProcessTest::helpNeedsNoDisplay()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = environmentFor(home);
    // A window would need a display; the man page is made from --help where there is none.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess station;
    station.setProcessEnvironment(environment);
    station.start(QStringLiteral(TQN_STATION_PATH), { QStringLiteral("--help") });
    QVERIFY(station.waitForFinished(jobTimeoutMs));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
    const QString help = QString::fromUtf8(station.readAllStandardOutput());
    QVERIFY2(help.contains(QStringLiteral("  --port <path>")), qPrintable(help));
    QVERIFY(help.contains(QStringLiteral("  --start  ")));
}

void StationProcessTest::stopSignalLetsTheRunningUnitFinish_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("locale");
    QTest::newRow("SIGTERM") << int(SIGTERM) << "C.UTF-8";
    QTest::newRow("SIGINT") << int(SIGINT) << "C.UTF-8";
    // The window speaks German; the report, read by scripts, stays English.
    QTest::newRow("SIGTERM, German window") << int(SIGTERM) << "de_DE.UTF-8";
}

void StationProcessTest::stopSignalLetsTheRunningUnitFinish()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, locale);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("config/tqn")));
    {
        QSettings settings(home.filePath(QStringLiteral("config/tqn/tqn-configurator.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("FirmwareKeys/TQN_Pro_NA"), QString::fromLatin1(testKey));
    }
    const QString firmware = home.filePath(QStringLiteral("fw_TQN_Pro_NA.enc"));
    QVERIFY(FirmwareTestImage::writeEncryptedPattern(firmware, imageBytes, testKey));
    const QString report = home.filePath(QStringLiteral("units.csv"));

    EmulatorRig rig(1, home.filePath(QStringLiteral("slot")));
    rig.setUnitSetup([](int, int, ModuleEmulator& module) {
        module.setVariantKey(testKey);
        module.setRebootAfterUpdate(true);
        // Slow enough that the signal lands in the middle of the image.
        module.setLineTiming(true);
    });
    QVERIFY(rig.plug(1));

    QProcess station;
    station.setProcessEnvironment(environmentFor(home, locale));
    station.start(QStringLiteral(TQN_STATION_PATH),
        { QStringLiteral("--firmware"), firmware, QStringLiteral("--report"), report, QStringLiteral("--port"),
            rig.linkPath(1), QStringLiteral("--start") });
    QVERIFY(station.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(hasBootloaderFrames(rig.unit(1)), jobTimeoutMs);
    QCOMPARE(rig.unit(1)->receivedImage().size() < imageBytes, true);

    QCOMPARE(::kill(pid_t(station.processId()), signalNumber), 0);
    // The rest of the image, the restart and the check: slow under the sanitizers on two cores.
    QVERIFY(station.waitForFinished(jobTimeoutMs));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
    QCOMPARE(rig.unit(1)->receivedImage().size(), imageBytes);
    QFile rows(report);
    QVERIFY(rows.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = rows.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2); // the header and the unit's row
    QVERIFY2(lines.at(1).contains(",0,Updated to V1.3.0 5A18D00D."), lines.at(1).constData());
}

QTEST_GUILESS_MAIN(StationProcessTest)
#include "tst_stationprocess.moc"
