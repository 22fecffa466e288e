/*
 * Diagnoses why a serial port on Linux cannot be used, and words each finding with a remedy. The
 * constructor takes one snapshot of the processes in /proc with the character devices they hold,
 * and the holder, ModemManager and brltty checks are answered from it, so a fresh object is needed
 * to see later changes. Device state, permissions and lock files are read when a check runs.
 * portChecks first makes sure that the path is a device, because the checks after it depend on
 * that. The static helpers add a single line about the port to an error message, trying the most
 * specific cause first.
 */
#include "PortDoctor.h"

#include "GuardedFile.h"
#include "PortLock.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace {
// These two paths and the reload command are only quoted in the advice texts; nothing here writes
// or runs them.
const QString ruleFile = QStringLiteral("/etc/udev/rules.d/60-tqn-pro.rules");
const QString exampleRule = QStringLiteral(TQN_DOC_DIR "/60-tqn-pro.rules");
const QString reloadRules = QStringLiteral("sudo udevadm control --reload-rules && sudo udevadm trigger");
// On many systems one of these is a link to the other, so lockHolders compares their canonical
// paths before it searches them.
const QStringList lockDirectories = { QStringLiteral("/var/lock"), QStringLiteral("/run/lock") };
// Unix98 pseudo-terminal slaves: majors 136 to 143, 256 minors each; the master is /dev/ptmx.
constexpr unsigned int firstPtyMajor = 136;
constexpr unsigned int lastPtyMajor = 143;
constexpr unsigned int ptmxMajor = 5;
constexpr unsigned int ptmxMinor = 2;

// A lock file or an entry of /proc; a FIFO put in a lock file's place is not waited on.
QByteArray readSmallFile(const QString& path)
{
    // A failed read gives an empty array, so callers cannot tell a missing file from an empty one
    // and treat both as no information.
    QByteArray bytes;
    return GuardedFile::read(path, 4096, &bytes, nullptr) ? bytes : QByteArray();
}

// The kernel cuts the comm name to 15 characters, so a longer program name appears shortened here,
// and a comparison in isRunning would need the shortened form. The name is unknown when the
// process has ended in the meantime.
QString processName(qint64 pid)
{
    const QByteArray name = readSmallFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed();
    return name.isEmpty() ? QStringLiteral("unknown") : QString::fromLocal8Bit(name);
}

// Numeric entries of a directory under /proc, as the kernel lists them.
QList<qint64> numericEntries(const QByteArray& directory)
{
    QList<qint64> numbers;
    DIR* dir = ::opendir(directory.constData());
    // A directory that may not be read, such as the fd directory of another user's process, gives
    // the same empty list as one without entries.
    if (!dir)
        return numbers;
    while (const dirent* entry = ::readdir(dir)) {
        bool ok = false;
        // The conversion fails for ".", ".." and names such as "self", which keeps them out of the
        // list.
        const qint64 number = QByteArray(entry->d_name).toLongLong(&ok);
        if (ok)
            numbers.append(number);
    }
    ::closedir(dir);
    return numbers;
}

// Finds which pseudo-terminal a master descriptor belongs to: the line "tty-index:", a tab and "5"
// loses its ten-character label and then the tab, which gives 5. The result is -1 when no such
// line exists.
int ptyIndexFromFdInfo(const QByteArray& info)
{
    for (const QByteArray& line : info.split('\n')) {
        if (line.startsWith("tty-index:"))
            return line.mid(10).trimmed().toInt();
    }
    return -1;
}

// Gives the number N of /dev/pts/N, or -1 for a device that is no pseudo-terminal slave. Major 137
// with minor 4 gives (137 - 136) * 256 + 4 = 260.
int ptySlaveIndex(dev_t device)
{
    const unsigned int major = ::major(device);
    if (major < firstPtyMajor || major > lastPtyMajor)
        return -1;
    return int((major - firstPtyMajor) * 256 + ::minor(device));
}

// Uses the effective user, the one accessCheck tests access for, and falls back to the number when
// the user database has no entry.
QString userName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

QString groupName(gid_t gid)
{
    const group* entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

QString ownerName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// The groups this process runs with, fixed at login.
bool processHasGroup(gid_t gid)
{
    // Asked separately because getgroups need not include the effective group in its list.
    if (::getegid() == gid)
        return true;
    // The first call, with size 0, only returns the number of groups; the second fills the array.
    // An error gives -1, which leaves the array empty and the answer false.
    const int count = ::getgroups(0, nullptr);
    QVector<gid_t> groups(qMax(count, 0));
    const int filled = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int k = 0; k < filled; ++k) {
        if (groups.at(k) == gid)
            return true;
    }
    return false;
}

