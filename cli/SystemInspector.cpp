/*
 * Reads at most a file's first 4096 bytes; empty when it cannot be opened.
 */
#include "SystemInspector.h"

#include <QFile>

QByteArray SystemInspector::readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4096);
}
