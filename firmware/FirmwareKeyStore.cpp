#include "FirmwareKeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString organisation = QStringLiteral("tqn");
const QString application = QStringLiteral("tqn-configurator");
const QString keyGroup = QStringLiteral("FirmwareKeys");
constexpr int keyHexDigits = 32;
constexpr int keyBytes = 16;
constexpr mode_t ownerOnlyFolder = S_IRWXU;
constexpr mode_t ownerOnlyFile = S_IRUSR | S_IWUSR;

QString settingsKey(const QString& variantName)
{
    return keyGroup + QLatin1Char('/') + variantName;
}

bool isUsableVariantName(const QString& variantName)
{
    return !variantName.isEmpty() && !variantName.contains(QLatin1Char('/'))
        && !variantName.contains(QLatin1Char('\\'));
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString systemError(const QString& what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// What may hold the keys: ours, and itself rather than a link to something else, which
// another user could have aimed at a file of ours.
bool isOwnEntry(const struct stat& status, const QString& path, bool folder, QString* error)
{
    if (S_ISLNK(status.st_mode))
        return fail(error, QStringLiteral("%1 is a symbolic link").arg(path));
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return fail(error,
            QStringLiteral("%1 is not a %2")
                .arg(path, folder ? QLatin1String("folder") : QLatin1String("regular file")));
    if (status.st_uid != ::geteuid())
        return fail(error, QStringLiteral("%1 does not belong to you").arg(path));
    return true;
}

// Makes every missing folder of the path for its owner only, whatever the umask says, and
// checks the last one. An existing settings folder of ours is closed to others too: whoever
// may write in it could swap the file between our check and its use.
bool prepareFolder(const QString& folder, QString* error)
{
    QString path;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        struct stat status { };
        if (::lstat(name.constData(), &status) == 0)
            continue;
        if (::mkdir(name.constData(), ownerOnlyFolder) != 0 && errno != EEXIST)
            return fail(error, systemError(QStringLiteral("cannot create"), path));
        ::chmod(name.constData(), ownerOnlyFolder);
    }
    const QByteArray name = QFile::encodeName(folder);
    struct stat status { };
    if (::lstat(name.constData(), &status) != 0)
        return fail(error, systemError(QStringLiteral("cannot use"), folder));
    if (!isOwnEntry(status, folder, true, error))
        return false;
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) && ::chmod(name.constData(), ownerOnlyFolder) != 0)
        return fail(error, systemError(QStringLiteral("cannot restrict"), folder));
    return true;
}

struct CurrentFile {
    bool exists = false;
    QByteArray content;
    struct stat status { };
};

// The settings file as it is, or nothing when there is none yet. The file is opened without
// following a link and checked on the open descriptor, so it cannot be swapped in between.
bool readCurrentFile(const QString& path, CurrentFile* current, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        if (errno == ELOOP)
            return fail(error, QStringLiteral("%1 is a symbolic link").arg(path));
        return fail(error, systemError(QStringLiteral("cannot read"), path));
    }
    current->exists = true;
    bool ok = ::fstat(fd, &current->status) == 0 && isOwnEntry(current->status, path, false, error);
    char buffer[4096];
    ssize_t count = 0;
    while (ok && (count = ::read(fd, buffer, sizeof buffer)) > 0)
        current->content.append(buffer, int(count));
    if (ok && count < 0)
        ok = fail(error, systemError(QStringLiteral("cannot read"), path));
    ::close(fd);
    return ok;
}

qint64 milliseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// QSettings tells a changed file by its size and its time to the millisecond, and keeps what it
// read: a new file of the old size written within the same millisecond would read as the old one
// in this process. Such a file is dated one millisecond after the old one.
void dateAfter(const QByteArray& name, const CurrentFile& current)
{
    struct stat written { };
    if (!current.exists || ::stat(name.constData(), &written) != 0 || written.st_size != current.status.st_size
        || milliseconds(written.st_mtim) > milliseconds(current.status.st_mtim))
        return;
    const qint64 later = milliseconds(current.status.st_mtim) + 1;
    const timespec times[2] = { { 0, UTIME_OMIT }, { time_t(later / 1000), long(later % 1000) * 1000000 } };
    ::utimensat(AT_FDCWD, name.constData(), times, 0);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno != EINTR)
            return false;
        done += qMax<ssize_t>(count, 0);
    }
    return true;
}

