#include "GuardedFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t ownerOnlyFolder = S_IRWXU;
constexpr mode_t ownerOnlyFile = S_IRUSR | S_IWUSR;
constexpr mode_t everyoneMayReadWrite = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
constexpr int temporaryAttempts = 100;

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString systemError(const QString& what, const QString& path, int number = errno)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(number)));
}

// What a path that is not a regular file is, in the words of a refusal.
QString kindText(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

QString isKind(const QString& path, mode_t mode)
{
    return QStringLiteral("%1 is %2").arg(path, kindText(mode));
}

// A regular file, and, where asked, the user's own.
bool isUsableFile(const struct stat& status, const QString& path, bool mustBeOwn, QString* error)
{
    if (!S_ISREG(status.st_mode))
        return fail(error, isKind(path, status.st_mode));
    if (mustBeOwn && status.st_uid != ::geteuid())
        return fail(error, QStringLiteral("%1 does not belong to you").arg(path));
    return true;
}

// A folder whose entries nobody but the user (and root) can change: the user's or root's, and
// open to others' writing only with the sticky bit, which keeps each one to their own entries.
bool isSafeFolder(const struct stat& status, const QString& path, QString* error)
{
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return fail(error, QStringLiteral("%1 does not belong to you").arg(path));
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) && !(status.st_mode & S_ISVTX))
        return fail(error, QStringLiteral("%1 is a folder others can write to").arg(path));
    return true;
}

// Refuses what is there by its name alone when that is no regular file, before any open: opening
// a serial port, say, already changes its lines. The opened descriptor is checked again after.
bool isNoOtherKind(const QString& path, bool followLinks, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status { };
    const int result = followLinks ? ::stat(name.constData(), &status) : ::lstat(name.constData(), &status);
    return result != 0 || S_ISREG(status.st_mode) || fail(error, isKind(path, status.st_mode));
}

// The refusal of an open that O_NOFOLLOW stopped, or of any other failed open.
QString openError(const QString& what, const QString& path, int number)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return isKind(path, status.st_mode);
    return systemError(what, path, number);
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

qint64 milliseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// QSettings tells a changed file by its size and its time to the millisecond, and keeps what it
// read: a new file of the old size written within the same millisecond would read as the old one
// in this process. Such a file is dated one millisecond after the old one.
void dateAfter(int fd, const struct stat& old)
{
    struct stat written { };
    if (::fstat(fd, &written) != 0 || written.st_size != old.st_size
        || milliseconds(written.st_mtim) > milliseconds(old.st_mtim))
        return;
    const qint64 later = milliseconds(old.st_mtim) + 1;
    const timespec times[2] = { { 0, UTIME_OMIT }, { time_t(later / 1000), long(later % 1000) * 1000000 } };
    ::futimens(fd, times);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void release() { m_fd = -1; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The next folder below parent, made for its owner only when missing. A link is followed only
// when it is the user's own or root's: nobody else can have put it there.
int openFolder(int parent, const QByteArray& name, bool mayBeLink, bool* made)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        *made = ::mkdirat(parent, name.constData(), ownerOnlyFolder) == 0;
        if (!*made && errno != EEXIST)
            return -1;
        fd = ::openat(parent, name.constData(), flags);
    }
    if (fd < 0 && mayBeLink && (errno == ELOOP || errno == ENOTDIR)) {
        const int number = errno;
        struct stat link { };
        if (::fstatat(parent, name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)
            && (link.st_uid == ::geteuid() || link.st_uid == 0))
            return ::openat(parent, name.constData(), flags & ~O_NOFOLLOW);
        errno = number;
    }
    return fd;
}
} // namespace

