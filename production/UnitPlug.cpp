/*
 * Tells one plugged unit from the next by its device node first and, when that differs, by its USB
 * serial number.
 */
#include "UnitPlug.h"

#include "PortIdentity.h"

#include <QDateTime>
#include <QFileInfo>

UnitPlug UnitPlug::of(const QString& port)
{
    UnitPlug plug;
    plug.m_node = nodeOf(port);
    if (!plug.m_node.isEmpty())
        plug.m_serial = PortIdentity::usbSerial(port);
    return plug;
}

bool UnitPlug::isBehind(const QString& port) const
{
    const QString node = nodeOf(port);
    if (node.isEmpty() || isNothing())
        return false;
    // The cheap look first: it is all a poll needs while nothing changes.
    if (node == m_node)
        return true;
    // Units without a serial number all read as empty, so an empty one must not count as a match.
    return !m_serial.isEmpty() && PortIdentity::usbSerial(port) == m_serial;
}

QString UnitPlug::nodeOf(const QString& port)
{
    const QFileInfo node(PortIdentity::device(port));
    if (!node.exists())
        return QString();
    // The change time tells a node made anew from an earlier one at the same path.
    return QStringLiteral("%1 %2").arg(node.filePath()).arg(node.metadataChangeTime().toMSecsSinceEpoch());
}
