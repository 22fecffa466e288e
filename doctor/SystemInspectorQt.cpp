#include "SystemInspector.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Where the platform offers no POSIX: only what Qt shows of a file. Processes, groups, locks
// and udev's data stay unseen, and doctor says so instead of guessing.

bool SystemInspector::readsTheSystem()
{
    return false;
}

bool SystemInspector::isRoot()
{
    return false;
}

qint64 SystemInspector::ownPid()
{
    return QCoreApplication::applicationPid();
}

QString SystemInspector::userName()
{
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    // Where neither is set, the home folder belongs to the user.
    return user.isEmpty() ? QFileInfo(QDir::homePath()).owner() : user;
}

QList<SystemInspector::process_s> SystemInspector::processes()
{
    return {};
}

QString SystemInspector::processName(qint64)
{
    return QStringLiteral("unknown");
}

bool SystemInspector::isOurProgram(qint64)
{
    return false;
}

bool SystemInspector::isAlive(qint64)
{
    return false;
}

SystemInspector::node_s SystemInspector::node(const QString& path)
{
    const QFileInfo info(path);
    node_s node;
    node.exists = info.exists();
    // Qt does not tell a device from other special files; neither a file nor a folder will do.
    node.isCharacterDevice = node.exists && !info.isFile() && !info.isDir();
    node.ownerName = info.owner();
    node.groupName = info.group();
    const QFile::Permissions permissions = info.permissions();
    const QList<QPair<QFile::Permission, int>> bits = { { QFile::ReadOwner, 0400 }, { QFile::WriteOwner, 0200 },
        { QFile::ExeOwner, 0100 }, { QFile::ReadGroup, 040 }, { QFile::WriteGroup, 020 }, { QFile::ExeGroup, 010 },
        { QFile::ReadOther, 04 }, { QFile::WriteOther, 02 }, { QFile::ExeOther, 01 } };
    for (const auto& bit : bits) {
        if (permissions.testFlag(bit.first))
            node.mode |= bit.second;
    }
    return node;
}

bool SystemInspector::mayOpenReadWrite(const QString& path)
{
    const QFileInfo info(path);
    return info.isReadable() && info.isWritable();
}

bool SystemInspector::loginHasGroup(quint32)
{
    return false;
}

bool SystemInspector::userDatabaseHasGroup(quint32)
{
    return false;
}

bool SystemInspector::udevHidesFromModemManager(const node_s&)
{
    return false;
}

SystemInspector::Flag SystemInspector::lowLatency(const QString&)
{
    return Flag::Unknown;
}

SystemInspector::Refusal SystemInspector::openRefusal(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Refusal::Missing;
    return info.isReadable() ? Refusal::None : Refusal::PermissionDenied;
}

bool SystemInspector::isLockedByOther(const QString&)
{
    return false;
}