GuardedFile::~GuardedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool GuardedFile::read(const QString& path, qint64 limit, QByteArray* bytes, QString* error, Links links)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer; the descriptor then tells what it is.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refused ? O_NOFOLLOW : 0);
    if (!isNoOtherKind(path, links == Links::Followed, error))
        return false;
    Descriptor fd(::open(QFile::encodeName(path).constData(), flags));
    if (fd.get() < 0)
        return fail(error, openError(QStringLiteral("cannot read"), path, errno));
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0)
        return fail(error, systemError(QStringLiteral("cannot read"), path));
    if (!isUsableFile(status, path, links == Links::Refused, error))
        return false;
    if (status.st_size > limit)
        return fail(error, tooLarge(path, limit));
    // Read to the end, but never past the limit: the file may grow while it is read.
    QByteArray content;
    content.resize(int(qMin<qint64>(status.st_size, limit) + 1));
    qint64 done = 0;
    for (;;) {
        if (done == content.size()) {
            if (done > limit)
                return fail(error, tooLarge(path, limit));
            content.resize(int(qMin<qint64>(limit + 1, done * 2 + 4096)));
        }
        const ssize_t count = ::read(fd.get(), content.data() + done, size_t(content.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(error, systemError(QStringLiteral("cannot read"), path));
        if (count == 0)
            break;
        done += count;
    }
    content.truncate(int(done));
    *bytes = content;
    return true;
}

GuardedFile::StreamEnd GuardedFile::readStream(
    const QString& path, qint64 limit, int waitMs, QByteArray* bytes, QString* error, bool* openToOthers)
{
    // Opening a FIFO for reading blocks until a writer comes; without blocking, the wait is ours to bound.
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno))), StreamEnd::Failed;
    struct stat status { };
    *openToOthers = ::fstat(fd.get(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH));
    // A pipe delivers in pieces; read to its end, but never more than limit + 1 bytes.
    QElapsedTimer clock;
    clock.start();
    QByteArray buffer(int(limit + 1), '\0');
    qint64 done = 0;
    while (done <= limit) {
        // A FIFO that never had a writer reads as ended; poll first, which waits for one.
        pollfd descriptor { fd.get(), POLLIN, 0 };
        const int ready = ::poll(&descriptor, 1, int(qMax<qint64>(0, waitMs - clock.elapsed())));
        if (ready == 0)
            return StreamEnd::TimedOut;
        if (ready < 0 && errno == EINTR)
            continue;
        const ssize_t count = ready < 0 ? -1 : ::read(fd.get(), buffer.data() + done, size_t(buffer.size() - done));
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (count < 0)
            return fail(error, QString::fromLocal8Bit(std::strerror(errno))), StreamEnd::Failed;
        if (count == 0) {
            buffer.truncate(int(done));
            *bytes = buffer;
            return StreamEnd::Ended;
        }
        done += count;
    }
    return StreamEnd::TooLong;
}

bool GuardedFile::opensForReading(const QString& path, QString* error)
{
    if (!isNoOtherKind(path, true, error))
        return false;
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status { };
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0)
        return fail(error, openError(QStringLiteral("cannot read"), path, errno));
    return isUsableFile(status, path, false, error);
}

bool GuardedFile::checkWritable(const QString& path, QString* error)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT || fail(error, systemError(QStringLiteral("cannot use"), path));
    return isUsableFile(status, path, true, error);
}

