#include "PortIdentity.h"

#include "PortDoctor.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {
const QString byPathDirectory = QStringLiteral("/dev/serial/by-path");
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
