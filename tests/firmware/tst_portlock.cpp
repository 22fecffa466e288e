#include "ConfiguratorTransaction.h"
#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "PortLock.h"
#include "TALU_Updater.h"
#include "TALU_Updater_Worker.h"
#include "TestPlatform.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const QByteArray naKey = "2B7E151628AED2A6ABF7158809CF4F3C";
constexpr int refusedAttempts = 100;

// The port is in exclusive mode: a plain open by anyone but root is refused.
bool isExclusive(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    int exclusive = 0;
    const bool asked = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    return asked && exclusive != 0;
}

// One configuration exchange, as a second program would start it; its error.
int exchangeOnce(const QString& port)
{
    ConfiguratorTransaction transaction(port, 8, QByteArray());
    int outcome = -1;
    QObject::connect(
        &transaction, &ConfiguratorTransaction::transactionComplete, &transaction,
        [&outcome](ConfiguratorTransaction::transactionError_e error) { outcome = int(error); }, Qt::DirectConnection);
    transaction.beginTransaction();
    transaction.wait();
    return outcome;
}
} // namespace

// The lock on a port comes before the port is opened, and a refused one never opens it.
class TestPortLock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lockIsTheDevicesWhateverItsName();
    void sequenceLockServesItsOwnExchangesOnly();
    void portNamesStandForDevices_data();
    void portNamesStandForDevices();
    void lockingGivesNoControllingTerminal();
    void refusedAttemptsLeaveARunningUpdateAlone_data();
    void refusedAttemptsLeaveARunningUpdateAlone();

private:
    QTemporaryDir dir;
};

void TestPortLock::initTestCase()
{
    QVERIFY(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    QVERIFY(FirmwareKeyStore().setKey("TQN_Pro_NA", naKey));
}

void TestPortLock::lockIsTheDevicesWhateverItsName()
{
    if (!TQN_POSIX)
        QSKIP("the Qt-only build takes no lock of its own beyond Qt's");
    ModuleEmulator emulator;
    QVERIFY(emulator.start());
    const QString link = dir.filePath("module-link");
    QVERIFY(QFile::link(emulator.portName(), link));

    PortLock first;
    QCOMPARE(first.acquire(emulator.portName()), PortLock::Outcome::Locked);
    PortLock second;
    QCOMPARE(second.acquire(link), PortLock::Outcome::Busy);
    QVERIFY(!second.isHeld());
    first.release();
    QCOMPARE(second.acquire(link), PortLock::Outcome::Locked);
    // A path from the current folder is that path, not a name in /dev.
    second.release();
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    QCOMPARE(second.acquire("./module-link"), PortLock::Outcome::Locked);
    QVERIFY(QDir::setCurrent(here));
    QCOMPARE(first.acquire(emulator.portName()), PortLock::Outcome::Busy);
    second.release();
    QCOMPARE(first.acquire(dir.filePath("no-such-port")), PortLock::Outcome::Unavailable);
    QCOMPARE(first.acquire(QString()), PortLock::Outcome::Unavailable);
    QVERIFY(emulator.lineSettingsChanges().isEmpty());
    QFile::remove(link);
}

void TestPortLock::portNamesStandForDevices_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");
    QTest::newRow("a name: in /dev") << "ttyUSB0"
                                     << "/dev/ttyUSB0";
    QTest::newRow("a name with a folder: in /dev") << "serial/by-id/x"
                                                   << "/dev/serial/by-id/x";
    QTest::newRow("an absolute path") << "/dev/serial/by-id/x"
                                      << "/dev/serial/by-id/x";
    QTest::newRow("a path from here") << "./module"
                                      << "./module";
    QTest::newRow("a path from the folder above") << "../module"
                                                  << "../module";
}

void TestPortLock::portNamesStandForDevices()
{
    QFETCH(QString, name);
    QFETCH(QString, device);
    QCOMPARE(PortLock::devicePath(name), device);
}

// Opened by a process that leads its session and has no terminal yet, a terminal would become
// that process's controlling one (and its hang-up a signal to it) unless the open says not to.
void TestPortLock::lockingGivesNoControllingTerminal()
{
    if (!TQN_POSIX)
        QSKIP("the Qt-only build opens nothing to take a lock");
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // 2: could not lead a session or lock; 1: the lock's open made the terminal ours.
        if (::setsid() < 0)
            ::_exit(2);
        PortLock lock;
        if (lock.acquire(terminal) != PortLock::Outcome::Locked)
            ::_exit(2);
        const int controlling = ::open("/dev/tty", O_RDONLY | O_NOCTTY);
        ::_exit(controlling >= 0 ? 1 : 0);
    }
    int status = -1;
    QCOMPARE(::waitpid(child, &status, 0), child);
    ::close(master);
    QVERIFY(WIFEXITED(status));
    QVERIFY2(WEXITSTATUS(status) != 2, "the child could not lead a session or lock the terminal");
    QCOMPARE(WEXITSTATUS(status), 0);
}

