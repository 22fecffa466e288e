/*
 * Turns what SystemInspector reports about a device node and the running processes into findings,
 * each with a fix to run when it fails. The constructor takes the process list once, and the
 * checks for holders, ModemManager and brltty share it, while device nodes and lock files are read
 * at the time of each call. portChecks lets the existence check decide whether the others make
 * sense. withHolders is the separate way in for error messages: it builds a doctor of its own and
 * adds at most one sentence about the port.
 */
#include "PortDoctor.h"

#include "PortLock.h"
#include "UdevRule.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {
const QString brlttyRules = QStringLiteral("/usr/lib/udev/rules.d/85-brltty.rules");
// On many systems one of these is a link to the other, which is why lockHolders compares resolved
// paths before it reads them.
const QStringList lockDirectories = { QStringLiteral("/var/lock"), QStringLiteral("/run/lock") };

// The closing parenthesis waits until the optional lock file is in. Two holders give, for example,
// "PID 812 (term, lock file /var/lock/LCK..ttyUSB0), PID 900 (cat)".
QString describeHolders(const QList<PortDoctor::holder_s>& holders)
{
    QStringList parts;
    for (const PortDoctor::holder_s& holder : holders) {
        QString part = QStringLiteral("PID %1 (%2").arg(holder.pid).arg(holder.name);
        if (!holder.lockFile.isEmpty())
            part += QStringLiteral(", lock file %1").arg(holder.lockFile);
        parts.append(part + QLatin1Char(')'));
    }
    return parts.join(QStringLiteral(", "));
}

PortDoctor::check_s passed(const QString& id, const QString& text)
{
    return { id, true, text, QString() };
}

PortDoctor::check_s failed(const QString& id, const QString& text, const QString& fix)
{
    return { id, false, text, fix };
}
} // namespace

PortDoctor::PortDoctor()
    : m_processes(SystemInspector::processes())
{ }

QString PortDoctor::devicePath(const QString& port)
{
    return PortLock::devicePath(port);
}

// Gives one check when the path is no character device, otherwise five, or six with the
// low-latency check. Missing permission does not stop the later checks, so a user sees several
// obstacles in one run.
QList<PortDoctor::check_s> PortDoctor::portChecks(const QString& port) const
{
    const QString path = devicePath(port);
    bool isDevice = false;
    QList<check_s> checks { existsCheck(path, &isDevice) };
    if (!isDevice)
        return checks;
    bool canOpen = false;
    checks.append(accessCheck(path, &canOpen));
    checks.append(holdersCheck(path));
    checks.append(modemManagerCheck(path));
    checks.append(brlttyCheck(path));
    // The path is resolved first, so a link that leads to /dev/ttyUSB0 gets the check too, while
    // /dev/ttyACM0 does not.
    if (canOpen && QFileInfo(path).canonicalFilePath().startsWith(QLatin1String("/dev/ttyUSB")))
        checks.append(lowLatencyCheck(path));
    return checks;
}

QList<PortDoctor::check_s> PortDoctor::noPortChecks() const
{
    // The empty path tells brlttyCheck that there is no device whose identifiers it could quote in
    // its fix.
    return { failed(QStringLiteral("exists"), QStringLiteral("no serial port is listed"),
                 QStringLiteral("plug the module in; if no ttyACM or ttyUSB device appears, see what the kernel "
                                "says: sudo dmesg | tail")),
        brlttyCheck(QString()) };
}

// isDevice becomes true only on the way to the passing result, so both failures leave it false and
// portChecks stops there.
PortDoctor::check_s PortDoctor::existsCheck(const QString& path, bool* isDevice) const
{
    const QString id = QStringLiteral("exists");
    const SystemInspector::node_s node = SystemInspector::node(path);
    *isDevice = false;
    if (!node.exists)
        return failed(id, QStringLiteral("%1 does not exist").arg(path),
            QStringLiteral("plug the module in and take its port from: tqnctl ports"));
    if (!node.isCharacterDevice)
        return failed(id, QStringLiteral("%1 is not a serial device").arg(path),
            QStringLiteral("take the port from: tqnctl ports"));
    *isDevice = true;
    return passed(id, QStringLiteral("%1 exists").arg(path));
}

