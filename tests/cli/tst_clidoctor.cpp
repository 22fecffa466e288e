/*
 * Runs tqnctl as a child process against a pseudo-terminal served by an emulated module, and
 * compares its exit code and its messages with the text a user would read. Every row of a test
 * gets an emulator and port of its own, while one runner keeps the files and keys for the whole
 * run. Where a rival for the port is needed, a helper process takes the port or its lock file,
 * says so, and stays until its standard input is closed. Tests therefore start the helper, note
 * its PID, run tqnctl, release the helper and then compare. Tests that need root, a writable lock
 * directory or the POSIX build skip themselves elsewhere.
 */
#include "CliRunner.h"
#include "DemoFiles.h"
#include "FirmwareFile.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "TestPlatform.h"

#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <memory>

// tqnctl doctor's verdicts on problems a test machine can provoke, and the holder's name in
// the failure of the commands that use a port.
class TestCliDoctor : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, not once per test function, so the port can differ
    // from row to row.
    void init();
    void cleanup();

    // Qt Test calls a _data slot once, before init() has run for its first row. The port is not
    // known there, so expected texts that name it keep a %1 that the test fills in.
    void missingPortFails_data();
    void missingPortFails();
    void jsonCarriesEveryCheck();
    void theEmulatedModuleIsNoHolder();
    void accessVerdictNamesTheFix_data();
    void accessVerdictNamesTheFix();
    void heldPortNamesTheHolder_data();
    void heldPortNamesTheHolder();
    void failedCommandNamesTheHolder_data();
    void failedCommandNamesTheHolder();
    void lockedPortIsNamedOrCalledBusy_data();
    void lockedPortIsNamedOrCalledBusy();
    void eachModuleNamesItsHolder_data();
    void eachModuleNamesItsHolder();
    void lockFileNamedAfterALinkIsFound();
    void samePtyNumberOfAnotherInstanceIsNoHolder();
    void runningUpdateIsWaitedFor();
    void brlttyIsKeptForBrailleUsers();
    void staleLockFileNamesNoProcess();
    void helpListsDoctorAndItsExitCode();

private:
    // Starts tqn-port-holder and waits until it has the port.
    std::unique_ptr<QProcess> startHolder(const QStringList& arguments);
    QString lockFile() const;
    // A symbolic link to the port, in the runner's directory.
    QString linkToPort() const;
    // A small NA firmware file under naKey, with a plausible vector table.
    QString firmwareFile() const;

    // Lives as long as the test object: files and keys that a _data slot prepares must still be
    // there when its rows run.
    CliRunner runner;
    std::unique_ptr<ModuleEmulator> emulator;
    // Set by init(). Between rows it still names the port of the emulator that cleanup() has
    // ended.
    QString port;
};

// What only the POSIX build sees: other processes, groups, locks.
#define SKIP_IN_QT_ONLY_BUILD()                                                                                        \
    if (!TQN_POSIX)                                                                                                    \
    QSKIP("the Qt-only build does not see other processes, groups or locks")

namespace {
// Hexadecimal text, not raw bytes. The firmware file and the key seeded for it must use the same
// value.
const QByteArray naKey = QByteArrayLiteral("00112233445566778899aabbccddeeff");

QString text(const CliRun& run)
{
    return QString::fromUtf8(run.out);
}
} // namespace

// Sixteen payload bytes are enough, because the updates that use this file fail when they open the
// port and nothing of it is ever sent.
QString TestCliDoctor::firmwareFile() const
{
    return runner.writeFile(QStringLiteral("fw_TQN_Pro_NA.enc"),
        FirmwareFile::crypt(DemoFiles::withVectorTable(QByteArray(16, '\x5A')), naKey));
}

// A failed check here makes Qt Test leave out the row's test function, so the tests can rely on a
// running emulator and a valid port name.
void TestCliDoctor::init()
{
    QVERIFY(runner.isValid());
    emulator = std::make_unique<ModuleEmulator>();
    QVERIFY2(emulator->start(), qPrintable(emulator->errorString()));
    port = emulator->portName();
}

// Runs after failed and skipped rows too, so one row's pseudo-terminal does not outlive it.
void TestCliDoctor::cleanup()
{
    emulator.reset();
}

