#include "DeviceNode.h"

#include <QDateTime>
#include <QFileInfo>

QString DeviceNode::identity(const QString& path)
{
    const QFileInfo node(path);
    const QString device = node.canonicalFilePath();
    if (device.isEmpty())
        return QString();
    return QStringLiteral("%1 %2")
        .arg(device)
        .arg(node.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch());
}
