#ifndef BOOTLOADERCHECK_H
#define BOOTLOADERCHECK_H

#include <QString>

// Whether a TQN Pro's bootloader answers on a port: the hardware-type request over the
// updater's own locked-port path. Blocking (up to the link's 2 s): call it from a worker thread.
class BootloaderCheck {
public:
    // True when a known hardware identifier answered; variant then names it.
    static bool answers(const QString& port, QString* variant);
};

#endif // BOOTLOADERCHECK_H
