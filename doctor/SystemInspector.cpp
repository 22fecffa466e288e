#include "SystemInspector.h"

#include "GuardedFile.h"

QByteArray SystemInspector::readSmallFile(const QString& path)
{
    // A FIFO put in a lock file's place is not waited on.
    QByteArray bytes;
    return GuardedFile::read(path, 4096, &bytes, nullptr) ? bytes : QByteArray();
}