// A copy of the current file with the key set, owner-only from its creation, put in the
// file's place by a rename: a reader sees the old file or the new one, never half of one,
// and a link put in the file's place is replaced rather than followed.
bool replaceFile(
    const QString& path, const CurrentFile& current, const QString& variantName, const QByteArray& key, QString* error)
{
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600, never an existing file
    if (fd < 0)
        return fail(error, systemError(QStringLiteral("cannot create a file beside"), path));
    const QString temporaryPath = QFile::decodeName(temporary);
    bool ok = writeAll(fd, current.content) && ::fchmod(fd, ownerOnlyFile) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        fail(error, systemError(QStringLiteral("cannot write"), temporaryPath));
    } else {
        // QSettings does the writing, so that the file stays in the form the window reads.
        QSettings settings(temporaryPath, QSettings::IniFormat);
        settings.setValue(settingsKey(variantName), QString::fromLatin1(key));
        settings.sync();
        if (settings.status() != QSettings::NoError)
            ok = fail(error, QStringLiteral("%1 does not read as a settings file").arg(path));
    }
    if (ok)
        dateAfter(temporary, current);
    if (ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        ok = fail(error, systemError(QStringLiteral("cannot replace"), path));
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

// Whether the key is really in the file now, in a file of ours that only we can read.
bool isOnDisk(const QString& path, const QString& variantName, const QByteArray& key, QString* error)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return fail(error, systemError(QStringLiteral("cannot read"), path));
    if (!isOwnEntry(status, path, false, error))
        return false;
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return fail(error, QStringLiteral("%1 is open to other users").arg(path));
    if (QSettings(path, QSettings::IniFormat).value(settingsKey(variantName)).toByteArray() != key)
        return fail(error, QStringLiteral("%1 does not hold the key afterwards").arg(path));
    return true;
}
} // namespace

QByteArray FirmwareKeyStore::key(const QString& variantName) const
{
    if (!isUsableVariantName(variantName))
        return QByteArray();
    const QSettings settings(organisation, application);
    return settings.value(settingsKey(variantName)).toByteArray();
}

bool FirmwareKeyStore::hasKey(const QString& variantName) const
{
    return decodesToKey(key(variantName));
}

bool FirmwareKeyStore::hasMalformedKey(const QString& variantName) const
{
    const QByteArray text = key(variantName);
    return !text.isEmpty() && !decodesToKey(text);
}

// The decoding makes a byte of a lone leading digit: 31 digits would decode to 16 bytes too, and
// then to a key nobody stored. Every digit must be there.
bool FirmwareKeyStore::decodesToKey(const QByteArray& text)
{
    const auto digits = std::count_if(text.cbegin(), text.cend(), [](char c) { return std::isxdigit(uchar(c)); });
    return digits == keyHexDigits && QByteArray::fromHex(text).size() == keyBytes;
}

QString FirmwareKeyStore::malformedKeyMessage(const QString& variantName)
{
    return QStringLiteral("The stored firmware key for %1 is malformed.").arg(variantName);
}

bool FirmwareKeyStore::isWellFormedKey(const QByteArray& key)
{
    if (key.size() != keyHexDigits)
        return false;
    for (const char c : key) {
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hexDigit)
            return false;
    }
    return true;
}

bool FirmwareKeyStore::setKey(const QString& variantName, const QByteArray& key, QString* error)
{
    if (!isUsableVariantName(variantName))
        return fail(error, QStringLiteral("\"%1\" is no variant name").arg(variantName));
    if (!isWellFormedKey(key))
        return fail(error, QStringLiteral("the key is not 32 hexadecimal digits"));
    const QString path = QFileInfo(settingsFilePath()).absoluteFilePath();
    CurrentFile current;
    if (!prepareFolder(QFileInfo(path).absolutePath(), error) || !readCurrentFile(path, &current, error)
        || !replaceFile(path, current, variantName, key, error))
        return false;
    return isOnDisk(path, variantName, key, error);
}

QString FirmwareKeyStore::settingsFilePath()
{
    return QSettings(organisation, application).fileName();
}