// The groups the user database gives the user now, which a new login would get.
bool databaseHasGroup(gid_t gid)
{
    const passwd* entry = ::getpwuid(::geteuid());
    if (!entry)
        return false;
    // Copied because getpwuid returns static storage that a later lookup may overwrite.
    const QByteArray name(entry->pw_name);
    const gid_t primary = entry->pw_gid;
    int count = 64;
    QVector<gid_t> groups(count);
    // When the array is too small, the call returns -1 and puts the number needed into count. With
    // 70 groups the first call fails at 64, the array grows to 70 and the second call succeeds.
    if (::getgrouplist(name.constData(), primary, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(name.constData(), primary, groups.data(), &count) < 0)
            return false;
    }
    // After success count is the number of groups found, which may be less than the size of the
    // array.
    for (int k = 0; k < count; ++k) {
        if (groups.at(k) == gid)
            return true;
    }
    return false;
}

// Gives text such as "PID 812 (term, lock file /var/lock/LCK..ttyUSB0), PID 900 (cat)"; the lock
// file is named only for holders found through one.
QString describeHolders(const QList<PortDoctor::holder_s>& holders)
{
    QStringList parts;
    for (const PortDoctor::holder_s& holder : holders) {
        QString part = QStringLiteral("PID %1 (%2").arg(holder.pid).arg(holder.name);
        if (!holder.lockFile.isEmpty())
            part += QStringLiteral(", lock file %1").arg(holder.lockFile);
        parts.append(part + QLatin1Char(')'));
    }
    return parts.join(QStringLiteral(", "));
}

PortDoctor::check_s passed(const QString& id, const QString& text)
{
    return { id, true, text, QString() };
}

PortDoctor::check_s failed(const QString& id, const QString& text, const QString& fix)
{
    return { id, false, text, fix };
}
} // namespace

PortDoctor::PortDoctor()
{
    const qint64 self = ::getpid();
    for (const qint64 pid : numericEntries("/proc")) {
        // This process is left out, so a port it has open itself is not reported as taken.
        if (pid == self)
            continue;
        process_s process;
        process.pid = pid;
        process.name = processName(pid);
        const QByteArray fdDirectory = "/proc/" + QByteArray::number(pid) + "/fd";
        for (const qint64 fd : numericEntries(fdDirectory)) {
            // stat follows the descriptor's link to the device itself, so holders are later
            // matched by device number, whatever name they opened the port under. It fails when
            // the descriptor was closed after the listing.
            struct stat status { };
            if (::stat((fdDirectory + '/' + QByteArray::number(fd)).constData(), &status) != 0
                || !S_ISCHR(status.st_mode))
                continue;
            process.devices.append(status.st_rdev);
            // All pseudo-terminal masters opened through ptmx share this one device number, so the
            // number alone cannot tell which terminal is meant; fdinfo supplies the index.
            if (::major(status.st_rdev) == ptmxMajor && ::minor(status.st_rdev) == ptmxMinor) {
                const QString info = QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd);
                const int index = ptyIndexFromFdInfo(readSmallFile(info));
                if (index >= 0)
                    process.ptyMasters.append(index);
            }
        }
        // Added even when no descriptor could be read, because isRunning needs the names of other
        // users' processes as well.
        m_processes.append(process);
    }
}

QString PortDoctor::devicePath(const QString& port)
{
    return PortLock::devicePath(port);
}

// Later checks read the device number or open the node, so a path that is no device ends the list
// after the first entry. The latency check opens the port and therefore runs only when access is
// granted; it looks at the canonical path, so a link to a ttyUSB device gets it too.
QList<PortDoctor::check_s> PortDoctor::portChecks(const QString& port) const
{
    const QString path = devicePath(port);
    bool isDevice = false;
    QList<check_s> checks { existsCheck(path, &isDevice) };
    if (!isDevice)
        return checks;
    bool canOpen = false;
    checks.append(accessCheck(path, &canOpen));
    checks.append(holdersCheck(path));
    checks.append(modemManagerCheck(path));
    checks.append(brlttyCheck());
    if (canOpen && QFileInfo(path).canonicalFilePath().startsWith(QLatin1String("/dev/ttyUSB")))
        checks.append(lowLatencyCheck(path));
    return checks;
}

