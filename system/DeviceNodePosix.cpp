#include "DeviceNode.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
QString nodeText(const struct stat& node)
{
    return QStringLiteral("%1 %2 %3.%4")
        .arg(quint64(node.st_dev))
        .arg(quint64(node.st_ino))
        .arg(qint64(node.st_ctim.tv_sec))
        .arg(qint64(node.st_ctim.tv_nsec));
}
} // namespace

QString DeviceNode::identity(const QString& port)
{
    const QString device = QFileInfo(port).canonicalFilePath();
    struct stat node = {};
    if (device.isEmpty() || ::stat(QFile::encodeName(device).constData(), &node) != 0)
        return QString();
    QString identity = device + QLatin1Char(' ') + nodeText(node);
    // A link to the device (a by-path name) is made anew for each plug as well.
    struct stat link = {};
    if (::lstat(QFile::encodeName(port).constData(), &link) == 0 && S_ISLNK(link.st_mode))
        identity += QStringLiteral(" link ") + nodeText(link);
    return identity;
}
