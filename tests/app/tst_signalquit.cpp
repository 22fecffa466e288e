/*
 * Starts the configurator as a separate process with a temporary home and the offscreen platform,
 * sends it a stop signal and checks that it exits normally with code 0. The signal goes out only
 * once /proc lists a handler for it, which ties the test to Linux. Each data row repeats the whole
 * run with one signal number.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// tqn-configurator ends like a closed window on SIGTERM and SIGINT: a normal exit, code 0.
class TestSignalQuit : public QObject {
    Q_OBJECT

private slots:
    void stopSignalEndsTheWindowNormally_data();
    void stopSignalEndsTheWindowNormally();
};

namespace {
// True once the process has a handler for the signal, as /proc/PID/status lists them.
bool catches(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that is already gone has no status file; the answer is then false and the caller
    // polls on until its timeout.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The mask is hexadecimal with bit n-1 for signal n. SIGTERM is 15 on Linux: in 4000 bit 14 is
    // set, and the shift by 14 leaves 1.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    return false;
}
} // namespace

void TestSignalQuit::stopSignalEndsTheWindowNormally_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSignalQuit::stopSignalEndsTheWindowNormally()
{
    QFETCH(int, signalNumber);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The windows follow the locale; what is compared here is their English.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    window.setProcessEnvironment(environment);
    window.setProgram(QStringLiteral(TQN_CONFIGURATOR_PATH));
    window.start();
    QVERIFY(window.waitForStarted());
    // Sent before the handler exists, the signal would end the process by its default action and
    // exitStatus() would be CrashExit.
    QTRY_VERIFY_WITH_TIMEOUT(catches(window.processId(), signalNumber), 20000);

    QCOMPARE(::kill(pid_t(window.processId()), signalNumber), 0);
    QVERIFY(window.waitForFinished(20000));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSignalQuit)
#include "tst_signalquit.moc"