// Of the checks, brlttyCheck is the one that needs no path, so it can still run when there is no
// port to name.
QList<PortDoctor::check_s> PortDoctor::noPortChecks() const
{
    return { failed(QStringLiteral("exists"), QStringLiteral("no serial port is listed"),
                 QStringLiteral("plug the module in; if no ttyACM or ttyUSB device appears, see what the kernel "
                                "says: sudo dmesg | tail")),
        brlttyCheck() };
}

// stat follows links, so a link to a serial device passes and a dangling link counts as not
// existing. isDevice is set on each way out, and portChecks relies on it.
PortDoctor::check_s PortDoctor::existsCheck(const QString& path, bool* isDevice) const
{
    const QString id = QStringLiteral("exists");
    struct stat status { };
    *isDevice = false;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return failed(id, QStringLiteral("%1 does not exist").arg(path),
            QStringLiteral("plug the module in and take its port from: tqnctl ports"));
    if (!S_ISCHR(status.st_mode))
        return failed(id, QStringLiteral("%1 is not a serial device").arg(path),
            QStringLiteral("take the port from: tqnctl ports"));
    *isDevice = true;
    return passed(id, QStringLiteral("%1 exists").arg(path));
}

// Tells three refusals apart, each with its own remedy: the user is in the group but this login
// predates that, the user is not in the group, or the group would not help.
PortDoctor::check_s PortDoctor::accessCheck(const QString& path, bool* canOpen) const
{
    const QString id = QStringLiteral("access");
    const QString user = userName();
    const QByteArray encoded = QFile::encodeName(path);
    // The effective ids decide, as for open(); ACLs from the uaccess tag count too.
    *canOpen = ::faccessat(AT_FDCWD, encoded.constData(), R_OK | W_OK, AT_EACCESS) == 0;
    if (*canOpen)
        return passed(id, QStringLiteral("%1 can open %2 read-write").arg(user, path));

    struct stat status { };
    ::stat(encoded.constData(), &status);
    const QString group = groupName(status.st_gid);
    // Padded to three octal digits after a leading zero, so 0660 reads "0660" and 0060 reads
    // "0060".
    const QString mode = QStringLiteral("0%1").arg(status.st_mode & 0777, 3, 8, QLatin1Char('0'));
    // Both bits are required. Mode 0620 gives the group only 0020 of 0060, so joining the group
    // would not be enough and the udev rule is advised instead.
    const bool groupMayUse = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMayUse && !processHasGroup(status.st_gid)) {
        // The process keeps the groups of its login, while the database already shows a later
        // usermod; a difference between the two means that a new login is enough.
        if (databaseHasGroup(status.st_gid))
            return failed(id,
                QStringLiteral("%1 cannot open %2 read-write yet: %1 is in the group %3, but this login started "
                               "before %1 was added to it")
                    .arg(user, path, group),
                QStringLiteral("log out and in again (or, for this shell only: newgrp %1)").arg(group));
        return failed(id,
            QStringLiteral("%1 cannot open %2 read-write: it belongs to the group %3 (mode %4), and %1 is not a "
                           "member")
                .arg(user, path, group, mode),
            QStringLiteral("sudo usermod -aG %1 %2, then log out and in again").arg(group, user));
    }
    // Reached when the group lacks read or write permission, or when this process has the group
    // and is refused all the same.
    return failed(id,
        QStringLiteral("%1 cannot open %2 read-write (owner %3, group %4, mode %5)")
            .arg(user, path, ownerName(status.st_uid), group, mode),
        QStringLiteral("give the user at the seat access with the udev rule: sudo install -m 644 %1 /etc/udev/rules.d/ "
                       "(with the module's USB IDs filled in), then %2")
            .arg(exampleRule, reloadRules));
}

PortDoctor::check_s PortDoctor::holdersCheck(const QString& path) const
{
    const QString id = QStringLiteral("holders");
    const QList<holder_s> found = holders(path);
    // An empty list proves little without root, so the passed text then states how far the search
    // could see.
    if (found.isEmpty()) {
        // Without root, /proc shows only our own processes' descriptors.
        const QString scope = ::geteuid() == 0
            ? QString()
            : QStringLiteral(" (only this user's processes can be seen; as root all would be)");
        return passed(id, QStringLiteral("no other process holds %1").arg(path) + scope);
    }
    QStringList pids;
    for (const holder_s& holder : found)
        pids.append(QString::number(holder.pid));
    return failed(id, QStringLiteral("%1 is in use by %2").arg(path, describeHolders(found)),
        QStringLiteral("end that program first: kill %1").arg(pids.join(QLatin1Char(' '))));
}

