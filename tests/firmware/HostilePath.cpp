/*
 * Stages awkward things at a path, and gives the words with which a program should refuse them. A
 * test asks make for a kind and skips with the returned reason if it is not empty, then runs the
 * program on the path and looks for the text from refusal. Some kinds depend on running as root or
 * on TQN_POSIX. For the two links to a victim, victimContent lets the test see afterwards whether
 * the victim was touched.
 */
#include "HostilePath.h"
#include "TestPlatform.h"

#include <QFile>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {
// True only when the whole content was written; an existing file is truncated first.
bool writeVictim(const QString& victim)
{
    QFile file(victim);
    return file.open(QIODevice::WriteOnly)
        && file.write(HostilePath::victimContent) == HostilePath::victimContent.size();
}

// Binding is what creates the socket's entry in the file system. Closing the descriptor does not
// remove that entry, so the path still names a socket afterwards, with nobody listening.
bool makeSocket(const QByteArray& name)
{
    sockaddr_un address {};
    // A name that fills sun_path is refused too, as the zeroed address must keep one null byte
    // after the name.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}
} // namespace

QString HostilePath::make(Kind kind, const QString& path, const QString& victim)
{
    const QByteArray name = QFile::encodeName(path);
    const bool root = ::geteuid() == 0;
    switch (kind) {
    case Kind::Link:
        return writeVictim(victim) && QFile::link(victim, path) ? QString() : QStringLiteral("cannot make a link");
    // The victim is not written here: the link names a neighbour of it ending in .missing, which
    // nothing in make creates.
    case Kind::DanglingLink:
        return QFile::link(victim + QStringLiteral(".missing"), path) ? QString()
                                                                      : QStringLiteral("cannot make a link");
    case Kind::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0 ? QString() : QStringLiteral("cannot make a FIFO");
    case Kind::Device:
        // The null device's numbers: harmless should anything open it after all.
        if (!root)
            return QStringLiteral("making a device node needs root");
        return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? QString()
                                                                             : QStringLiteral("cannot make a device");
    case Kind::Folder:
        return ::mkdir(name.constData(), 0700) == 0 ? QString() : QStringLiteral("cannot make a folder");
    case Kind::Socket:
        return makeSocket(name) ? QString() : QStringLiteral("cannot make a socket");
    // The file is written at path itself and victim stays unused. The mode is set by chmod because
    // the umask could narrow one given at creation; with 0666 anyone may read and write the file,
    // which leaves its owner as the ground for refusal. The owner changes last, once the content
    // and mode are in place.
    case Kind::ForeignOwner: {
        if (!TQN_POSIX)
            return QStringLiteral("the Qt-only build does not look at a file's owner");
        if (!root)
            return QStringLiteral("giving a file to another user needs root");
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || !writeVictim(path) || ::chmod(name.constData(), 0666) != 0)
            return QStringLiteral("no user nobody to give the file to");
        return ::chown(name.constData(), nobody->pw_uid, nobody->pw_gid) == 0 ? QString()
                                                                              : QStringLiteral("cannot chown");
    }
    case Kind::HardLink:
        if (!TQN_POSIX)
            return QStringLiteral("the Qt-only build does not count a file's hard links");
        return writeVictim(victim) && ::link(QFile::encodeName(victim).constData(), name.constData()) == 0
            ? QString()
            : QStringLiteral("cannot make a hard link");
    }
    return QStringLiteral("unknown kind");
}

QString HostilePath::refusal(Kind kind)
{
    // Both links share one answer, since the link itself is what is refused, whether or not its
    // target exists.
    switch (kind) {
    case Kind::Link:
    case Kind::DanglingLink:
        return QStringLiteral("is a symbolic link");
    // Qt alone does not tell these apart from other files that are not regular ones.
    case Kind::Fifo:
        return TQN_POSIX ? QStringLiteral("is a FIFO") : QStringLiteral("is not a regular file");
    case Kind::Device:
        return TQN_POSIX ? QStringLiteral("is a device") : QStringLiteral("is not a regular file");
    case Kind::Folder:
        return QStringLiteral("is a folder");
    case Kind::Socket:
        return TQN_POSIX ? QStringLiteral("is a socket") : QStringLiteral("is not a regular file");
    case Kind::ForeignOwner:
        return QStringLiteral("does not belong to you");
    case Kind::HardLink:
        return QStringLiteral("has more than one hard link");
    }
    return QString();
}

// Lets a test guard against a hang: opening a FIFO for reading in the ordinary blocking way waits
// until a writer appears.
bool HostilePath::mayBlock(Kind kind)
{
    return kind == Kind::Fifo || kind == Kind::Device;
}
