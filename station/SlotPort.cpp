/*
 * Describes serial ports as slots. systemPorts passes each system name through fromDevice, which
 * takes the by-path link as the slot's path and falls back to the device when there is none. label
 * and shortName then go by whether byPath is set.
 */
#include "SlotPort.h"

#include "PortIdentity.h"
#include "PortSelection.h"

#include <QFileInfo>

QString SlotPort::label() const
{
    if (byPath.isEmpty())
        return path;
    return QStringLiteral("%1  %2").arg(QFileInfo(device).fileName(), byPath);
}

QString SlotPort::shortName() const
{
    return byPath.isEmpty() ? QFileInfo(path).fileName() : byPath;
}

QList<SlotPort> SlotPort::systemPorts()
{
    QList<SlotPort> ports;
    const QStringList names = PortSelection::systemPortNames();
    for (const QString& name : names)
        ports.append(fromDevice(name));
    return ports;
}

SlotPort SlotPort::named(const QString& path)
{
    const QFileInfo target(path);
    // canonicalFilePath follows links to the device itself. byPath stays empty even when path is
    // such a link, so label() shows the path just as it was given.
    return { path, target.exists() ? target.canonicalFilePath() : QString(), QString() };
}

SlotPort SlotPort::fromDevice(const QString& deviceName)
{
    const QString device = PortIdentity::device(deviceName);
    const QString link = PortIdentity::byPath(deviceName);
    if (link.isEmpty())
        return { device, device, QString() };
    return { link, device, QFileInfo(link).fileName() };
}