PortDoctor::check_s PortDoctor::modemManagerCheck(const QString& path) const
{
    const QString id = QStringLiteral("modemmanager");
    // The process is looked for before the udev data, since the ignore mark matters only while
    // ModemManager runs.
    if (!isRunning(QStringLiteral("ModemManager")))
        return passed(id, QStringLiteral("ModemManager is not running"));
    struct stat status { };
    ::stat(QFile::encodeName(path).constData(), &status);
    // udev names its record after the device number, for example c188:0 for the first ttyUSB
    // device, so a link and its target lead to the same record.
    const QByteArray udevData = readSmallFile(
        QStringLiteral("/run/udev/data/c%1:%2").arg(::major(status.st_rdev)).arg(::minor(status.st_rdev)));
    // The line ends are part of the search, so a longer value or property name does not match. The
    // second test covers a first line, which has no line end before it.
    if (udevData.contains("\nE:ID_MM_DEVICE_IGNORE=1\n") || udevData.startsWith("E:ID_MM_DEVICE_IGNORE=1\n"))
        return passed(
            id, QStringLiteral("ModemManager is running, but leaves %1 alone (ID_MM_DEVICE_IGNORE)").arg(path));
    return failed(id,
        QStringLiteral("ModemManager is running and may probe %1, which garbles the first exchanges").arg(path),
        QStringLiteral("add ENV{ID_MM_DEVICE_IGNORE}=\"1\" to the module's line in %1 (example: %2), then %3; "
                       "or, if no modem is used: sudo systemctl disable --now ModemManager")
            .arg(ruleFile, exampleRule, reloadRules));
}

PortDoctor::check_s PortDoctor::brlttyCheck() const
{
    const QString id = QStringLiteral("brltty");
    if (!isRunning(QStringLiteral("brltty")))
        return passed(id, QStringLiteral("brltty is not running"));
    return failed(id,
        QStringLiteral("brltty is running; it takes over USB serial bridges that it mistakes for braille displays"),
        QStringLiteral("if no braille display is used: sudo apt-get remove brltty"));
}

PortDoctor::check_s PortDoctor::lowLatencyCheck(const QString& path) const
{
    const QString id = QStringLiteral("lowLatency");
    // Read-only and non-blocking: nothing is set, and a missing carrier does not hold us up.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    serial_struct serial {};
    // The ioctl is tried only on an open descriptor; a failed open and a driver that does not
    // support the request both count as not known.
    const bool known = fd >= 0 && ::ioctl(fd, TIOCGSERIAL, &serial) == 0;
    if (fd >= 0)
        ::close(fd);
    // An unknown setting passes, because there is nothing the user could change with setserial.
    if (!known)
        return passed(id, QStringLiteral("the driver of %1 reports no low-latency setting").arg(path));
    if (serial.flags & ASYNC_LOW_LATENCY)
        return passed(id, QStringLiteral("the low-latency flag of %1 is set").arg(path));
    return failed(id,
        QStringLiteral("the low-latency flag of %1 is not set, so the bridge holds replies back").arg(path),
        QStringLiteral("sudo setserial %1 low_latency (package setserial)").arg(path));
}

// Joins two sources: open descriptors from the snapshot and lock files read now. Lock files can
// reveal a holder whose descriptors this user may not read. Each process is listed once, and the
// descriptor entry, which names no lock file, wins.
QList<PortDoctor::holder_s> PortDoctor::holders(const QString& port) const
{
    const QString path = devicePath(port);
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISCHR(status.st_mode))
        return {};
    const int ptyIndex = ptySlaveIndex(status.st_rdev);
    QList<holder_s> found;
    QSet<qint64> seen;
    for (const process_s& process : m_processes) {
        // A process that holds both the slave and its master is the one providing the
        // pseudo-terminal, not a rival for it: for /dev/pts/5 a process with master index 5 is
        // skipped. The index test keeps real ports, with index -1, out of this rule.
        if (!process.devices.contains(status.st_rdev) || (ptyIndex >= 0 && process.ptyMasters.contains(ptyIndex)))
            continue;
        found.append({ process.pid, process.name, QString() });
        seen.insert(process.pid);
    }
    for (const holder_s& holder : lockHolders(path)) {
        if (seen.contains(holder.pid))
            continue;
        found.append(holder);
        seen.insert(holder.pid);
    }
    return found;
}