// Returns null if the helper does not report in time or reports anything else; callers must check
// that before they use it. The destructor of QProcess kills a process that still runs, so a test
// that returns early leaves no holder behind.
std::unique_ptr<QProcess> TestCliDoctor::startHolder(const QStringList& arguments)
{
    auto holder = std::make_unique<QProcess>();
    holder->setProgram(QStringLiteral(TQN_PORT_HOLDER_PATH));
    holder->setArguments(arguments);
    // The helper's own error messages go straight to the test log and cannot be mistaken for its
    // report on standard output.
    holder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder->start();
    // Waits up to 10 s for the one line that says the port is taken. Without it tqnctl could run
    // first and find the port free.
    if (!holder->waitForReadyRead(10000) || holder->readLine() != "held\n")
        return nullptr;
    return holder;
}

// For example, /dev/pts/3 gives /var/lock/LCK..pts_3: mid(5) drops the five characters of "/dev/"
// and works on a copy, so the port's name is left as it is.
QString TestCliDoctor::lockFile() const
{
    // Named as Qt's serial ports name it: the path below /dev, '/' as '_'.
    return QStringLiteral("/var/lock/LCK..") + port.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
}

QString TestCliDoctor::linkToPort() const
{
    const QString link = runner.path(QStringLiteral("module-link"));
    // QFile::link() fails if the name exists, and a link from an earlier row would point to a port
    // that is gone. This removes the link itself, not the device behind it. If linking fails, the
    // caller gets an empty string.
    QFile::remove(link);
    return QFile::link(port, link) ? link : QString();
}

void TestCliDoctor::missingPortFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("fix");
    const QString missing = QStringLiteral("/dev/tqn-no-such-port");
    QTest::newRow("no such device") << missing << QStringLiteral("  FAIL  %1 does not exist\n").arg(missing)
                                    << QStringLiteral("        fix: plug the module in and take its port from: "
                                                      "tqnctl ports\n");
    // This path exists, so it passes the first question and fails on the kind of file; the advice
    // to plug the module in would be wrong for it.
    const QString file = runner.writeFile(QStringLiteral("not-a-port"), "x");
    QTest::newRow("plain file") << file << QStringLiteral("  FAIL  %1 is not a serial device\n").arg(file)
                                << QStringLiteral("        fix: take the port from: tqnctl ports\n");
}

void TestCliDoctor::missingPortFails()
{
    QFETCH(QString, path);
    QFETCH(QString, verdict);
    QFETCH(QString, fix);
    const CliRun run = runner.run({ QStringLiteral("doctor"), QStringLiteral("--port"), path });
    QCOMPARE(run.exitCode, 14);
    // Compares the whole output: after this failure the report must end, because the later checks
    // have no device to look at.
    QCOMPARE(text(run), path + QStringLiteral(":\n") + verdict + fix);
    // The summary goes to standard error, which leaves the report alone on standard output.
    QCOMPARE(run.err, QByteArray("1 check failed; each FAIL line is followed by its fix.\n"));
}

void TestCliDoctor::jsonCarriesEveryCheck()
{
    const CliRun run
        = runner.run({ QStringLiteral("doctor"), QStringLiteral("--port"), port, QStringLiteral("--json") });
    const QJsonObject result = run.result();
    QCOMPARE(result.value(QStringLiteral("command")).toString(), QStringLiteral("doctor"));
    // No fixed number is expected, because the verdict depends on what else runs on the test
    // machine. The code in the JSON must merely agree with the exit code of the process.
    QCOMPARE(result.value(QStringLiteral("code")).toInt(), run.exitCode);
    const QJsonArray ports = result.value(QStringLiteral("ports")).toArray();
    QCOMPARE(ports.size(), 1);
    QCOMPARE(ports.at(0).toObject().value(QStringLiteral("port")).toString(), port);
    QStringList ids;
    for (const QJsonValue& check : ports.at(0).toObject().value(QStringLiteral("checks")).toArray())
        ids.append(check.toObject().value(QStringLiteral("check")).toString());
    // The order counts as well as the names: adding, dropping or moving a check makes this
    // comparison fail.
    QCOMPARE(ids,
        QStringList({ QStringLiteral("exists"), QStringLiteral("access"), QStringLiteral("holders"),
            QStringLiteral("modemmanager"), QStringLiteral("brltty") }));
}

