/*
 * Runs the emulator executable as a child process and checks it from outside: the lines it prints,
 * its exit code, the files and links it makes, and its replies on the serial port it offers. Tests
 * of a single module take the port path from startEmulator, while rig tests start the process
 * themselves and follow its PLUG and UNPLUG lines through readLine. Either way the path goes to
 * SerialHost::exchange, and the bytes that come back are compared with hex literals. One process
 * object and one temporary folder serve the whole class, so a run must have ended before the next
 * test starts another. Error output is read after the process has ended, when it is complete.
 */
#include "SerialHost.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
QByteArray hex(const char* text)
{
    // fromHex skips characters that are not hex digits, so the spaces in the literals only group
    // fields: "0704 03000000" gives six bytes.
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
    void rigPlugsAndUnplugsOnCommands();
    void rigCyclesOnItsOwn();
    void faultOptionReachesItsSlotOnly();

private:
    QString startEmulator(const QStringList& arguments);
    QString readLine(int timeoutMs = 20000);
    void stopEmulator();

    QProcess m_process;
    // Lives as long as the test object, not one test function, so files stay between tests; the
    // rig tests even use the same "slot" prefix and rely on earlier links being gone.
    QTemporaryDir m_dir;
};

void TestTqnEmulator::init()
{
    // A failed check in init makes Qt Test skip the test function, so no test runs with paths in a
    // folder that could not be made.
    QVERIFY(m_dir.isValid());
}

// Runs after a failed check too, when the test has returned before stopEmulator. Without the kill,
// the next start() would be refused because the process is still running.
void TestTqnEmulator::cleanup()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
}

// Returns the device path from the first output line, or an empty string if the process does not
// start, stays silent or prints something else first. "PORT /dev/pts/5" becomes "/dev/pts/5",
// since mid(5) drops "PORT ". The line is used up here and is missing from later reads.
QString TestTqnEmulator::startEmulator(const QStringList& arguments)
{
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH), arguments);
    if (!m_process.waitForStarted(30000))
        return {};
    // Output may arrive in pieces, so the wait repeats until a whole line is there. It gives up
    // when a wait fails, by timeout or because the process ended; the 30 seconds count for each
    // wait, not for the loop.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) { }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    return line.startsWith(QLatin1String("PORT /dev/pts/")) ? line.mid(5) : QString();
}

// The timeout covers the whole line, however many pieces it comes in. When time runs out the
// result is whatever has arrived, often empty, so the caller's comparison is what fails.
QString TestTqnEmulator::readLine(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The clock can pass the limit between the loop test and this call. With 20000 allowed and
    // 20001 elapsed the rest would be -1, which Qt takes as no timeout at all; qMax turns it into
    // 1.
    while (!m_process.canReadLine() && clock.elapsed() < timeoutMs)
        m_process.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

void TestTqnEmulator::stopEmulator()
{
    // On Unix this sends SIGTERM. Death by the signal itself would count as CrashExit, so the
    // checks below demand that the emulator handles it and exits with 0. A failure here returns
    // from this helper only; the calling test goes on.
    m_process.terminate();
    QVERIFY(m_process.waitForFinished(30000));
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
    // The second byte of a reply counts the bytes after it: 08 here, so 2 + 8 = 10 bytes are asked
    // for.
    const QByteArray version = SerialHost::exchange(port, SerialHost::configurationBaud, hex("0800"), 10);
    QCOMPARE(version.left(2), hex("0808"));
    QCOMPARE(version.size(), 10);
    // No reply is expected to this request. The exchanges after it use the bootloader baud and
    // another framing, FF to B1, where the third byte is the payload length: 04 before four bytes,
    // 00 before none.
    QCOMPARE(SerialHost::exchange(port, SerialHost::configurationBaud, hex("0B00"), 1, 500), QByteArray());
    QCOMPARE(SerialHost::exchange(port, SerialHost::bootloaderBaud, hex("FF0F00B1"), 8), hex("FF0E04 D61DAC18 B1"));
    QCOMPARE(SerialHost::exchange(port, SerialHost::bootloaderBaud, hex("FF4804 00000000 B1"), 4), hex("FF4600B1"));
    stopEmulator();
    // readAll covers standard output, the default read channel. startEmulator has already taken
    // the PORT line, so the count below is of the other lines from both channels.
    const QByteArray output = m_process.readAll() + m_process.readAllStandardError();
    QCOMPARE(output.count('\n'), 4);
    // The key literal is in capitals; raising the output to capitals finds it in lower case as
    // well.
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
    // Both checks are needed: exists() follows the link and is false for one left dangling after
    // its port has gone, while isSymLink() looks at the link itself.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void TestTqnEmulator::refusesMalformedKeyFileWithoutShowingIt()
{
    const QString keyPath = m_dir.filePath(QStringLiteral("short.key"));
    QFile keyFile(keyPath);
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    // These are valid hex digits, but 11 instead of 32, so only the length is wrong.
    keyFile.write("C0FFEE15BAD");
    keyFile.close();
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH), { "--key-file", keyPath });
    QVERIFY(m_process.waitForFinished(30000));
    QVERIFY(m_process.exitCode() != 0);
    const QByteArray output = m_process.readAll() + m_process.readAllStandardError();
    QVERIFY(output.contains("32 hexadecimal digits"));
    QVERIFY(!output.contains("C0FFEE15BAD"));
}

