#ifndef SYSTEMINSPECTOR_H
#define SYSTEMINSPECTOR_H

#include <QList>
#include <QString>

// What tqnctl doctor reads from the operating system: the processes and the devices they
// hold (/proc), a device node's owner, group and mode, the user's groups, udev's data, the
// serial driver's low-latency flag and the locks others hold. It only reads. The POSIX build
// (SystemInspectorPosix.cpp) sees all of it; the Qt-only build (SystemInspectorQt.cpp) sees
// what Qt shows of a file and says, through readsTheSystem(), that the rest is unseen.
class SystemInspector {
public:
    // A character device a process has open. The device number alone does not tell
    // pseudo-terminals apart: each devpts instance (a container's, a chroot's) numbers its
    // own from 0, so the file system the device node lives on counts too.
    struct openDevice_s {
        quint64 fileSystem = 0;
        quint64 device = 0;
    };
    struct ptyMaster_s {
        quint64 instance = 0; // the devpts file system it belongs to; 0 when that cannot be seen
        int index = -1;
    };
    struct process_s {
        qint64 pid = 0;
        QString name;
        bool isOurs = false; // tqnctl or one of our windows: it may be updating a module
        QList<openDevice_s> devices;
        QList<ptyMaster_s> ptyMasters; // pseudo-terminals whose master side is open
    };
    struct node_s {
        bool exists = false;
        bool isCharacterDevice = false;
        quint64 fileSystem = 0;
        quint64 device = 0;
        int ptyIndex = -1; // the number of a pseudo-terminal's slave side; -1 for other devices
        quint32 groupId = 0;
        QString ownerName;
        QString groupName;
        int mode = 0; // permission bits, 0777
    };
    enum class Flag { Unknown, Set, NotSet };
    enum class Refusal { None, Missing, PermissionDenied };

    // False in the Qt-only build: processes, groups, locks and udev's data cannot be seen.
    static bool readsTheSystem();
    static bool isRoot();
    static qint64 ownPid();
    static QString userName();

    static QList<process_s> processes(); // every process but this one
    static QString processName(qint64 pid);
    static bool isOurProgram(qint64 pid);
    static bool isAlive(qint64 pid);

    static node_s node(const QString& path);
    // As open() would decide for this process, access lists from udev's uaccess tag included.
    static bool mayOpenReadWrite(const QString& path);
    static bool loginHasGroup(quint32 groupId); // the groups this process runs with, fixed at login
    static bool userDatabaseHasGroup(quint32 groupId); // the groups a new login would get
    // Whether udev told ModemManager to leave the device alone (ID_MM_DEVICE_IGNORE).
    static bool udevHidesFromModemManager(const node_s& node);
    static Flag lowLatency(const QString& path);
    // Why opening the device would be refused, as far as it is one of these; None when it opens.
    static Refusal openRefusal(const QString& path);
    // Another program has the device: its exclusive lock refuses ours, or it opened the port exclusively.
    static bool isLockedByOther(const QString& path);
    // A lock file or an entry of /proc, at most 4 KiB, by the file rules; empty when it cannot be read.
    static QByteArray readSmallFile(const QString& path);
};

#endif // SYSTEMINSPECTOR_H