// A lock file left by a process that is gone stops nobody: its number is no holder to kill.
void TestCliDoctor::staleLockFileNamesNoProcess()
{
    // QSKIP returns from the test function, so this stands before anything that would need to be
    // undone.
    SKIP_IN_QT_ONLY_BUILD();
    if (!QFileInfo(QStringLiteral("/var/lock")).isWritable())
        QSKIP("/var/lock is not writable here");
    QProcess gone; // a process that has ended leaves its number, as a stale lock file holds it
    // The shell prints its own PID. Once waitForFinished() has returned, that process has ended
    // and been reaped.
    gone.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("echo $$") });
    QVERIFY(gone.waitForFinished());
    const qint64 dead = gone.readAllStandardOutput().trimmed().toLongLong();
    QVERIFY(dead > 0);
    // Signal 0 delivers nothing; the call returns -1 if there is no such process. This makes sure
    // that the number has not been given to a new process of this user in the meantime.
    QCOMPARE(::kill(pid_t(dead), 0), -1);
    QFile lock(lockFile());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    // The customary format of a lock file: the number in ten columns and a newline. PID 1234
    // becomes six spaces, 1234 and the line end.
    lock.write(QByteArray::number(dead).rightJustified(10, ' ') + '\n');
    lock.close();
    const CliRun run = runner.run({ QStringLiteral("doctor"), QStringLiteral("--port"), port });
    // Removed before the checks, because a failed check returns at once and would leave the file
    // in the system's lock directory.
    QFile::remove(lockFile());
    QVERIFY2(!text(run).contains(QStringLiteral("PID %1").arg(dead)), run.out.constData());
    QVERIFY2(text(run).contains(QStringLiteral("  pass  no other process holds %1").arg(port)), run.out.constData());
}

void TestCliDoctor::theEmulatedModuleIsNoHolder()
{
    // This process has both sides of the pseudo-terminal open: it is the module, not a rival.
    const CliRun run = runner.run({ QStringLiteral("doctor"), QStringLiteral("--port"), port });
    const QString output = text(run);
    QVERIFY2(output.contains(QStringLiteral("  pass  %1 exists\n").arg(port)), run.out.constData());
    // The effective user decides about access to the port, so that is the name the verdict must
    // give.
    const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    QVERIFY2(
        output.contains(QStringLiteral("  pass  %1 can open %2 read-write\n").arg(user, port)), run.out.constData());
    // Both builds report a pass, but the Qt-only build must admit that it cannot look. The exit
    // code is not checked here, since another check may fail on the machine that runs the test.
    const QString holders = TQN_POSIX
        ? QStringLiteral("  pass  no other process holds %1").arg(port)
        : QStringLiteral("  pass  whether another process holds %1 cannot be seen in this build\n").arg(port);
    QVERIFY2(output.contains(holders), run.out.constData());
}

void TestCliDoctor::accessVerdictNamesTheFix_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("fix");
    // Mode 0660 lets the group in, so joining the group is a fix that works.
    QTest::newRow("not in the group")
        << "nobody"
        << "dialout" << 0660
        << "nobody cannot open %1 read-write: it belongs to the group dialout (mode 0660), and nobody is not a member"
        << "sudo usermod -aG dialout nobody, then log out and in again";
    // uucp's primary group is uucp in the user database; the process is started without it.
    QTest::newRow("added after login")
        << "uucp"
        << "uucp" << 0660
        << "uucp cannot open %1 read-write yet: uucp is in the group uucp, but this login started before uucp was "
           "added to it"
        << "log out and in again (or, for this shell only: newgrp uucp)";
    // Mode 0600 gives the group nothing, so joining dialout would not help and the fix must be the
    // udev rule instead.
    QTest::newRow("group without access")
        << "nobody"
        << "dialout" << 0600 << "nobody cannot open %1 read-write (owner root, group dialout, mode 0600)"
        << "give the user at the seat access with the udev rule: sudo install -m 644 " TQN_DATA_DIR
           "/60-tqn-pro.rules /etc/udev/rules.d/ (with the module's USB IDs filled in), then sudo udevadm control "
           "--reload-rules && sudo udevadm trigger";
}