// Qt Test pairs this with refusesUsageErrors by the _data suffix and runs that function once per
// row. The messages leave out the program name and the help hint, which the test adds around them.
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
    QTest::newRow("rig without prefix") << QStringList { "--rig", "4" }
                                        << "--rig needs --link-prefix, e.g. --link-prefix /tmp/rig/slot";
    // Zero is the nearest whole number outside the range; the cycle of 0 and slot 3 of a rig of
    // two test their limits in the same way.
    QTest::newRow("rig of none") << QStringList { "--rig", "0", "--link-prefix", "/tmp/s" }
                                 << "--rig takes a number of slots from 1 to 256";
    QTest::newRow("rig and link") << QStringList { "--rig", "2", "--link-prefix", "/tmp/s", "--link", "/tmp/l" }
                                  << "--rig makes a link per slot with --link-prefix; leave out --link";
    QTest::newRow("cycle alone") << QStringList { "--cycle", "5" } << "--cycle needs --rig";
    QTest::newRow("cycle of nothing") << QStringList { "--rig", "2", "--link-prefix", "/tmp/s", "--cycle", "0" }
                                      << "--cycle takes seconds from 0.1 to 86400";
    QTest::newRow("fault unknown kind") << QStringList { "--fault", "kind=melt,command=8" }
                                        << "--fault: unknown kind \"melt\" (no-reply, reply-code, truncate, "
                                           "split-reply, extra-bytes, bad-start-marker, bad-end-marker, delay, "
                                           "close-line, replace-payload, jam-line, renumber)";
    QTest::newRow("fault slot, one module")
        << QStringList { "--fault", "kind=delay,command=8,slot=1" } << "--fault: slot and unit need --rig";
    QTest::newRow("fault slot beyond rig") << QStringList { "--rig", "2", "--link-prefix", "/tmp/s", "--fault",
        "kind=delay,command=8,slot=3" } << "--fault: there is no slot 3 (1 to 2)";
}

// A usage error ends at once, before any port is made: nothing served, nothing linked.
void TestTqnEmulator::refusesUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH), arguments);
    QVERIFY(m_process.waitForFinished(30000));
    QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process.exitCode(), 64);
    QCOMPARE(m_process.readAllStandardOutput(), QByteArray());
    // The whole error output is compared, so an extra warning fails as well. The row "cycle alone"
    // expects "tqn-emulator: --cycle needs --rig (see tqn-emulator --help)" and a newline.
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
    // The result is kept and checked only after the umask is restored: a failing QVERIFY returns
    // at once and would leave the umask at 0 for later tests.
    const bool finished = m_process.waitForFinished(30000);
    ::umask(previous);
    QVERIFY(finished);
    QCOMPARE(m_process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(m_process.readAllStandardOutput()),
        QStringLiteral("KEY %1\nFIRMWARE %2\n").arg(keyPath, firmwarePath));
    // Qt reports the current user's rights in the User bits beside the Owner bits. Those are
    // masked out; any group, other or execute bit still makes the comparison fail.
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
    QVERIFY(m_process.waitForFinished(30000));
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

