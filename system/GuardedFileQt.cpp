#include "GuardedFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

// The file rules as far as Qt can tell them, where there is no POSIX (see GuardedFile.h).

namespace {
const QFile::Permissions ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
const QFile::Permissions ownerOnlyFolder = ownerOnlyFile | QFile::ExeOwner;
constexpr int temporaryAttempts = 100;

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// What a path that is not a regular file is, in the words of a refusal; empty for a regular file.
QString otherKind(const QFileInfo& info, bool followLinks)
{
    // A link that leads nowhere is a link, followed or not.
    if (info.isSymLink() && (!followLinks || !info.exists()))
        return QStringLiteral("a symbolic link");
    if (info.isDir())
        return QStringLiteral("a folder");
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    return QString();
}

// Refuses what is there when it is no regular file; true when nothing is there.
bool isNoOtherKind(const QString& path, bool followLinks, QString* error)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    const QString kind = otherKind(info, followLinks);
    return kind.isEmpty() || fail(error, QStringLiteral("%1 is %2").arg(path, kind));
}

// QSettings tells a changed file by its size and its time to the millisecond, and keeps what it
// read: a new file of the old size written within the same millisecond would read as the old one
// in this process. Such a file is dated one millisecond after the old one.
void dateAfter(const QString& path, const QFileInfo& old)
{
    QFile written(path);
    const QDateTime oldTime = old.lastModified();
    if (written.size() != old.size() || QFileInfo(path).lastModified() > oldTime || !written.open(QIODevice::Append))
        return;
    written.setFileTime(oldTime.addMSecs(1), QFileDevice::FileModificationTime);
}

QString qtError(const QString& what, const QString& path, const QFileDevice& file)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, file.errorString());
}
} // namespace

GuardedFile::~GuardedFile() = default;

bool GuardedFile::read(const QString& path, qint64 limit, QByteArray* bytes, QString* error, Links links)
{
    if (!isNoOtherKind(path, links == Links::Followed, error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, qtError(QStringLiteral("cannot read"), path, file));
    // Never past the limit: the file may grow while it is read.
    const QByteArray content = file.read(limit + 1);
    if (content.size() > limit)
        return fail(error, tooLarge(path, limit));
    *bytes = content;
    return true;
}

GuardedFile::StreamEnd GuardedFile::readStream(
    const QString& path, qint64 limit, int, QByteArray* bytes, QString* error, bool* openToOthers)
{
    // Qt's files cannot wait for a pipe with a time limit: the read takes as long as the writer.
    if (QFileInfo(path).isDir())
        return fail(error, QStringLiteral("Is a directory")), StreamEnd::Failed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(error, file.errorString()), StreamEnd::Failed;
    *openToOthers = file.permissions() & (QFile::ReadGroup | QFile::ReadOther);
    QByteArray buffer;
    while (buffer.size() <= limit) {
        const QByteArray piece = file.read(limit + 1 - buffer.size());
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return fail(error, file.errorString()), StreamEnd::Failed;
            *bytes = buffer;
            return StreamEnd::Ended;
        }
        buffer += piece;
    }
    return StreamEnd::TooLong;
}

bool GuardedFile::opensForReading(const QString& path, QString* error)
{
    if (!isNoOtherKind(path, true, error))
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) || fail(error, qtError(QStringLiteral("cannot read"), path, file));
}

bool GuardedFile::checkWritable(const QString& path, QString* error)
{
    return isNoOtherKind(path, false, error);
}

bool GuardedFile::claim(const QString& path, QString* error)
{
    if (!checkWritable(path, error))
        return false;
    if (QFileInfo::exists(path))
        return true;
    QFile file(path);
    return file.open(QIODevice::ReadWrite | QIODevice::NewOnly) || QFileInfo::exists(path)
        || fail(error, qtError(QStringLiteral("cannot write"), path, file));
}

bool GuardedFile::replace(
    const QString& path, Secrecy secrecy, const QByteArray& bytes, const Rewrite& rewrite, QString* error)
{
    if (!checkWritable(path, error))
        return false;
    const QFileInfo old(path);
    const bool existed = old.exists();
    // A new name beside the file, never an existing file; made with the umask, as the file would be.
    QFile created;
    for (int attempt = 0; attempt < temporaryAttempts && !created.isOpen(); ++attempt) {
        created.setFileName(
            path + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            created.setFileName(QString());
    }
    if (!created.isOpen())
        return fail(error, QStringLiteral("cannot create a file beside %1").arg(path));
    const QString temporaryPath = created.fileName();
    // Narrowed before anything is written to it.
    bool ok = secrecy != Secrecy::OwnerOnly || created.setPermissions(ownerOnlyFile);
    ok = ok && created.write(bytes) == bytes.size() && created.flush();
    created.close();
    QString why;
    ok = ok && (!rewrite || rewrite(temporaryPath, &why));
    // rewrite may have put a new file under the temporary name (settings save that way).
    if (ok
        && !QFile::setPermissions(temporaryPath,
            secrecy == Secrecy::OwnerOnly ? ownerOnlyFile
                : existed                 ? old.permissions()
                                          : QFile(temporaryPath).permissions()))
        ok = fail(&why, QStringLiteral("cannot write %1").arg(temporaryPath));
    if (ok && existed)
        dateAfter(temporaryPath, old);
    // Qt renames over no file: the old one goes first, so a reader may find none for a moment.
    if (ok && existed && !QFile::remove(path))
        ok = fail(&why, QStringLiteral("cannot replace %1").arg(path));
    if (ok && !QFile::rename(temporaryPath, path))
        ok = fail(&why, QStringLiteral("cannot replace %1").arg(path));
    if (!ok) {
        QFile::remove(temporaryPath);
        fail(error, why.isEmpty() ? QStringLiteral("cannot write %1").arg(temporaryPath) : why);
    }
    return ok;
}

bool GuardedFile::openForAppend(QString* error)
{
    if (!isNoOtherKind(m_path, false, error))
        return false;
    auto file = std::make_unique<QFile>(m_path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return fail(error, qtError(QStringLiteral("cannot write"), m_path, *file));
    m_sizeWhenOpened = file->size();
    m_file = std::move(file);
    return true;
}

bool GuardedFile::isOpen() const
{
    return m_file != nullptr;
}

bool GuardedFile::append(const QByteArray& bytes)
{
    return m_file && m_file->write(bytes) == bytes.size() && m_file->flush();
}

bool GuardedFile::makeOwnerOnlyFolders(const QString& path, QString* error)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Each folder that is made, and the last one, is closed to others.
    QString walked;
    const QStringList parts = QDir::fromNativeSeparators(absolute).split(QLatin1Char('/'));
    for (int index = 0; index < parts.size(); ++index) {
        walked += (index == 0 ? QString() : QStringLiteral("/")) + parts[index];
        if (walked.isEmpty() || QFileInfo(walked).isRoot())
            continue;
        const bool last = index == parts.size() - 1;
        const QFileInfo info(walked);
        if (last && info.isSymLink())
            return fail(error, QStringLiteral("%1 is a symbolic link").arg(walked));
        const bool made = !info.exists() && QDir().mkdir(walked);
        if (!QFileInfo(walked).isDir())
            return fail(error, QStringLiteral("cannot use %1").arg(walked));
        if ((made || last) && !QFile::setPermissions(walked, ownerOnlyFolder))
            return fail(error, QStringLiteral("cannot restrict %1").arg(walked));
    }
    return true;
}
