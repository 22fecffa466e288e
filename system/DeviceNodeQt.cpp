/*
 * Builds a plug's identity from what Qt tells of a file, without system calls.
 */
#include "DeviceNode.h"

#include <QDateTime>
#include <QFileInfo>

QString DeviceNode::identity(const QString& port)
{
    const QFileInfo target(QFileInfo(port).canonicalFilePath());
    if (!target.exists())
        return QString();
    const QFileInfo link(port);
    // All three are filled in one pass, so a percent sign in a path stays.
    return QStringLiteral("%1 %2 %3")
        .arg(target.filePath(), target.metadataChangeTime().toUTC().toString(Qt::ISODateWithMs),
            link.isSymLink() ? link.metadataChangeTime().toUTC().toString(Qt::ISODateWithMs) : QString());
}
