#ifndef PORTIDENTITY_H
#define PORTIDENTITY_H

#include <QString>
#include <QStringList>

// What the system knows of a port besides its name. Only looks: no port is opened.
class PortIdentity {
public:
    // The port's name under /dev/serial/by-path (the hub's socket it is plugged into); empty when none.
    static QString byPath(const QString& port);
    // The USB serial number of the port's device; empty when it has none.
    static QString usbSerial(const QString& port);
    // The listed ports whose name, description or serial number contains text, ignoring
    // case, by their names as listed ("ttyACM0").
    static QStringList matching(const QString& text);
    // The device a name stands for once links are followed, so that two names of one device can be told.
    static QString device(const QString& port);
};

#endif // PORTIDENTITY_H
