#ifndef SLOTPORT_H
#define SLOTPORT_H

#include <QList>
#include <QString>

// One port the station can use as a slot. On a hub the /dev/serial/by-path name stays with
// the socket whatever device name the kernel hands out on the next plug, so when a port has
// one, that name is the slot.
struct SlotPort {
    QString path; // what the station opens: the by-path link when there is one
    QString device; // the device the path leads to now, e.g. /dev/ttyUSB0; empty when absent
    QString byPath; // the by-path link's name, empty when none

    // For the port list: "ttyUSB0  pci-0000:00:14.0-usb-0:1.2:1.0-port0", or the path alone.
    QString label() const;
    // For the tiles and the log: the by-path name, or the last part of the path.
    QString shortName() const;

    // The system's serial ports, by-path names resolved.
    static QList<SlotPort> systemPorts();
    // A port named on the command line: kept as given, described by what it leads to now.
    static SlotPort named(const QString& path);
    // The system's port called deviceName, as the port list names it ("ttyUSB0").
    static SlotPort fromDevice(const QString& deviceName);
};

#endif // SLOTPORT_H
