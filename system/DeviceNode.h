#ifndef DEVICENODE_H
#define DEVICENODE_H

#include <QString>

// Which device node a path leads to, told apart from the one before it at the same name: the
// system makes the node anew for each plug. DeviceNodePosix.cpp uses the node's inode and
// change time; DeviceNodeQt.cpp, where there is no POSIX, what QFileInfo knows of them.
class DeviceNode {
public:
    // "device inode change-time" of the node behind path (links followed); empty when there is none.
    static QString identity(const QString& path);
};

#endif // DEVICENODE_H
