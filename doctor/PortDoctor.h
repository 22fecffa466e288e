#ifndef PORTDOCTOR_H
#define PORTDOCTOR_H

#include "SystemInspector.h"

#include <QList>
#include <QString>

// Looks for what keeps a serial port from working: a missing device, missing permission
// (and which group or login would give it), another process holding the port, ModemManager
// or brltty taking it over, a USB bridge without low latency. It only reads, through
// SystemInspector (/proc, /run/udev, the user and group database) and the lock files.
class PortDoctor {
public:
    struct check_s {
        QString id; // stable name for scripts: exists, access, holders, modemmanager, brltty, lowLatency
        bool passed = false;
        QString text;
        QString fix; // what to run or edit; empty when passed
    };
    struct holder_s {
        qint64 pid = 0;
        QString name;
        QString lockFile; // empty when found by an open descriptor
        bool isOurs = false; // tqnctl or one of our windows: it may be updating the module
    };

    // Takes one snapshot of the running processes; every check reads from it.
    PortDoctor();

    // "ttyACM0" as QSerialPortInfo lists it, or a path.
    static QString devicePath(const QString& port);
    QList<check_s> portChecks(const QString& port) const;
    // For when no port is listed at all: brltty is the usual reason a bridge vanishes.
    QList<check_s> noPortChecks() const;
    // Other processes that have the port open or hold its lock file. A process that also
    // holds the pseudo-terminal's master side is the other end of the line, not a rival.
    QList<holder_s> holders(const QString& port) const;

    // For a port that would not open or stayed silent: message, followed by what is seen of
    // another program that has the port. The processes holding it when they can be seen;
    // otherwise, when its exclusive lock is taken, that it is busy; otherwise why it does not
    // open: it does not exist, or permission is denied (with the doctor command to run).
    static QString withHolders(const QString& message, const QString& port, QChar separator = QLatin1Char('\n'));

private:
    check_s existsCheck(const QString& path, bool* isDevice) const;
    check_s accessCheck(const QString& path, bool* canOpen) const;
    check_s holdersCheck(const QString& path) const;
    check_s modemManagerCheck(const QString& path) const;
    check_s brlttyCheck(const QString& path) const; // path empty: no port to name
    check_s lowLatencyCheck(const QString& path) const;
    bool isRunning(const QString& name) const;
    QList<holder_s> lockHolders(const QString& path) const;
    // Another program has the port: its exclusive lock refuses ours, or it opened the port exclusively.
    static bool isLockedByOther(const QString& port);
    // "The port ... does not exist." or the permission refusal; empty when it opens.
    static QString openProblem(const QString& port);

    QList<SystemInspector::process_s> m_processes;
};

#endif // PORTDOCTOR_H