// The actual access decides the result; owner, group and mode are read only after a refusal, to
// choose the advice. There are three outcomes: log in again, join the group, or install the udev
// rule.
PortDoctor::check_s PortDoctor::accessCheck(const QString& path, bool* canOpen) const
{
    const QString id = QStringLiteral("access");
    const QString user = SystemInspector::userName();
    *canOpen = SystemInspector::mayOpenReadWrite(path);
    if (*canOpen)
        return passed(id, QStringLiteral("%1 can open %2 read-write").arg(user, path));

    const SystemInspector::node_s node = SystemInspector::node(path);
    const QString group = node.groupName;
    // Octal with at least three digits behind a leading zero: 432 becomes 0660, and 4 becomes
    // 0004.
    const QString mode = QStringLiteral("0%1").arg(node.mode, 3, 8, QLatin1Char('0'));
    const int groupReadWrite = 060;
    // Both bits must be set. Mode 0640 leaves 040 after the mask, which is not 060, so joining the
    // group would not give write access and is not advised.
    const bool groupMayUse = (node.mode & groupReadWrite) == groupReadWrite;
    // Without a view of the groups (the Qt-only build), the rule is the advice that always works.
    if (SystemInspector::readsTheSystem() && groupMayUse && !SystemInspector::loginHasGroup(node.groupId)) {
        // A login keeps the groups it started with. If the user database already lists the user in
        // the group, another usermod would change nothing and only a new login helps.
        if (SystemInspector::userDatabaseHasGroup(node.groupId))
            return failed(id,
                QStringLiteral("%1 cannot open %2 read-write yet: %1 is in the group %3, but this login started "
                               "before %1 was added to it")
                    .arg(user, path, group),
                QStringLiteral("log out and in again (or, for this shell only: newgrp %1)").arg(group));
        return failed(id,
            QStringLiteral("%1 cannot open %2 read-write: it belongs to the group %3 (mode %4), and %1 is not a "
                           "member")
                .arg(user, path, group, mode),
            QStringLiteral("sudo usermod -aG %1 %2, then log out and in again").arg(group, user));
    }
    // Reached when the group lacks read or write permission, when the login already has the group
    // and is still refused, or when the groups cannot be seen.
    return failed(id,
        QStringLiteral("%1 cannot open %2 read-write (owner %3, group %4, mode %5)")
            .arg(user, path, node.ownerName, group, mode),
        QStringLiteral("give the user at the seat access with the udev rule: ")
            + UdevRule::installAdvice(UdevRule::usbIdsOf(path)));
}

PortDoctor::check_s PortDoctor::holdersCheck(const QString& path) const
{
    const QString id = QStringLiteral("holders");
    // What cannot be seen counts as passed, with a text that says so, because a failure would need
    // a fix and there is nothing known to fix. The ModemManager and brltty checks do the same.
    if (!SystemInspector::readsTheSystem())
        return passed(id, QStringLiteral("whether another process holds %1 cannot be seen in this build").arg(path));
    const QList<holder_s> found = holders(path);
    if (found.isEmpty()) {
        // Without root, /proc shows only our own processes' descriptors.
        const QString scope = SystemInspector::isRoot()
            ? QString()
            : QStringLiteral(" (only this user's processes can be seen; as root all would be)");
        return passed(id, QStringLiteral("no other process holds %1").arg(path) + scope);
    }
    // Strangers and our own programs are kept apart because their fixes are opposite: only a
    // stranger's PID may reach the kill command. With stranger 812 and our 900, the fix reads "end
    // the other program first: kill 812; wait until PID 900 (...) has finished", followed by the
    // reason.
    QStringList strangers;
    QList<holder_s> ours;
    for (const holder_s& holder : found) {
        if (holder.isOurs)
            ours.append(holder);
        else
            strangers.append(QString::number(holder.pid));
    }
    QStringList fixes;
    if (!strangers.isEmpty())
        fixes.append((ours.isEmpty() ? QStringLiteral("end that program first: kill %1")
                                     : QStringLiteral("end the other program first: kill %1"))
                         .arg(strangers.join(QLatin1Char(' '))));
    if (!ours.isEmpty())
        fixes.append(QStringLiteral("wait until %1 has finished, and do not end it: it may be updating the module, "
                                    "and an update cut short leaves the module without firmware")
                         .arg(describeHolders(ours)));
    return failed(
        id, QStringLiteral("%1 is in use by %2").arg(path, describeHolders(found)), fixes.join(QStringLiteral("; ")));
}

// Fails only when ModemManager is running and udev does not hide this device from it. Running
// alone is no failure, since the ignore mark is enough to keep it off the port.
PortDoctor::check_s PortDoctor::modemManagerCheck(const QString& path) const
{
    const QString id = QStringLiteral("modemmanager");
    if (!SystemInspector::readsTheSystem())
        return passed(id, QStringLiteral("whether ModemManager is running cannot be seen in this build"));
    if (!isRunning(QStringLiteral("ModemManager")))
        return passed(id, QStringLiteral("ModemManager is not running"));
    if (SystemInspector::udevHidesFromModemManager(SystemInspector::node(path)))
        return passed(
            id, QStringLiteral("ModemManager is running, but leaves %1 alone (ID_MM_DEVICE_IGNORE)").arg(path));
    const UdevRule::usbIds_s ids = UdevRule::usbIdsOf(path);
    // The ready-made advice needs the USB identifiers. Without them the user is told which
    // property to add by hand, and where.
    const QString rule = ids.isKnown()
        ? QStringLiteral("install the module's udev rule, which has it: ") + UdevRule::installAdvice(ids)
        : QStringLiteral("add ENV{ID_MM_DEVICE_IGNORE}=\"1\" to the module's line in %1 (example: %2), then %3")
              .arg(UdevRule::installedFile, UdevRule::exampleFile, UdevRule::reloadCommand());
    return failed(id,
        QStringLiteral("ModemManager is running and may probe %1, which garbles the first exchanges").arg(path),
        rule + QStringLiteral("; or, if no modem is used: sudo systemctl disable --now ModemManager"));
}

