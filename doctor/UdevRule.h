#ifndef UDEVRULE_H
#define UDEVRULE_H

#include <QString>

// The udev rule that gives the user at the seat the module's port and keeps ModemManager
// from probing it, written for one USB device when its identifiers are known.
class UdevRule {
public:
    struct usbIds_s {
        QString vendor; // four hexadecimal digits, as sysfs gives them; empty when not known
        QString product;
        bool isKnown() const { return !vendor.isEmpty() && !product.isEmpty(); }
    };

    static const QString installedFile; // where the rule takes effect
    static const QString exampleFile; // the example with placeholders that the package installs

    // The USB device a serial port belongs to, from sysfs; unknown for a port that is no
    // USB device (a pseudo-terminal, a built-in UART) and where there is no sysfs.
    static usbIds_s usbIdsOf(const QString& devicePath, const QString& sysfsRoot = QStringLiteral("/sys"));
    // The rule line; VVVV and PPPP stand in for identifiers that are not known.
    static QString line(const usbIds_s& ids);
    // A command that installs the rule for this device, or copies the example when its
    // identifiers are not known; then the command that makes udev apply it.
    static QString installAdvice(const usbIds_s& ids);
    static QString reloadCommand();
};

#endif // UDEVRULE_H
