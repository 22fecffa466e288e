#include "PortIdentity.h"

#include "PortDoctor.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {
const QString byPathDirectory = QStringLiteral("/dev/serial/by-path");

// Whether the system may list device as a serial port. Listing them takes tens of milliseconds
// on a station's event loop at each plug, while a port the system lists has an entry of its own
// under /sys/class/tty: one without (a pseudo-terminal) is known to have no serial number.
bool mayBeListed(const QString& device)
{
#ifdef Q_OS_LINUX
    const QFileInfo node(device);
    return node.path() == QLatin1String("/dev")
        && QFileInfo::exists(QStringLiteral("/sys/class/tty/%1/device").arg(node.fileName()));
#else
    Q_UNUSED(device)
    return true;
#endif
}
} // namespace

QString PortIdentity::byPath(const QString& port)
{
    const QString target = device(port);
    const QFileInfoList links
        = QDir(byPathDirectory).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (link.canonicalFilePath() == target)
            return link.filePath();
    }
    return QString();
}

QString PortIdentity::usbSerial(const QString& port)
{
    const QString target = device(port);
    if (!mayBeListed(target))
        return QString();
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        if (device(info.systemLocation()) == target)
            return info.serialNumber();
    }
    return QString();
}

QStringList PortIdentity::matching(const QString& text)
{
    QStringList names;
    if (text.isEmpty())
        return names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports) {
        for (const QString& field : { port.portName(), port.description(), port.serialNumber() }) {
            if (field.contains(text, Qt::CaseInsensitive)) {
                names.append(port.portName());
                break;
            }
        }
    }
    return names;
}

QString PortIdentity::device(const QString& port)
{
    const QString path = PortDoctor::devicePath(port);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}