// Unlike the ModemManager check, this one fails whenever brltty runs, whatever the port, and it
// must also work with an empty path. The path serves only to name the module's own identifiers in
// the fix.
PortDoctor::check_s PortDoctor::brlttyCheck(const QString& path) const
{
    const QString id = QStringLiteral("brltty");
    if (!SystemInspector::readsTheSystem())
        return passed(id, QStringLiteral("whether brltty is running cannot be seen in this build"));
    if (!isRunning(QStringLiteral("brltty")))
        return passed(id, QStringLiteral("brltty is not running"));
    // Blind users need brltty: the fix keeps it and takes only generic adapters from it.
    QString fix;
    // The fix depends on this file: if it exists, a copy under /etc/udev/rules.d with the same
    // name overrides it; if not, brltty's own configuration has to be narrowed.
    if (QFileInfo::exists(brlttyRules)) {
        const UdevRule::usbIds_s ids = path.isEmpty() ? UdevRule::usbIds_s() : UdevRule::usbIdsOf(path);
        // udev's PRODUCT writes the identifiers without leading zeros.
        const QString match = ids.isKnown() ? QStringLiteral(" (this module's: ENV{PRODUCT}==\"%1/%2/*\")")
                                                  .arg(ids.vendor.toUInt(nullptr, 16), 0, 16)
                                                  .arg(ids.product.toUInt(nullptr, 16), 0, 16)
                                            : QString();
        fix = QStringLiteral("keep brltty, which braille displays need, and disable its rules for generic USB serial "
                             "adapters: sudo cp %1 /etc/udev/rules.d/, in the copy comment out the lines of the "
                             "adapters marked \"Generic Identifier\"%2, then %3")
                  .arg(brlttyRules, match, UdevRule::reloadCommand());
    } else {
        fix = QStringLiteral("keep brltty, which braille displays need, and keep it off generic USB serial adapters: "
                             "name the braille display's driver and device in /etc/brltty.conf (braille-driver, "
                             "braille-device) instead of auto, then sudo systemctl restart brltty");
    }
    return failed(id,
        QStringLiteral("brltty is running; it takes over USB serial bridges that it mistakes for braille displays"),
        fix);
}

PortDoctor::check_s PortDoctor::lowLatencyCheck(const QString& path) const
{
    const QString id = QStringLiteral("lowLatency");
    const SystemInspector::Flag flag = SystemInspector::lowLatency(path);
    // An unknown flag passes, as setserial could not be expected to help with a driver that
    // reports no such setting.
    if (flag == SystemInspector::Flag::Unknown)
        return passed(id, QStringLiteral("the driver of %1 reports no low-latency setting").arg(path));
    if (flag == SystemInspector::Flag::Set)
        return passed(id, QStringLiteral("the low-latency flag of %1 is set").arg(path));
    return failed(id,
        QStringLiteral("the low-latency flag of %1 is not set, so the bridge holds replies back").arg(path),
        QStringLiteral("sudo setserial %1 low_latency (package setserial)").arg(path));
}

// Joins two sources, open descriptors from the snapshot and lock files read now, into one entry
// per process. A path that is no character device gives an empty list without a look at the lock
// files.
QList<PortDoctor::holder_s> PortDoctor::holders(const QString& port) const
{
    const QString path = devicePath(port);
    const SystemInspector::node_s node = SystemInspector::node(path);
    if (!node.isCharacterDevice)
        return {};
    // A pseudo-terminal is the same one only on the same devpts instance.
    const auto opensPort = [&](const SystemInspector::openDevice_s& device) {
        // Device numbers alone decide for ordinary ports, whose ptyIndex is negative. For a
        // pseudo-terminal the file system must agree as well, since number 3 can exist in two
        // devpts instances at once.
        return device.device == node.device && (node.ptyIndex < 0 || device.fileSystem == node.fileSystem);
    };
    // The master must carry the same index and the same instance; a master whose instance is 0
    // matches on the index alone. An ordinary port has no other end, so nothing matches.
    const auto isOtherEnd = [&](const SystemInspector::ptyMaster_s& master) {
        return node.ptyIndex >= 0 && master.index == node.ptyIndex
            && (master.instance == 0 || master.instance == node.fileSystem);
    };
    QList<holder_s> found;
    QSet<qint64> seen;
    for (const SystemInspector::process_s& process : m_processes) {
        // A process is left out if it does not have the port open, or if it has but also holds the
        // master side.
        if (std::none_of(process.devices.cbegin(), process.devices.cend(), opensPort)
            || std::any_of(process.ptyMasters.cbegin(), process.ptyMasters.cend(), isOtherEnd))
            continue;
        found.append({ process.pid, process.name, QString(), process.isOurs });
        seen.insert(process.pid);
    }
    // Descriptors go first, so a process found both ways is listed once and without its lock file.
    // The set also merges a process that locked both a link and its device.
    for (const holder_s& holder : lockHolders(path)) {
        if (seen.contains(holder.pid))
            continue;
        found.append(holder);
        seen.insert(holder.pid);
    }
    return found;
}

