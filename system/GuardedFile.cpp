/*
 * Holds the parts of GuardedFile that need no system calls.
 */
#include "GuardedFile.h"

#include <QFile> // for the destructor of m_file

#include <utility>

GuardedFile::GuardedFile(QString path)
    : m_path(std::move(path))
{ }

QString GuardedFile::tooLarge(const QString& path, qint64 limit)
{
    return QStringLiteral("%1 is larger than %2 bytes, the size limit").arg(path).arg(limit);
}

bool GuardedFile::replace(const QString& path, Secrecy secrecy, const QByteArray& bytes, QString* error)
{
    // An empty Rewrite tests as false, so the bytes are renamed into place as written.
    return replace(path, secrecy, bytes, Rewrite(), error);
}
