#include "SlotPort.h"

#include "PortSelection.h"

#include <QDir>
#include <QFileInfo>

const char* const SlotPort::byPathFolder = "/dev/serial/by-path";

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
        ports.append(fromDevice(name, QString::fromLatin1(byPathFolder)));
    return ports;
}

SlotPort SlotPort::named(const QString& path)
{
    const QFileInfo target(path);
    return { path, target.exists() ? target.canonicalFilePath() : QString(), QString() };
}

SlotPort SlotPort::fromDevice(const QString& deviceName, const QString& folder)
{
    const QString device = deviceName.startsWith(QLatin1Char('/')) ? deviceName : QStringLiteral("/dev/") + deviceName;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo& link : links) {
        if (!canonical.isEmpty() && link.canonicalFilePath() == canonical)
            return { link.absoluteFilePath(), device, link.fileName() };
    }
    return { device, device, QString() };
}
