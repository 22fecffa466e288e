#include "SystemInspector.h"

#include <QFile>
#include <QFileInfo>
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

#include <algorithm>
#include <cerrno>

namespace {
// Our own programs hold a port while they update a module; ending one then leaves the module
// without firmware. /proc/PID/exe names the program whatever its argv[0] or comm says.
const QStringList ourPrograms
    = { QStringLiteral("tqnctl"), QStringLiteral("tqn-configurator"), QStringLiteral("tqn-station") };
// Unix98 pseudo-terminal slaves: majors 136 to 143, 256 minors each; the master is /dev/ptmx.
constexpr unsigned int firstPtyMajor = 136;
constexpr unsigned int lastPtyMajor = 143;
constexpr unsigned int ptmxMajor = 5;
constexpr unsigned int ptmxMinor = 2;
// What the kernel keeps of a program's name in /proc/PID/comm.
constexpr int commLength = 15;

// Numeric entries of a directory under /proc, as the kernel lists them.
QList<qint64> numericEntries(const QByteArray& directory)
{
    QList<qint64> numbers;
    DIR* dir = ::opendir(directory.constData());
    if (!dir)
        return numbers;
    while (const dirent* entry = ::readdir(dir)) {
        bool ok = false;
        const qint64 number = QByteArray(entry->d_name).toLongLong(&ok);
        if (ok)
            numbers.append(number);
    }
    ::closedir(dir);
    return numbers;
}

int ptyIndexFromFdInfo(const QByteArray& info)
{
    for (const QByteArray& line : info.split('\n')) {
        if (line.startsWith("tty-index:"))
            return line.mid(10).trimmed().toInt();
    }
    return -1;
}

int ptySlaveIndex(dev_t device)
{
    const unsigned int major = ::major(device);
    if (major < firstPtyMajor || major > lastPtyMajor)
        return -1;
    return int((major - firstPtyMajor) * 256 + ::minor(device));
}

QString userNameOf(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupNameOf(gid_t gid)
{
    const group* entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

SystemInspector::ptyMaster_s ptyMaster(qint64 pid, const QByteArray& fdPath, quint64 fileSystem)
{
    SystemInspector::ptyMaster_s master;
    master.index = ptyIndexFromFdInfo(SystemInspector::readSmallFile(
        QString::fromLatin1(fdPath).replace(QStringLiteral("/fd/"), QStringLiteral("/fdinfo/"))));
    // As the kernel finds a master's instance: a ptmx inside a devpts belongs to it; /dev/ptmx
    // to the devpts mounted on "pts" beside it, as the process sees its file system.
    char target[4096];
    const ssize_t length = ::readlink(fdPath.constData(), target, sizeof target - 1);
    if (length <= 0)
        return master;
    const QByteArray opened(target, int(length));
    const QByteArray beside
        = "/proc/" + QByteArray::number(pid) + "/root" + opened.left(opened.lastIndexOf('/')) + "/pts";
    struct stat status { };
    if (::stat(beside.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        master.instance = status.st_dev;
    else
        master.instance = fileSystem;
    return master;
}
} // namespace

bool SystemInspector::readsTheSystem()
{
    return true;
}

bool SystemInspector::isRoot()
{
    return ::geteuid() == 0;
}

qint64 SystemInspector::ownPid()
{
    return ::getpid();
}

QString SystemInspector::userName()
{
    return userNameOf(::geteuid());
}

QList<SystemInspector::process_s> SystemInspector::processes()
{
    QList<process_s> found;
    const qint64 self = ::getpid();
    for (const qint64 pid : numericEntries("/proc")) {
        if (pid == self)
            continue;
        process_s process;
        process.pid = pid;
        process.name = processName(pid);
        const QByteArray fdDirectory = "/proc/" + QByteArray::number(pid) + "/fd";
        for (const qint64 fd : numericEntries(fdDirectory)) {
            const QByteArray fdPath = fdDirectory + '/' + QByteArray::number(fd);
            struct stat status { };
            if (::stat(fdPath.constData(), &status) != 0 || !S_ISCHR(status.st_mode))
                continue;
            process.devices.append({ quint64(status.st_dev), quint64(status.st_rdev) });
            if (::major(status.st_rdev) == ptmxMajor && ::minor(status.st_rdev) == ptmxMinor) {
                const ptyMaster_s master = ptyMaster(pid, fdPath, status.st_dev);
                if (master.index >= 0)
                    process.ptyMasters.append(master);
            }
        }
        process.isOurs = isOurProgram(pid);
        found.append(process);
    }
    return found;
}

QString SystemInspector::processName(qint64 pid)
{
    const QByteArray name = readSmallFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed();
    return name.isEmpty() ? QStringLiteral("unknown") : QString::fromLocal8Bit(name);
}

bool SystemInspector::isOurProgram(qint64 pid)
{
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (!target.isEmpty()) {
        QString program = QFileInfo(target).fileName();
        // A program replaced by an upgrade while it runs.
        program.remove(QStringLiteral(" (deleted)"));
        return ourPrograms.contains(program);
    }
    // Ours make themselves non-dumpable before they read a key; then only root may read the exe
    // link, while comm, the name's first 15 bytes, stays readable to everyone.
    const QString comm = processName(pid);
    return std::any_of(ourPrograms.cbegin(), ourPrograms.cend(),
        [&comm](const QString& program) { return program.left(commLength) == comm; });
}

bool SystemInspector::isAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

SystemInspector::node_s SystemInspector::node(const QString& path)
{
    node_s node;
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return node;
    node.exists = true;
    node.isCharacterDevice = S_ISCHR(status.st_mode);
    node.fileSystem = status.st_dev;
    node.device = status.st_rdev;
    node.ptyIndex = node.isCharacterDevice ? ptySlaveIndex(status.st_rdev) : -1;
    node.groupId = status.st_gid;
    node.ownerName = userNameOf(status.st_uid);
    node.groupName = groupNameOf(status.st_gid);
    node.mode = int(status.st_mode & 0777);
    return node;
}

bool SystemInspector::mayOpenReadWrite(const QString& path)
{
    // The effective ids decide, as for open().
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK | W_OK, AT_EACCESS) == 0;
}

bool SystemInspector::loginHasGroup(quint32 groupId)
{
    if (::getegid() == groupId)
        return true;
    const int count = ::getgroups(0, nullptr);
    QVector<gid_t> groups(qMax(count, 0));
    const int filled = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int k = 0; k < filled; ++k) {
        if (groups.at(k) == groupId)
            return true;
    }
    return false;
}

bool SystemInspector::userDatabaseHasGroup(quint32 groupId)
{
    const passwd* entry = ::getpwuid(::geteuid());
    if (!entry)
        return false;
    const QByteArray name(entry->pw_name);
    const gid_t primary = entry->pw_gid;
    int count = 64;
    QVector<gid_t> groups(count);
    if (::getgrouplist(name.constData(), primary, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(name.constData(), primary, groups.data(), &count) < 0)
            return false;
    }
    for (int k = 0; k < count; ++k) {
        if (groups.at(k) == groupId)
            return true;
    }
    return false;
}

bool SystemInspector::udevHidesFromModemManager(const node_s& node)
{
    const QByteArray udevData = readSmallFile(
        QStringLiteral("/run/udev/data/c%1:%2").arg(::major(dev_t(node.device))).arg(::minor(dev_t(node.device))));
    return udevData.contains("\nE:ID_MM_DEVICE_IGNORE=1\n") || udevData.startsWith("E:ID_MM_DEVICE_IGNORE=1\n");
}

SystemInspector::Flag SystemInspector::lowLatency(const QString& path)
{
    // Read-only and non-blocking: nothing is set, and a missing carrier does not hold us up.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    serial_struct serial {};
    const bool known = fd >= 0 && ::ioctl(fd, TIOCGSERIAL, &serial) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!known)
        return Flag::Unknown;
    return (serial.flags & ASYNC_LOW_LATENCY) ? Flag::Set : Flag::NotSet;
}

SystemInspector::Refusal SystemInspector::openRefusal(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status { };
    if (::stat(name.constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return Refusal::Missing;
    // Non-blocking and given back at once, as in isLockedByOther; only the refusal is of interest.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return Refusal::None;
    }
    return errno == EACCES || errno == EPERM ? Refusal::PermissionDenied : Refusal::None;
}

bool SystemInspector::isLockedByOther(const QString& path)
{
    // Non-blocking, so that a missing carrier does not hold us up; the descriptor, and with it
    // any lock it got, is given back at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY; // opened exclusively (TIOCEXCL), as Qt's serial ports do
    const bool refused = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return refused;
}