namespace {
// The process umask for the life of the object; narrowed to the owner where keys are written,
// so that nothing made meanwhile is open to others even for a moment.
class UmaskNarrowing {
public:
    explicit UmaskNarrowing(bool narrow)
        : m_narrowed(narrow)
        , m_previous(narrow ? ::umask(S_IRWXG | S_IRWXO) : 0)
    { }
    ~UmaskNarrowing()
    {
        if (m_narrowed)
            ::umask(m_previous);
    }
    UmaskNarrowing(const UmaskNarrowing&) = delete;
    UmaskNarrowing& operator=(const UmaskNarrowing&) = delete;

private:
    const bool m_narrowed;
    const mode_t m_previous;
};

// Whether name in folder is the file fd holds, and not something put in its place.
bool names(int folder, const QByteArray& name, int fd)
{
    struct stat named { };
    struct stat held { };
    return ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0
        && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// A new owner-only file beside base in folder, made there and nowhere else: never an existing
// file, never through a link. Its name goes to temporary.
int makeTemporary(int folder, const QByteArray& base, QByteArray* temporary)
{
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        *temporary = base + '.' + QByteArray::number(QRandomGenerator::system()->generate(), 16);
        const int fd = ::openat(folder, temporary->constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, ownerOnlyFile);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The folder of path, held open so that everything after happens in it, whatever its path
// comes to name; and what path names in it now, which must be nothing or a file of ours.
int openFolderOf(const QString& path, QByteArray* base, struct stat* old, bool* existed, QString* error)
{
    const QFileInfo info(path);
    *base = QFile::encodeName(info.fileName());
    if (base->isEmpty()) // "name/": whatever is there, it is no file
        return fail(error, isKind(path, S_IFDIR)), -1;
    Descriptor folder(::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status { };
    if (folder.get() < 0 || ::fstat(folder.get(), &status) != 0)
        return fail(error, systemError(QStringLiteral("cannot use"), info.path())), -1;
    if (!isSafeFolder(status, info.path(), error))
        return -1;
    *existed = ::fstatat(folder.get(), base->constData(), old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!*existed && errno != ENOENT)
        return fail(error, systemError(QStringLiteral("cannot use"), path)), -1;
    if (*existed && !isUsableFile(*old, path, true, error))
        return -1;
    const int fd = folder.get();
    folder.release();
    return fd;
}
} // namespace

namespace {
// What rewrite left under the temporary name, if it is still a file of ours: it is what gets the
// mode and the rename (settings save by putting a new file there).
bool reopenRewritten(
    int folder, const QByteArray& temporary, const QString& temporaryPath, Descriptor* fd, QString* why)
{
    fd->reset(::openat(folder, temporary.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd->get() < 0)
        return fail(why, openError(QStringLiteral("cannot write"), temporaryPath, errno));
    struct stat written { };
    return ::fstat(fd->get(), &written) == 0 && isUsableFile(written, temporaryPath, true, why);
}

// Renames the temporary file over base. Only the user and root may change the folder; should
// something else be under the temporary name, it is not renamed, and a rename that came too
// late is not taken as a save.
bool putInPlace(
    int folder, const QByteArray& temporary, const QByteArray& base, int fd, const QString& path, QString* why)
{
    const QString replaced
        = QStringLiteral("cannot replace %1: something else took the place of the new file").arg(path);
    if (!names(folder, temporary, fd))
        return fail(why, replaced);
    if (::renameat(folder, temporary.constData(), folder, base.constData()) != 0)
        return fail(why, systemError(QStringLiteral("cannot replace"), path));
    if (!names(folder, base, fd))
        return fail(why, replaced);
    ::fsync(folder); // the rename on the disk too
    return true;
}
} // namespace

bool GuardedFile::replace(
    const QString& path, Secrecy secrecy, const QByteArray& bytes, const Rewrite& rewrite, QString* error)
{
    QByteArray base;
    struct stat old { };
    bool existed = false;
    const Descriptor folder(openFolderOf(path, &base, &old, &existed, error));
    if (folder.get() < 0)
        return false;
    QByteArray temporary;
    Descriptor fd(makeTemporary(folder.get(), base, &temporary));
    if (fd.get() < 0)
        return fail(error, systemError(QStringLiteral("cannot create a file beside"), path));
    const QString temporaryPath = QDir(QFileInfo(path).path()).filePath(QFile::decodeName(temporary));
    const mode_t mode = secrecy == Secrecy::OwnerOnly ? ownerOnlyFile
        : existed                                     ? mode_t(old.st_mode & 07777)
                                                      : mode_t(everyoneMayReadWrite & ~currentUmask());
    QString why;
    bool ok = writeAll(fd.get(), bytes);
    if (ok && rewrite) {
        const UmaskNarrowing narrowing(secrecy == Secrecy::OwnerOnly);
        ok = rewrite(temporaryPath, &why);
    }
    ok = ok && (!rewrite || reopenRewritten(folder.get(), temporary, temporaryPath, &fd, &why));
    ok = ok && ::fchmod(fd.get(), mode) == 0;
    if (ok && existed)
        dateAfter(fd.get(), old);
    ok = ok && ::fsync(fd.get()) == 0;
    if (!ok && why.isEmpty())
        why = systemError(QStringLiteral("cannot write"), temporaryPath);
    ok = ok && putInPlace(folder.get(), temporary, base, fd.get(), path, &why);
    if (!ok && fd.get() >= 0 && names(folder.get(), temporary, fd.get()))
        ::unlinkat(folder.get(), temporary.constData(), 0);
    return ok || fail(error, why);
}

bool GuardedFile::claim(const QString& path, QString* error)
{
    QByteArray base;
    struct stat status { };
    bool existed = false;
    const Descriptor folder(openFolderOf(path, &base, &status, &existed, error));
    if (folder.get() < 0)
        return false;
    // One that is there is judged by its name only: closing a descriptor of it would drop the
    // locks a database connection of this process holds on it.
    if (!existed) {
        const Descriptor fd(::openat(folder.get(), base.constData(),
            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, everyoneMayReadWrite));
        const bool made = fd.get() >= 0 && ::fstat(fd.get(), &status) == 0;
        if (!made && errno != EEXIST)
            return fail(error, openError(QStringLiteral("cannot write"), path, errno));
        if (!made && ::fstatat(folder.get(), base.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(error, systemError(QStringLiteral("cannot use"), path));
    }
    return isUsableFile(status, path, true, error)
        && (status.st_nlink <= 1 || fail(error, QStringLiteral("%1 has more than one hard link").arg(path)));
}

bool GuardedFile::openForAppend(QString* error)
{
    // O_NOFOLLOW and the descriptor's own status: whatever the name stands for when it is
    // opened is what is judged, so nothing swapped in after a check can be written through.
    if (!isNoOtherKind(m_path, false, error))
        return false;
    m_fd = ::open(QFile::encodeName(m_path).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, everyoneMayReadWrite);
    if (m_fd < 0)
        return fail(error, openError(QStringLiteral("cannot write"), m_path, errno));
    // Another name for the same file could be anywhere: appending to it would write there too.
    struct stat status { };
    const bool ok = ::fstat(m_fd, &status) == 0 && isUsableFile(status, m_path, true, error)
        && (status.st_nlink <= 1 || fail(error, QStringLiteral("%1 has more than one hard link").arg(m_path)));
    if (!ok) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_sizeWhenOpened = status.st_size;
    return true;
}

bool GuardedFile::isOpen() const
{
    return m_fd >= 0;
}

bool GuardedFile::append(const QByteArray& bytes)
{
    // With O_APPEND one write lands whole at the end; a short one is finished off rather than
    // left as a partial row.
    if (m_fd < 0 || !writeAll(m_fd, bytes))
        return false;
    return ::fdatasync(m_fd) == 0 || errno == EINVAL;
}

bool GuardedFile::makeOwnerOnlyFolders(const QString& path, QString* error)
{
    const QStringList parts = QFileInfo(path).absoluteFilePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Descriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QString walked;
    for (int index = 0; index < parts.size() && folder.get() >= 0; ++index) {
        walked += QLatin1Char('/') + parts[index];
        // The settings folder itself is never a link, and is closed to others even when it was
        // there: whoever may write in it could swap the file between our check and its use.
        const bool last = index == parts.size() - 1;
        bool made = false;
        const int next = openFolder(folder.get(), QFile::encodeName(parts[index]), !last, &made);
        if (next < 0)
            return fail(error, openError(QStringLiteral("cannot use"), walked, errno));
        folder.reset(next);
        // Whoever may change a folder on the way could move the rest aside: each is ours or root's,
        // and open to others only with the sticky bit. One made or narrowed here is ours alone.
        struct stat status { };
        if (::fstat(folder.get(), &status) != 0)
            return fail(error, systemError(QStringLiteral("cannot use"), walked));
        if (!made && !last) {
            if (!isSafeFolder(status, walked, error))
                return false;
            continue;
        }
        if (status.st_uid != ::geteuid())
            return fail(error, QStringLiteral("%1 does not belong to you").arg(walked));
        if ((made || (status.st_mode & (S_IRWXG | S_IRWXO))) && ::fchmod(folder.get(), ownerOnlyFolder) != 0)
            return fail(error, systemError(QStringLiteral("cannot restrict"), walked));
    }
    return folder.get() >= 0 || fail(error, systemError(QStringLiteral("cannot use"), QStringLiteral("/")));
}