// An exchange of the sequence goes out under its lock; anything else on the port is refused, and
// the lock stays taken until the last of its holders lets go of it.
void TestPortLock::sequenceLockServesItsOwnExchangesOnly()
{
    if (!TQN_POSIX)
        QSKIP("the Qt-only build takes no lock of its own beyond Qt's");
    ModuleEmulator emulator;
    QVERIFY(emulator.start());
    const QString port = emulator.portName();
    PortLock::Shared sequence = PortLock::forSequence(port);
    QVERIFY(sequence->isHeld());
    QVERIFY(sequence->covers(port));

    PortLock exchange;
    QVERIFY(exchange.acquireFor(port, sequence.get()));
    QVERIFY(!exchange.isHeld());
    QVERIFY(!exchange.acquireFor(port, nullptr));
    PortLock other;
    QCOMPARE(other.acquire(port), PortLock::Outcome::Busy);
    QCOMPARE(exchangeOnce(port), int(ConfiguratorTransaction::TRANSACTION_ERROR_PORT));

    // The worker of the update holds it until its port closes.
    TALU_Updater_Worker worker(port, QString());
    worker.sequenceLock = std::move(sequence);
    QVERIFY(!worker.openSerialPort());
    // Busy; without root the port's exclusive mode refuses even the lock's read-only open.
    QVERIFY(!PortLock::mayOpen(other.acquire(port)));
    worker.closeSerialPort();
    QCOMPARE(other.acquire(port), PortLock::Outcome::Locked);
}

void TestPortLock::refusedAttemptsLeaveARunningUpdateAlone_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("asUpdate"); // a second update rather than a configuration exchange
    QTest::newRow("configuration exchange through a link") << true << false;
    QTest::newRow("second update through a link") << true << true;
}

// A second program refused while an update runs must change nothing on the line: no settings
// applied and restored, and the port left in exclusive mode. Through a link, as root is, Qt's own
// lock file (named after the path) does not keep it out.
void TestPortLock::refusedAttemptsLeaveARunningUpdateAlone()
{
    QFETCH(bool, throughLink);
    QFETCH(bool, asUpdate);
    if (!TQN_POSIX && throughLink)
        QSKIP("the Qt-only build takes no lock of its own beyond Qt's"
              "; through a link, Qt's lock file is another one");
    ModuleEmulator emulator;
    QVERIFY(emulator.start());
    emulator.setMode(ModuleEmulator::Mode::Bootloader);
    emulator.setVariantKey(naKey);
    emulator.setLineTiming(true); // an update long enough for every attempt
    const QString file = dir.filePath("fw.enc");
    QVERIFY(
        FirmwareTestImage::writeFile(file, FirmwareTestImage::encrypt(FirmwareTestImage::pattern(64 * 1024), naKey)));
    const QString link = dir.filePath("update-link");
    QFile::remove(link);
    QVERIFY(QFile::link(emulator.portName(), link));
    const QString other = throughLink ? link : emulator.portName();

    TALU_Updater updater(emulator.portName(), file);
    int code = -1;
    QObject::connect(&updater, &TALU_Updater::statusCode, [&code](int value) { code = value; });
    updater.start();
    QVERIFY(emulator.waitForFrames(20, 10000)); // well into the image by now
    QVERIFY(isExclusive(emulator.portName()));
    emulator.clearLineSettingsChanges();

    for (int attempt = 0; attempt < refusedAttempts; ++attempt) {
        if (asUpdate) {
            TALU_Updater_Worker second(other, file);
            QVERIFY(second.openSerialPort()); // true: refused
            QVERIFY(!second.serialPort.isOpen());
        } else {
            QCOMPARE(exchangeOnce(other), int(ConfiguratorTransaction::TRANSACTION_ERROR_PORT));
        }
    }
    QTest::qWait(100); // for the emulator to take in what the line reported
    QVERIFY2(updater.isRunning(), "the update ended before the attempts did");
    QCOMPARE(emulator.lineSettingsChanges().size(), 0);
    QVERIFY(isExclusive(emulator.portName()));
    QTRY_COMPARE_WITH_TIMEOUT(code, 0, 60000);
    updater.wait();
    QFile::remove(link);
}

QTEST_GUILESS_MAIN(TestPortLock)
#include "tst_portlock.moc"