void TestCliDoctor::accessVerdictNamesTheFix()
{
    SKIP_IN_QT_ONLY_BUILD();
    QFETCH(QString, user);
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(QString, verdict);
    QFETCH(QString, fix);
    // Giving the port to another group and starting a program under another user's ID both need
    // root.
    if (::geteuid() != 0)
        QSKIP("needs root to run tqnctl as another user");
    const struct group* groupEntry = ::getgrnam(qPrintable(group));
    if (!::getpwnam(qPrintable(user)) || !groupEntry)
        QSKIP("the user or group is not on this machine");
    const QByteArray path = QFile::encodeName(port);
    // With root as the owner and no rights for others in any row's mode, the group bits alone
    // decide whether the row's user could get in.
    QVERIFY(::chown(path.constData(), 0, groupEntry->gr_gid) == 0);
    QVERIFY(::chmod(path.constData(), mode_t(mode)) == 0);

    // setpriv drops every supplementary group and sets nogroup as the primary one. The process
    // thus lacks a group that the user database grants it, which is just the state of a login
    // older than the membership.
    const CliRun run = runner.runVia({ QStringLiteral("setpriv"), QStringLiteral("--reuid=") + user,
                                         QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups") },
        { QStringLiteral("doctor"), QStringLiteral("--port"), port });
    QCOMPARE(run.exitCode, 14);
    const QString expected
        = QStringLiteral("  FAIL  ") + verdict.arg(port) + QStringLiteral("\n        fix: ") + fix + QLatin1Char('\n');
    QVERIFY2(text(run).contains(expected), qPrintable(text(run) + QString::fromUtf8(run.err)));
}

void TestCliDoctor::heldPortNamesTheHolder_data()
{
    // A holder can be found in two ways: by its open descriptor for the port, or by the PID in the
    // port's lock file.
    QTest::addColumn<bool>("byLockFile");
    QTest::newRow("open descriptor") << false;
    QTest::newRow("lock file") << true;
}

void TestCliDoctor::heldPortNamesTheHolder()
{
    SKIP_IN_QT_ONLY_BUILD();
    QFETCH(bool, byLockFile);
    if (byLockFile && !QFileInfo(QStringLiteral("/var/lock")).isWritable())
        QSKIP("/var/lock is not writable here");
    // With --lock the helper is not told the port at all, so the lock file is the only trace that
    // can lead doctor to it.
    const auto holder = byLockFile ? startHolder({ QStringLiteral("--lock"), lockFile() })
                                   : startHolder({ QStringLiteral("--open"), port });
    QVERIFY(holder);
    // Read while the helper runs: processId() returns 0 once the process has finished.
    const qint64 pid = holder->processId();

    const CliRun run = runner.run({ QStringLiteral("doctor"), QStringLiteral("--port"), port });
    // Closing its standard input ends the helper. This comes before the comparisons, which return
    // from the test at the first failure.
    holder->closeWriteChannel();
    QVERIFY(holder->waitForFinished());
    QCOMPARE(run.exitCode, 14);
    const QString who = byLockFile ? QStringLiteral("PID %1 (tqn-port-holder, lock file %2)").arg(pid).arg(lockFile())
                                   : QStringLiteral("PID %1 (tqn-port-holder)").arg(pid);
    const QString expected
        = QStringLiteral("  FAIL  %1 is in use by %2\n        fix: end that program first: kill %3\n")
              .arg(port, who)
              .arg(pid);
    QVERIFY2(text(run).contains(expected), run.out.constData());
}

void TestCliDoctor::failedCommandNamesTheHolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The holder's name is an addition to the message, so each command keeps its own exit code: 10
    // for read and preset, 1 for update.
    QTest::newRow("read") << QStringList { QStringLiteral("read") } << 10;
    QTest::newRow("preset") << QStringList { QStringLiteral("preset"), QStringLiteral("1") } << 10;
    const QString file = firmwareFile();
    // Without a key the update is refused before it ever opens the port.
    runner.seedKey(QStringLiteral("TQN_Pro_NA"), naKey);
    QTest::newRow("update") << QStringList { QStringLiteral("update"), file } << 1;
}

