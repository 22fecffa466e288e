#include "HandledPlugs.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

QString HandledPlugs::plugOf(const QString& port)
{
    const QString device = QFileInfo(port).canonicalFilePath();
    struct stat node = {};
    if (device.isEmpty() || ::stat(QFile::encodeName(device).constData(), &node) != 0)
        return QString();
    return QStringLiteral("%1 %2 %3.%4")
        .arg(device)
        .arg(quint64(node.st_ino))
        .arg(qint64(node.st_ctim.tv_sec))
        .arg(qint64(node.st_ctim.tv_nsec));
}

void HandledPlugs::remember(const QString& slot)
{
    const QString plug = plugOf(slot);
    if (plug.isEmpty())
        m_plugs.remove(slot);
    else
        m_plugs.insert(slot, plug);
}

void HandledPlugs::forget(const QString& slot)
{
    m_plugs.remove(slot);
}

QStringList HandledPlugs::stillPlugged(const QStringList& slotNames) const
{
    QStringList plugged;
    for (const QString& slot : slotNames) {
        const QString plug = m_plugs.value(slot);
        if (!plug.isEmpty() && plug == plugOf(slot))
            plugged.append(slot);
    }
    return plugged;
}
