#ifndef UNITPLUG_H
#define UNITPLUG_H

#include <QString>

// The unit plugged behind a port, told apart from the one plugged before it: by its device
// node, which the system makes anew for each plug, and by the USB serial number when it has
// one, so that a unit whose port comes back on its restart is still the same unit.
class UnitPlug {
public:
    UnitPlug() = default;
    // What is behind port now; nothing when it is absent.
    static UnitPlug of(const QString& port);

    bool isNothing() const { return m_node.isEmpty(); }
    // This unit is still behind port, or back there with the same serial number.
    bool isBehind(const QString& port) const;

private:
    static QString nodeOf(const QString& port);

    QString m_node; // the device and when its node was made; empty for nothing
    QString m_serial; // empty when the port has none
};

#endif // UNITPLUG_H
