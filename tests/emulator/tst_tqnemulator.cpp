#include "SerialHost.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}
} // namespace

class TestTqnEmulator : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answersVersionJumpsAndReportsHardware();
    void linkIsMadeAndRemoved();
    void refusesMalformedKeyFileWithoutShowingIt();
    void refusesUsageErrors_data();
    void refusesUsageErrors();
    void writesDemoFilesThatItServes();

private:
    QString startEmulator(const QStringList& arguments);
    void stopEmulator();

    QProcess m_process;
    QTemporaryDir m_dir;
};

void TestTqnEmulator::init()
{
    QVERIFY(m_dir.isValid());
}

void TestTqnEmulator::cleanup()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString TestTqnEmulator::startEmulator(const QStringList& arguments)
{
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH), arguments);
    if (!m_process.waitForStarted(5000))
        return {};
    while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) { }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    return line.startsWith(QLatin1String("PORT /dev/pts/")) ? line.mid(5) : QString();
}

void TestTqnEmulator::stopEmulator()
{
    m_process.terminate();
    QVERIFY(m_process.waitForFinished(5000));
    QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process.exitCode(), 0);
}

void TestTqnEmulator::answersVersionJumpsAndReportsHardware()
{
    const QString keyPath = m_dir.filePath(QStringLiteral("eu.key"));
    const QByteArray key = QByteArrayLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    QFile keyFile(keyPath);
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(key + '\n');
    keyFile.close();
    QVERIFY(keyFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    const QString port = startEmulator({ "--variant", "EU", "--key-file", keyPath, "--verbose" });
    QVERIFY(!port.isEmpty());
    const QByteArray version = SerialHost::exchange(port, SerialHost::configurationBaud, hex("0800"), 10);
    QCOMPARE(version.left(2), hex("0808"));
    QCOMPARE(version.size(), 10);
    QCOMPARE(SerialHost::exchange(port, SerialHost::configurationBaud, hex("0B00"), 1, 500), QByteArray());
    QCOMPARE(SerialHost::exchange(port, SerialHost::bootloaderBaud, hex("FF0F00B1"), 8), hex("FF0E04 D61DAC18 B1"));
    QCOMPARE(SerialHost::exchange(port, SerialHost::bootloaderBaud, hex("FF4804 00000000 B1"), 4), hex("FF4600B1"));
    stopEmulator();
    const QByteArray output = m_process.readAll() + m_process.readAllStandardError();
    QCOMPARE(output.count('\n'), 4);
    QVERIFY(!output.toUpper().contains(key));
}

void TestTqnEmulator::linkIsMadeAndRemoved()
{
    const QString link = m_dir.filePath(QStringLiteral("tqn"));
    const QString port = startEmulator({ "--link", link });
    QVERIFY(!port.isEmpty());
    QCOMPARE(QFile::symLinkTarget(link), port);
    QCOMPARE(SerialHost::exchange(link, SerialHost::configurationBaud, hex("0700"), 6), hex("0704 03000000"));
    stopEmulator();
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void TestTqnEmulator::refusesMalformedKeyFileWithoutShowingIt()
{
    const QString keyPath = m_dir.filePath(QStringLiteral("short.key"));
    QFile keyFile(keyPath);
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    keyFile.write("C0FFEE15BAD");
    keyFile.close();
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH), { "--key-file", keyPath });
    QVERIFY(m_process.waitForFinished(5000));
    QVERIFY(m_process.exitCode() != 0);
    const QByteArray output = m_process.readAll() + m_process.readAllStandardError();
    QVERIFY(output.contains("32 hexadecimal digits"));
    QVERIFY(!output.contains("C0FFEE15BAD"));
}

void TestTqnEmulator::refusesUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("stray argument") << QStringList { "/tmp/tqn" } << "unexpected argument \"/tmp/tqn\"";
    QTest::newRow("empty link") << QStringList { "--link", "" } << "--link needs a path";
    QTest::newRow("unknown option") << QStringList { "--bogus" } << "Unknown option 'bogus'.";
    QTest::newRow("unknown variant") << QStringList { "--variant", "XX" } << "unknown variant XX (NA or EU)";
    QTest::newRow("demo files, no folder")
        << QStringList { "--write-demo-files", "" } << "--write-demo-files needs a folder";
}

// A usage error ends at once, before any port is made: nothing served, nothing linked.
void TestTqnEmulator::refusesUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH), arguments);
    QVERIFY(m_process.waitForFinished(5000));
    QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process.exitCode(), 64);
    QCOMPARE(m_process.readAllStandardOutput(), QByteArray());
    QCOMPARE(QString::fromUtf8(m_process.readAllStandardError()),
        QStringLiteral("tqn-emulator: %1 (see tqn-emulator --help)\n").arg(message));
}

void TestTqnEmulator::writesDemoFilesThatItServes()
{
    const QString folder = m_dir.filePath(QStringLiteral("demo"));
    const QString keyPath = folder + QStringLiteral("/TQN_Pro_EU.key");
    const QString firmwarePath = folder + QStringLiteral("/TQN_Pro_EU_demo.enc");
    const QStringList arguments { "--write-demo-files", folder, "--variant", "EU" };
    // The child inherits the umask: the key file must be owner-only all the same.
    const mode_t previous = ::umask(0);
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH), arguments);
    const bool finished = m_process.waitForFinished(5000);
    ::umask(previous);
    QVERIFY(finished);
    QCOMPARE(m_process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(m_process.readAllStandardOutput()),
        QStringLiteral("KEY %1\nFIRMWARE %2\n").arg(keyPath, firmwarePath));
    QCOMPARE(
        QFileInfo(keyPath).permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    QFile keyFile(keyPath);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{32}\n$")).match(QString::fromLatin1(key)).hasMatch(),
        key.constData());
    QCOMPARE(QFileInfo(firmwarePath).size(), qint64(256 * 1024));

    // A second run never replaces a key file.
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH), arguments);
    QVERIFY(m_process.waitForFinished(5000));
    QVERIFY(m_process.exitCode() != 0);
    QCOMPARE(QString::fromUtf8(m_process.readAllStandardError()),
        QStringLiteral("tqn-emulator: %1 exists already; it is left as it is (give another folder)\n").arg(keyPath));
    QVERIFY(keyFile.seek(0));
    QCOMPARE(keyFile.readAll(), key);

    // The key file serves the emulator as it is: no complaint about who can read it.
    const QString port = startEmulator({ "--variant", "EU", "--key-file", keyPath });
    QVERIFY(!port.isEmpty());
    QCOMPARE(SerialHost::exchange(port, SerialHost::configurationBaud, hex("0700"), 6), hex("0704 03000000"));
    stopEmulator();
    QCOMPARE(m_process.readAllStandardError(), QByteArray());
}

QTEST_GUILESS_MAIN(TestTqnEmulator)
#include "tst_tqnemulator.moc"