QList<PortDoctor::holder_s> PortDoctor::lockHolders(const QString& path) const
{
    // The UUCP convention Qt follows too: LCK.. and the path below /dev with '/' as '_'. Qt
    // names the file after the path it was given, so a link and its device have a file each.
    QStringList names;
    // A link /dev/serial/by-path/x gives "serial_by-path_x" and its target /dev/ttyUSB0 gives
    // "ttyUSB0". The canonical path is empty when the target is missing and is then dropped, and a
    // path that is no link gives one name instead of two.
    for (QString name : { path, QFileInfo(path).canonicalFilePath() }) {
        if (name.startsWith(QLatin1String("/dev/")))
            name.remove(0, 5);
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    QList<holder_s> found;
    QSet<QString> directoriesSeen;
    for (const QString& directory : lockDirectories) {
        const QString real = QFileInfo(directory).canonicalFilePath();
        // Skips a directory that does not exist, or that was already searched under its other
        // name.
        if (real.isEmpty() || directoriesSeen.contains(real))
            continue;
        directoriesSeen.insert(real);
        for (const QString& name : names) {
            const QString lockFile = directory + QStringLiteral("/LCK..") + name;
            bool ok = false;
            // The number is usually padded with blanks, so the first line is trimmed: "      1234"
            // gives 1234. A missing file leaves ok false. Zero and negative numbers must be ruled
            // out before kill, which would take them as process groups. Signal 0 sends nothing and
            // only tests for existence; EPERM means that the process lives but belongs to another
            // user.
            const qint64 pid = readSmallFile(lockFile).split('\n').value(0).trimmed().toLongLong(&ok);
            // A lock whose process is gone is stale and stops nobody.
            if (!ok || pid <= 0 || pid == ::getpid() || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
                continue;
            found.append({ pid, processName(pid), lockFile });
        }
    }
    return found;
}

// Compares the whole name, including case, with the snapshot, so a process started after
// construction is not found.
bool PortDoctor::isRunning(const QString& name) const
{
    for (const process_s& process : m_processes) {
        if (process.name == name)
            return true;
    }
    return false;
}

// Takes a new snapshot for each call, so the answer fits the moment of the error. Named holders
// come first, then a lock whose owner cannot be named, then a missing port or refused permission.
// When none applies the message returns unchanged, and an empty message gets the line without the
// separator.
QString PortDoctor::withHolders(const QString& message, const QString& port, QChar separator)
{
    const QList<holder_s> found = PortDoctor().holders(port);
    QString line;
    if (!found.isEmpty())
        line = QStringLiteral("The port %1 is in use by %2.").arg(devicePath(port), describeHolders(found));
    else if (isLockedByOther(port))
        line = QStringLiteral("The port %1 is busy: another program has it open.").arg(devicePath(port));
    else
        line = openProblem(port);
    if (line.isEmpty())
        return message;
    return message.isEmpty() ? line : message + separator + line;
}

QString PortDoctor::openProblem(const QString& port)
{
    const QString path = devicePath(port);
    const QByteArray name = QFile::encodeName(path);
    struct stat status { };
    // ENOTDIR covers a path that goes on below something that is no directory. Other stat errors
    // are left for the open below to judge.
    if (::stat(name.constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return QStringLiteral("The port %1 does not exist.").arg(path);
    // Non-blocking and given back at once, as in isLockedByOther; only the refusal is of interest.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return QString();
    }
    // errno still comes from the open, as nothing was called in between. Other causes give an
    // empty text, so withHolders adds nothing about them.
    if (errno != EACCES && errno != EPERM)
        return QString();
    return QStringLiteral("Permission denied on %1; run: tqnctl doctor --port %2").arg(path, port);
}

bool PortDoctor::isLockedByOther(const QString& port)
{
    // Non-blocking, so that a missing carrier does not hold us up; the descriptor, and with it
    // any lock it got, is given back at once.
    const int fd = ::open(QFile::encodeName(devicePath(port)).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Any other refusal, such as missing permission, is not a lock and is left to openProblem.
    // Exclusive mode does not stop a process with administrator rights, so for root the flock
    // below has to decide.
    if (fd < 0)
        return errno == EBUSY; // opened exclusively (TIOCEXCL), as Qt's serial ports do
    // LOCK_NB makes the call return at once instead of waiting for the owner. Only EWOULDBLOCK
    // means that the lock is held; another failure is not reported as busy.
    const bool refused = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return refused;
}
