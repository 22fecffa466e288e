#include "GuardedFile.h"

#include <QFile>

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
    return replace(
        path, secrecy,
        [&bytes](const QString& temporaryPath, QString*) {
            QFile file(temporaryPath);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
        },
        error);
}
