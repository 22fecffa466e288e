#include "DeviceNode.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

QString DeviceNode::identity(const QString& path)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    struct stat node = {};
    if (device.isEmpty() || ::stat(QFile::encodeName(device).constData(), &node) != 0)
        return QString();
    return QStringLiteral("%1 %2 %3.%4")
        .arg(device)
        .arg(quint64(node.st_ino))
        .arg(qint64(node.st_ctim.tv_sec))
        .arg(qint64(node.st_ctim.tv_nsec));
}
