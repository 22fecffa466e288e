#include "PortLock.h"

// Where the platform offers no POSIX there is no lock beyond Qt's own: QSerialPort's lock file
// and its exclusive open still keep a second program of ours out once the port is open. Whether
// the port is there is left to QSerialPort too, since port names need not be paths (COM3).

PortLock::Outcome PortLock::lockDevice(const QString& portName)
{
    return portName.isEmpty() ? Outcome::Unavailable : Outcome::Unsupported;
}

void PortLock::unlockDevice() { }
