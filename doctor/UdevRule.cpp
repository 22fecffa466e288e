/*
 * Finds the USB vendor and product identifiers behind a serial port in sysfs and turns them into a
 * udev rule line and the shell command that installs it. The identifiers come first; the rule text
 * is built from them, and the advice wraps that text or, without identifiers, points to the
 * packaged example. Nothing here runs a command or writes a file: the results are strings.
 */
#include "UdevRule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString UdevRule::installedFile = QStringLiteral("/etc/udev/rules.d/60-tqn-pro.rules");
const QString UdevRule::exampleFile = QStringLiteral(TQN_DATA_DIR "/60-tqn-pro.rules");

namespace {
constexpr int idDigits = 4;

QString readId(const QDir& directory, const QString& name)
{
    QFile file(directory.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The attribute ends in a newline, so "1A86\n" becomes "1a86".
    const QString id = QString::fromLatin1(file.read(16)).trimmed().toLower();
    bool isHex = false;
    id.toUInt(&isHex, 16);
    // The length is checked as well, because "12" parses as hexadecimal too.
    return id.size() == idDigits && isHex ? id : QString();
}
} // namespace

UdevRule::usbIds_s UdevRule::usbIdsOf(const QString& devicePath, const QString& sysfsRoot)
{
    // A link such as /dev/serial/by-id/... names the same tty as its target.
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    // The canonical path is empty when the node does not exist; the name as given is then looked
    // up.
    const QString tty = QFileInfo(canonical.isEmpty() ? devicePath : canonical).fileName();
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    QString device
        = QFileInfo(sysfsRoot + QStringLiteral("/class/tty/") + tty + QStringLiteral("/device")).canonicalFilePath();
    // The tty's device is a USB interface; the identifiers belong to the USB device above it.
    while (!root.isEmpty() && device.startsWith(root + QLatin1Char('/'))) {
        const QDir directory(device);
        const usbIds_s ids { readId(directory, QStringLiteral("idVendor")),
            readId(directory, QStringLiteral("idProduct")) };
        if (ids.isKnown())
            return ids;
        // One folder up, from .../1-2/1-2:1.0 to .../1-2; the loop ends once the path reaches the
        // root itself.
        device = QFileInfo(device).path();
    }
    return {};
}

QString UdevRule::line(const usbIds_s& ids)
{
    return QStringLiteral("SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", MODE=\"0660\", "
                          "TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"")
        .arg(ids.isKnown() ? ids.vendor : QStringLiteral("VVVV"), ids.isKnown() ? ids.product : QStringLiteral("PPPP"));
}

QString UdevRule::installAdvice(const usbIds_s& ids)
{
    if (!ids.isKnown())
        return QStringLiteral("sudo install -m 644 %1 %2 (with the module's USB IDs filled in), then %3")
            .arg(exampleFile, QFileInfo(installedFile).path() + QLatin1Char('/'), reloadCommand());
    // The single quotes keep the rule's own double quotes from the shell.
    return QStringLiteral("echo '%1' | sudo tee %2, then %3").arg(line(ids), installedFile, reloadCommand());
}

QString UdevRule::reloadCommand()
{
    return QStringLiteral("sudo udevadm control --reload-rules && sudo udevadm trigger");
}
