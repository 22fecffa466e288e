#ifndef DEVICENODE_H
#define DEVICENODE_H

#include <QString>

// The identity of what is plugged behind a port: the device a name leads to, its node and
// when the node was made, and the same of the link when the port is one. The system makes a new node for every plug, so
// a unit that stayed plugged keeps its identity and one pulled and plugged again gets another.
class DeviceNode {
public:
    // Empty when nothing is behind port.
    static QString identity(const QString& port);
};

#endif // DEVICENODE_H