void TestCliDoctor::failedCommandNamesTheHolder()
{
    SKIP_IN_QT_ONLY_BUILD();
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    if (!QFileInfo(QStringLiteral("/var/lock")).isWritable())
        QSKIP("/var/lock is not writable here");
    // The lock stops tqnctl from opening the port, as it would for any program of ours.
    const auto holder = startHolder({ QStringLiteral("--open"), port, QStringLiteral("--lock"), lockFile() });
    QVERIFY(holder);
    const qint64 pid = holder->processId();

    const CliRun run = runner.run(arguments + QStringList { QStringLiteral("--port"), port });
    holder->closeWriteChannel();
    QVERIFY(holder->waitForFinished());
    QCOMPARE(run.exitCode, exitCode);
    // The helper has both the descriptor and the lock file here, yet a failed command names just
    // the process, without the lock file that doctor would add.
    const QString line = QStringLiteral("The port %1 is in use by PID %2 (tqn-port-holder).\n").arg(port).arg(pid);
    // The command's own error text may come first; the holder's line must be the last.
    QVERIFY2(QString::fromUtf8(run.err).endsWith(line), run.err.constData());
}

void TestCliDoctor::lockedPortIsNamedOrCalledBusy_data()
{
    QTest::addColumn<bool>("holderSeen");
    QTest::newRow("holder seen") << true;
    // This process is the module's end of the line, so it is never named as a holder.
    QTest::newRow("holder not seen") << false;
}

// The port's exclusive lock, taken through a link to it, refuses tqnctl; it says why.
void TestCliDoctor::lockedPortIsNamedOrCalledBusy()
{
    SKIP_IN_QT_ONLY_BUILD();
    QFETCH(bool, holderSeen);
    // The lock is taken through the link while tqnctl gets the real path, so a match by name would
    // miss it. The lock belongs to the device, whichever path led to it.
    const QString link = linkToPort();
    QVERIFY(!link.isEmpty());
    std::unique_ptr<QProcess> holder;
    int fd = -1;
    if (holderSeen) {
        holder = startHolder({ QStringLiteral("--flock"), link });
        QVERIFY(holder);
    } else {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        // LOCK_NB makes a lock that is already taken fail the test at once instead of blocking it.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }

    const CliRun run = runner.run({ QStringLiteral("read"), QStringLiteral("--port"), port });
    // Composed before the helper is released, while its PID can still be read.
    const QString line = holderSeen
        ? QStringLiteral("The port %1 is in use by PID %2 (tqn-port-holder).\n").arg(port).arg(holder->processId())
        : QStringLiteral("The port %1 is busy: another program has it open.\n").arg(port);
    if (holder) {
        holder->closeWriteChannel();
        QVERIFY(holder->waitForFinished());
    }
    if (fd >= 0)
        ::close(fd);
    QCOMPARE(run.exitCode, 10);
    QVERIFY2(QString::fromUtf8(run.err).endsWith(line), run.err.constData());
    // The port may appear once in all the messages: the line about the holder must take the place
    // of a general one that names the port, not follow it.
    QCOMPARE(QString::fromUtf8(run.err).count(port), 1);
}

void TestCliDoctor::eachModuleNamesItsHolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("missingFailure");
    // This path is fixed, so the missing module's whole line can be built here. The held port's
    // line needs the port and the PID and is put together in the test.
    const QString missing = QStringLiteral("/dev/tqn-no-such-port");
    const QString file = firmwareFile();
    runner.seedKey(QStringLiteral("TQN_Pro_NA"), naKey);
    QTest::newRow("update")
        << QStringList { QStringLiteral("update"), file }
        << QStringLiteral("code 1, Error opening serial port.  Firmware update failed.")
        << QStringLiteral(
               "  %1: code 1, Error opening serial port.  Firmware update failed. The port %1 does not exist.\n")
               .arg(missing);
    // A complete profile, so that the command gets as far as the port and fails there, not on its
    // input.
    const QString profile = runner.writeFile(QStringLiteral("profile.json"),
        R"({"version": "V1.2.3 000000AB", "configVersion": 7,
            "parameters": {"powerLevel": 20, "uartBaudRate": 115200, "radioIdHigh": 1, "radioIdLow": 2}})");
    QTest::newRow("write --from") << QStringList { QStringLiteral("write"), QStringLiteral("--from"), profile }
                                  << QStringLiteral(
                                         "code 10, Could not communicate with TQN Pro.  Make sure that the device is "
                                         "not in firmware update mode.")
                                  << QStringLiteral(
                                         "  %1: code 10, Could not communicate with TQN Pro.  Make sure that the "
                                         "device is not in firmware update mode. The port %1 does not exist.\n")
                                         .arg(missing);
}

