#include "PortSelection.h"

#include <QSerialPortInfo>

int PortSelection::indexAfterRefresh(const QStringList& names, const QString& chosenName)
{
    // By name, so that an unplug and replug cannot aim the next command at another device.
    return chosenName.isEmpty() ? startupIndex(names) : names.indexOf(chosenName);
}

QStringList PortSelection::systemPortNames()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports)
        names.append(port.portName());
    return names;
}

int PortSelection::startupIndex(const QStringList& names)
{
    if (names.isEmpty())
        return -1;
    for (int k = 0; k < names.size(); ++k) {
        if (names.at(k).contains(QLatin1String("tty.usbmodem"), Qt::CaseInsensitive))
            return k;
    }
    // Prefer anything over COM1, which on Windows is usually a built-in port; a lone
    // COM1 stays selected because the box makes its first entry current.
    const int com1 = names.indexOf(QStringLiteral("COM1"));
    for (int k = 0; k < names.size(); ++k) {
        if (k != com1)
            return k;
    }
    return 0;
}