namespace {
// The radio identifier's low word, from a reply to 03 08 04000000 01000000.
QByteArray radioIdLow(const QString& port)
{
    // mid(6) keeps the last four of ten bytes. A reply of six bytes or fewer gives an empty array,
    // which is why callers check for size 4.
    return SerialHost::exchange(port, SerialHost::configurationBaud, hex("0308 04000000 01000000"), 10).mid(6);
}
} // namespace

// Every slot starts with a unit; "unplug" takes its link away and hangs its line up, "plug" puts a
// new unit behind the same link. Commands it cannot carry out are named and the rest go on.
void TestTqnEmulator::rigPlugsAndUnplugsOnCommands()
{
    const QString prefix = m_dir.filePath(QStringLiteral("slot"));
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH), { "--rig", "2", "--link-prefix", prefix });
    QVERIFY(m_process.waitForStarted(30000));
    QStringList ports;
    for (int slot = 1; slot <= 2; ++slot) {
        const QStringList words = readLine().split(QLatin1Char(' '));
        // A line reads "PLUG 1 <prefix>1 <device>". The device path is not known beforehand, so it
        // is checked against the link's target instead.
        QCOMPARE(words.mid(0, 3), QStringList({ "PLUG", QString::number(slot), prefix + QString::number(slot) }));
        QCOMPARE(QFile::symLinkTarget(prefix + QString::number(slot)), words.value(3));
        ports << words.value(3);
    }
    const QString link = prefix + QStringLiteral("1");
    const QByteArray first = radioIdLow(link);
    QCOMPARE(first.size(), 4);
    // Keeps slot 1's port open across the unplug, so that the hang-up can be seen from the host's
    // side.
    SerialHost holder(link, SerialHost::configurationBaud);
    QVERIFY(holder.open(0));

    m_process.write("unplug 1\n");
    QCOMPARE(readLine(), QStringLiteral("UNPLUG 1 %1").arg(link));
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(ports[0]));
    QVERIFY(!holder.port().waitForReadyRead(1000));
    // waitForReadyRead also returns false when the line is merely quiet, but then the error is
    // TimeoutError. Any other error tells a hang-up from silence.
    QVERIFY(holder.port().error() != QSerialPort::TimeoutError);
    holder.close();

    // Only the last command can succeed: slot 1 is empty, slot 2 is full, slot 7 does not exist
    // and "fly" is unknown. The refusals go to standard error, so the next line on standard output
    // is the PLUG for slot 1.
    m_process.write("unplug 1\nplug 2\nplug 7\nfly 1\nplug 1\n");
    QCOMPARE(readLine().section(QLatin1Char(' '), 0, 2), QStringLiteral("PLUG 1 %1").arg(link));
    const QByteArray second = radioIdLow(link);
    // Without this check a missing reply would be empty, differ from the first identifier and pass
    // for a new unit.
    QCOMPARE(second.size(), 4);
    QVERIFY(second != first);
    QVERIFY(radioIdLow(prefix + QStringLiteral("2")) != second);
    stopEmulator();
    QVERIFY(!QFileInfo(link).isSymLink() && !QFileInfo(prefix + QStringLiteral("2")).isSymLink());
    QCOMPARE(QString::fromUtf8(m_process.readAllStandardError()),
        QStringLiteral("tqn-emulator: no --key-file given: every verify is answered with CRC mismatch\n"
                       "tqn-emulator: slot 1 is empty\n"
                       "tqn-emulator: slot 2 holds a unit already\n"
                       "tqn-emulator: there is no slot 7 (1 to 2)\n"
                       "tqn-emulator: unknown command \"fly 1\" (plug N or unplug N)\n"));
}

