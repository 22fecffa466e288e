#ifndef BOOTLOADERPROBE_H
#define BOOTLOADERPROBE_H

#include "PortLock.h"

#include <QString>

// Asks whether a TQN Pro waits in its bootloader on a port (an earlier update was interrupted):
// opens the port at 921600 through the update's own locked link, sends the hardware type
// request and waits for its reply, at most 2000 ms. Blocking and widget-free, for a worker thread
// or a command line; nothing but that one request is sent.
class BootloaderProbe {
public:
    enum class outcome_e {
        knownModule, // a known hardware identifier answered
        unknownHardware, // a valid reply with an identifier of no variant
        noModule, // no valid reply
        portNotOpened,
    };

    struct result_s {
        outcome_e outcome = outcome_e::noModule;
        quint32 hardwareId = 0; // when a valid reply came
        int variantIndex = -1; // the variant table's row, when known
        QString variantName;

        bool foundModule() const { return outcome == outcome_e::knownModule; }
    };

    // Under sequenceLock when it covers the port (the update that may follow holds it).
    static result_s probe(const QString& portName, PortLock::Shared sequenceLock = nullptr);

    // What the user is told when the probe found the module.
    static QString alreadyInBootloaderText();
    // When neither the firmware nor the bootloader answered on the port.
    static QString noModuleText(const QString& portName);
};

#endif // BOOTLOADERPROBE_H
