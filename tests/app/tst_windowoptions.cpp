#include "TestPlatform.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// tqn-configurator --help and --version print and exit, without a display and without
// opening the window; a window program the system will not keep out of core dumps opens none.
class TestWindowOptions : public QObject {
    Q_OBJECT

private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void programLeftDumpableSaysSoAndOpensNoWindow_data();
    void programLeftDumpableSaysSoAndOpensNoWindow();
};

void TestWindowOptions::answersWithoutADisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("--version") << "--version"
                               << "tqn-configurator " TQN_VERSION;
    QTest::newRow("-v") << "-v"
                        << "tqn-configurator " TQN_VERSION;
    QTest::newRow("--help") << "--help"
                            << "Usage: tqn-configurator [Qt options]";
    QTest::newRow("-h") << "-h"
                        << "Usage: tqn-configurator [Qt options]";
}

void TestWindowOptions::answersWithoutADisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, firstLine);
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The windows follow the locale; what is compared here is their English.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LANGUAGE"));
    // No platform Qt could open a window on: a window would abort here.
    for (const char* name : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" })
        environment.remove(QLatin1String(name));
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(TQN_CONFIGURATOR_PATH), { option });
    QVERIFY(window.waitForFinished(10000));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(window.readAllStandardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(lines.constFirst(), firstLine);
    QCOMPARE(window.readAllStandardError(), QByteArray());
}

void TestWindowOptions::programLeftDumpableSaysSoAndOpensNoWindow_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("configurator") << TQN_CONFIGURATOR_PATH << "tqn-configurator";
    QTest::newRow("station") << TQN_STATION_PATH << "tqn-station";
}

// The message shows on the terminal and in a box; the box waits for the user, so the test ends
// the program once it has said why it stops.
void TestWindowOptions::programLeftDumpableSaysSoAndOpensNoWindow()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    if (!TQN_POSIX)
        QSKIP("the Qt-only build has no call that makes a process non-dumpable");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The windows follow the locale; what is compared here is their English.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TQN_REFUSED_NONDUMPABLE_PATH));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));
    window.setProcessEnvironment(environment);
    window.setReadChannel(QProcess::StandardError);
    window.start(program, QStringList());
    const QByteArray expected = "The system refused to keep " + name.toUtf8()
        + " out of core dumps, where a crash would leave the firmware keys.  It stops before reading any key.";
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    // Qt may have its own lines to say before it; the message is a line of its own.
    while (!said.contains(expected + '\n') && clock.elapsed() < 20000 && window.state() != QProcess::NotRunning) {
        window.waitForReadyRead(500);
        said += window.readAllStandardError();
    }
    window.kill();
    window.waitForFinished(10000);
    said += window.readAllStandardError();
    QVERIFY2(said.split('\n').contains(expected), said.constData());
    QCOMPARE(window.readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(TestWindowOptions)
#include "tst_windowoptions.moc"