QList<PortDoctor::holder_s> PortDoctor::lockHolders(const QString& path) const
{
    // The UUCP convention Qt follows too: LCK.. and the path below /dev with '/' as '_'. Qt
    // names the file after the path it was given, so a link and its device have a file each.
    QStringList names;
    // For a link /dev/module to /dev/ttyUSB0 the names are "module" and "ttyUSB0"; /dev/pts/3
    // gives "pts_3". A path that is its own target yields one name, and a missing file's empty
    // canonical path is dropped.
    for (QString name : { path, QFileInfo(path).canonicalFilePath() }) {
        if (name.startsWith(QLatin1String("/dev/")))
            name.remove(0, 5);
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    QList<holder_s> found;
    QSet<QString> directoriesSeen;
    for (const QString& directory : lockDirectories) {
        const QString real = QFileInfo(directory).canonicalFilePath();
        // Skips a directory that does not exist, whose canonical path is empty, and one already
        // read under its other name; otherwise the same lock would be listed twice.
        if (real.isEmpty() || directoriesSeen.contains(real))
            continue;
        directoriesSeen.insert(real);
        for (const QString& name : names) {
            const QString lockFile = directory + QStringLiteral("/LCK..") + name;
            bool ok = false;
            // Only the first line counts, and trimming allows for a padded number: "       812"
            // gives 812. Empty or other text leaves ok false, so the file is passed over.
            const qint64 pid = SystemInspector::readSmallFile(lockFile).split('\n').value(0).trimmed().toLongLong(&ok);
            // A lock whose process is gone is stale and stops nobody.
            if (!ok || pid == SystemInspector::ownPid() || !SystemInspector::isAlive(pid))
                continue;
            // Name and ownership are asked for by PID rather than looked up in the snapshot, so a
            // process that started after the snapshot is described too.
            found.append({ pid, SystemInspector::processName(pid), lockFile, SystemInspector::isOurProgram(pid) });
        }
    }
    return found;
}

// Compares the whole name, case included, against the snapshot; a daemon started after
// construction is not noticed.
bool PortDoctor::isRunning(const QString& name) const
{
    for (const SystemInspector::process_s& process : m_processes) {
        if (process.name == name)
            return true;
    }
    return false;
}

QString PortDoctor::withHolders(const QString& message, const QString& port, QChar separator)
{
    // A new doctor means a new process snapshot, so the answer fits the moment of the failure. The
    // sources are tried from the most telling to the least, and the first that has something to
    // say supplies the sentence.
    const QList<holder_s> found = PortDoctor().holders(port);
    QString line;
    if (!found.isEmpty())
        line = QStringLiteral("The port %1 is in use by %2.").arg(devicePath(port), describeHolders(found));
    else if (isLockedByOther(port))
        line = QStringLiteral("The port %1 is busy: another program has it open.").arg(devicePath(port));
    else
        line = openProblem(port);
    // With nothing found the message comes back unchanged. The separator goes in only between two
    // texts, so an empty message does not produce a leading line break.
    if (line.isEmpty())
        return message;
    return message.isEmpty() ? line : message + separator + line;
}

QString PortDoctor::openProblem(const QString& port)
{
    const QString path = devicePath(port);
    switch (SystemInspector::openRefusal(path)) {
    case SystemInspector::Refusal::Missing:
        return QStringLiteral("The port %1 does not exist.").arg(path);
    case SystemInspector::Refusal::PermissionDenied:
        // The command repeats the port as the caller gave it, while the sentence shows the full
        // path; devicePath takes either form.
        return QStringLiteral("Permission denied on %1; run: tqnctl doctor --port %2").arg(path, port);
    case SystemInspector::Refusal::None:
        break;
    }
    return QString();
}

bool PortDoctor::isLockedByOther(const QString& port)
{
    return SystemInspector::isLockedByOther(devicePath(port));
}