// Among several modules, the one whose port another program holds says so in its own line;
// the others' lines are as they were.
void TestCliDoctor::eachModuleNamesItsHolder()
{
    SKIP_IN_QT_ONLY_BUILD();
    QFETCH(QStringList, arguments);
    QFETCH(QString, failure);
    QFETCH(QString, missingFailure);
    const auto holder = startHolder({ QStringLiteral("--flock"), port });
    QVERIFY(holder);
    const qint64 pid = holder->processId();

    // The held port and the missing one go into the same command, so a holder's name attached to
    // the wrong module would show.
    const CliRun run = runner.run(arguments
        + QStringList {
            QStringLiteral("--port"), port, QStringLiteral("--port"), QStringLiteral("/dev/tqn-no-such-port") });
    holder->closeWriteChannel();
    QVERIFY(holder->waitForFinished());
    // With several modules the process ends with 13, while each module's own code, such as 1 or
    // 10, stands in its line.
    QCOMPARE(run.exitCode, 13);
    // The newlines at both ends make this one whole line, with the holder's sentence directly
    // after the module's usual failure.
    const QString held
        = QStringLiteral("\n  %1: %2 The port %1 is in use by PID %3 (tqn-port-holder).\n").arg(port, failure).arg(pid);
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.contains(held), run.err.constData());
    QVERIFY2(err.contains(missingFailure), run.err.constData());
}

// Qt names its lock file after the path it was given, so a program that opened a link has
// a lock file named after the link.
void TestCliDoctor::lockFileNamedAfterALinkIsFound()
{
    SKIP_IN_QT_ONLY_BUILD();
    if (!QFileInfo(QStringLiteral("/var/lock")).isWritable())
        QSKIP("/var/lock is not writable here");
    const QString link = linkToPort();
    QVERIFY(!link.isEmpty());
    // The link lies outside /dev, so nothing is cut off and the leading slash is replaced too:
    // /tmp/x/module-link gives LCK.._tmp_x_module-link. The copy is needed because replace()
    // changes the string it is called on.
    const QString linkLock
        = QStringLiteral("/var/lock/LCK..") + QString(link).replace(QLatin1Char('/'), QLatin1Char('_'));
    const auto holder = startHolder({ QStringLiteral("--lock"), linkLock });
    QVERIFY(holder);
    const qint64 pid = holder->processId();

    const CliRun run = runner.run({ QStringLiteral("doctor"), QStringLiteral("--port"), link });
    holder->closeWriteChannel();
    QVERIFY(holder->waitForFinished());
    QCOMPARE(run.exitCode, 14);
    // The verdict names the port as the user gave it, by the link and not by the device it leads
    // to.
    const QString expected = QStringLiteral("  FAIL  %1 is in use by PID %2 (tqn-port-holder, lock file %3)\n")
                                 .arg(link)
                                 .arg(pid)
                                 .arg(linkLock);
    QVERIFY2(text(run).contains(expected), run.out.constData());
}

