/*
 * Writes text as UTF-8 through QSaveFile, which replaces the target only on commit, so a failed
 * open or a short write leaves the older file as it was.
 */
#include "SafeText.h"

#include <QSaveFile>

bool SafeText::write(const QString& path, const QString& text, QString* error)
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2.").arg(path, file.errorString());
        return false;
    }
    return true;
}