// On a cycle the slots take turns: each unit stays its time, then the slot stays empty for a second
// and a new unit comes, with no command given.
void TestTqnEmulator::rigCyclesOnItsOwn()
{
    const QString prefix = m_dir.filePath(QStringLiteral("slot"));
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH), { "--rig", "2", "--link-prefix", prefix, "--cycle", "0.4" });
    QVERIFY(m_process.waitForStarted(30000));
    // The emulator sees end of file on its standard input and must keep cycling all the same.
    m_process.closeWriteChannel();
    QCOMPARE(readLine().left(6), QStringLiteral("PLUG 1"));
    QCOMPARE(readLine().left(6), QStringLiteral("PLUG 2"));
    // Read as the lines come, so each time is a little late; the margins allow for that.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(readLine(), QStringLiteral("UNPLUG 1 %1").arg(prefix + "1"));
    const qint64 firstOut = clock.elapsed();
    QCOMPARE(readLine(), QStringLiteral("UNPLUG 2 %1").arg(prefix + "2"));
    const qint64 secondOut = clock.elapsed();
    // The slots must not change together: at least 100 ms lie between the two removals.
    QVERIFY2(secondOut - firstOut >= 100, qPrintable(QString::number(secondOut - firstOut)));
    QCOMPARE(readLine().left(6), QStringLiteral("PLUG 1"));
    // The slot is empty for 1000 ms, but the UNPLUG line may be read late: 60 ms late there and on
    // time here measures 940. The bound of 900 allows for that.
    QVERIFY2(clock.elapsed() - firstOut >= 900, qPrintable(QString::number(clock.elapsed() - firstOut)));
    QCOMPARE(readLine().left(6), QStringLiteral("PLUG 2"));
    QVERIFY(clock.elapsed() - secondOut >= 900);
    // Slot 1's second unit leaves too, so the cycle repeats and does not stop after one round.
    QCOMPARE(readLine().left(8), QStringLiteral("UNPLUG 1"));
    stopEmulator();
}

// A fault meant for slot 2 is scripted into slot 2's units and no other.
void TestTqnEmulator::faultOptionReachesItsSlotOnly()
{
    const QString prefix = m_dir.filePath(QStringLiteral("slot"));
    m_process.start(QStringLiteral(TQN_EMULATOR_PATH),
        { "--rig", "2", "--link-prefix", prefix, "--fault",
            "kind=reply-code,command=7,value=0x15,slot=2,occurrence=every" });
    QVERIFY(m_process.waitForStarted(30000));
    QCOMPARE(readLine().left(6), QStringLiteral("PLUG 1"));
    QCOMPARE(readLine().left(6), QStringLiteral("PLUG 2"));
    const QString slot1 = prefix + QStringLiteral("1");
    const QString slot2 = prefix + QStringLiteral("2");
    QCOMPARE(SerialHost::exchange(slot1, SerialHost::configurationBaud, hex("0700"), 6), hex("0704 03000000"));
    // The fault replaces the first byte, 07, with 15; the length and payload stay as slot 1 sends
    // them.
    QCOMPARE(SerialHost::exchange(slot2, SerialHost::configurationBaud, hex("0700"), 6), hex("1504 03000000"));
    // The fault belongs to the slot and not to one unit, so the new unit must show it as well.
    m_process.write("unplug 2\nplug 2\n");
    QCOMPARE(readLine().left(8), QStringLiteral("UNPLUG 2"));
    QCOMPARE(readLine().left(6), QStringLiteral("PLUG 2"));
    QCOMPARE(SerialHost::exchange(slot2, SerialHost::configurationBaud, hex("0700"), 6), hex("1504 03000000"));
    stopEmulator();
}

// Provides a QCoreApplication without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestTqnEmulator)
#include "tst_tqnemulator.moc"