// Each devpts instance (a container's, a chroot's) numbers its pseudo-terminals from 0: the
// same number on another instance is another device, and its holder is none of ours.
void TestCliDoctor::samePtyNumberOfAnotherInstanceIsNoHolder()
{
    SKIP_IN_QT_ONLY_BUILD();
    if (::geteuid() != 0)
        QSKIP("needs root to mount a devpts instance of its own");
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QByteArray where = QFile::encodeName(mountPoint.path());
    // The newinstance option asks for numbering separate from the system's, and ptmxmode makes the
    // instance's own ptmx openable, which has no permissions by default. Containers may refuse the
    // mount even to root, hence a skip and not a failure.
    if (::mount("devpts", where.constData(), "devpts", 0, "newinstance,ptmxmode=0666") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a devpts instance here: %1").arg(std::strerror(errno))));
    QList<int> masters;
    // Runs on every way out, failed checks included. It is declared after the directory and the
    // list, so it is destroyed before them: the masters are closed and the mount detached before
    // the directory is removed. MNT_DETACH works even if something still has the mount in use.
    const auto unmount = qScopeGuard([&] {
        for (const int master : qAsConst(masters))
            ::close(master);
        ::umount2(where.constData(), MNT_DETACH);
    });
    // The new instance hands out 0, 1, 2, ... until it reaches our port's number.
    const int wanted = port.mid(QStringLiteral("/dev/pts/").size()).toInt();
    // Starts below every valid number, so at least one terminal is opened. For port 2 the loop
    // opens 0, 1 and 2 and stops. The masters stay open because closing one frees its number,
    // which would be handed out again and the loop would not get on.
    int index = -1;
    while (index < wanted) {
        const int master = ::open((where + "/ptmx").constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(master >= 0);
        masters.append(master);
        // A new pseudo-terminal is locked, and the helper could not open its other end before this
        // call.
        QCOMPARE(::unlockpt(master), 0);
        QCOMPARE(::ioctl(master, TIOCGPTN, &index), 0);
    }
    const auto holder = startHolder({ QStringLiteral("--open"), mountPoint.filePath(QString::number(index)) });
    QVERIFY(holder);

    const CliRun run = runner.run({ QStringLiteral("doctor"), QStringLiteral("--port"), port });
    holder->closeWriteChannel();
    QVERIFY(holder->waitForFinished());
    QVERIFY2(text(run).contains(QStringLiteral("  pass  no other process holds %1").arg(port)), run.out.constData());
}

// A port that tqnctl holds for an update is waited for: ending it would leave the module
// without firmware.
void TestCliDoctor::runningUpdateIsWaitedFor()
{
    SKIP_IN_QT_ONLY_BUILD();
    const QByteArray key = QByteArrayLiteral("00112233445566778899aabbccddeeff");
    runner.seedKey(QStringLiteral("TQN_Pro_NA"), key);
    // The file, the runner and the emulator must share one key, because the update has to succeed
    // in the end.
    emulator->setVariantKey(key);
    // The verdict is held back for most of the update's 2000 ms wait, with the port open.
    constexpr quint8 verifyCommand = 0x48;
    // The 1800 ms leave doctor time to look while the update waits, yet stay below its limit of
    // 2000 ms, so the delay does not make the update fail.
    emulator->addFault(
        { ModuleEmulator::FaultKind::Delay, verifyCommand, 1, 1800, QByteArray(), ModuleEmulator::Mode::Bootloader });
    const QString file = runner.writeFile(
        QStringLiteral("fw_TQN_Pro_NA.enc"), FirmwareTestImage::encrypt(FirmwareTestImage::pattern(1024), key));
    // Started by hand, because tqnctl has to be running twice at once: the update in the
    // background and doctor beside it.
    QProcess update;
    runner.prepareProcess(update, { QStringLiteral("update"), file, QStringLiteral("--port"), port });
    update.start();
    // The second byte of a frame is its command. The mode is compared as well, so that the same
    // byte sent outside the bootloader does not count.
    const auto verifyAsked = [&] {
        for (const ModuleEmulator::Frame& frame : emulator->transcript()) {
            if (frame.mode == ModuleEmulator::Mode::Bootloader && quint8(frame.bytes.at(1)) == verifyCommand)
                return true;
        }
        return false;
    };
    const qint64 pid = update.processId();
    // From here on the update has the port open and waits for the delayed answer; running doctor
    // earlier could find the port not yet taken.
    QTRY_VERIFY_WITH_TIMEOUT(verifyAsked(), 15000);

    const CliRun run = runner.run({ QStringLiteral("doctor"), QStringLiteral("--port"), port });
    QVERIFY(update.waitForFinished(10000));
    // The update must come through unharmed, which shows that doctor's look at the port did not
    // disturb it.
    QCOMPARE(update.exitCode(), 0);
    // Our programs are not dumpable while they hold a key: only root sees their descriptors; any
    // other user finds the update by its port's lock file, and knows it for ours by its name.
    const QString holder = ::geteuid() == 0 ? QStringLiteral("PID %1 (tqnctl)").arg(pid)
                                            : QStringLiteral("PID %1 (tqnctl, lock file %2)").arg(pid).arg(lockFile());
    const QString expected
        = QStringLiteral("  FAIL  %1 is in use by %2\n        fix: wait until %2 has "
                         "finished, and do not end it: it may be updating the module, and an update cut short "
                         "leaves the module without firmware\n")
              .arg(port, holder);
    QVERIFY2(text(run).contains(expected), run.out.constData());
    // The word may not appear anywhere in the report, not just in this fix.
    QVERIFY2(!text(run).contains(QStringLiteral("kill")), run.out.constData());
}

// Blind users need brltty; the fix takes generic adapters from it instead of removing it.
void TestCliDoctor::brlttyIsKeptForBrailleUsers()
{
    SKIP_IN_QT_ONLY_BUILD();
    // A program that the process list calls brltty.
    const QString brltty = runner.path(QStringLiteral("brltty"));
    // The process list takes the name from the executable file, so a copy called brltty is enough
    // to stand in for the real one.
    QVERIFY(QFile::copy(QStringLiteral(TQN_PORT_HOLDER_PATH), brltty));
    QProcess stand;
    // Without arguments the helper takes no port or lock, so the failure comes from its name
    // alone.
    stand.start(brltty, QStringList());
    QVERIFY(stand.waitForReadyRead(10000));

    const CliRun run = runner.run({ QStringLiteral("doctor"), QStringLiteral("--port"), port });
    stand.closeWriteChannel();
    QVERIFY(stand.waitForFinished());
    QCOMPARE(run.exitCode, 14);
    // Debian's brltty starts from its configuration; some systems add udev rules that claim adapters.
    const QString fix = QFileInfo::exists(QStringLiteral("/usr/lib/udev/rules.d/85-brltty.rules"))
        ? QStringLiteral("keep brltty, which braille displays need, and disable its rules for generic USB serial "
                         "adapters: sudo cp /usr/lib/udev/rules.d/85-brltty.rules /etc/udev/rules.d/, in the copy "
                         "comment out the lines of the adapters marked \"Generic Identifier\", then sudo udevadm "
                         "control --reload-rules && sudo udevadm trigger")
        : QStringLiteral("keep brltty, which braille displays need, and keep it off generic USB serial adapters: name "
                         "the braille display's driver and device in /etc/brltty.conf (braille-driver, "
                         "braille-device) instead of auto, then sudo systemctl restart brltty");
    const QString expected = QStringLiteral("  FAIL  brltty is running; it takes over USB serial bridges that it "
                                            "mistakes for braille displays\n        fix: ")
        + fix + QLatin1Char('\n');
    QVERIFY2(text(run).contains(expected), run.out.constData());
}

void TestCliDoctor::helpListsDoctorAndItsExitCode()
{
    const CliRun help = runner.run({ QStringLiteral("--help") });
    QCOMPARE(help.exitCode, 0);
    // The column spacing is part of the expected text, so realigning the help table means changing
    // this line too.
    QVERIFY2(
        help.out.contains("\n  doctor [--port P]                 find what keeps a port from working, and the fix\n"),
        help.out.constData());
    QVERIFY2(help.out.contains("\n  14     doctor: a check failed\n"), help.out.constData());
    const CliRun doctorHelp = runner.run({ QStringLiteral("doctor"), QStringLiteral("--help") });
    QCOMPARE(doctorHelp.exitCode, 0);
    QVERIFY2(doctorHelp.out.contains("Exit codes: 0 every check passed, 14 a check failed, 64 usage error."),
        doctorHelp.out.constData());
    const CliRun version = runner.run({ QStringLiteral("--version") });
    // Compares the whole output, so the version line must stand alone, with the number the build
    // defines.
    QCOMPARE(version.out, QByteArray("tqnctl " TQN_VERSION "\n"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The class is declared in a
// source file, so its moc output has to be included below it.
QTEST_GUILESS_MAIN(TestCliDoctor)
#include "tst_clidoctor.moc"
