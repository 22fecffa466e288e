/*
 * Ties the platform's device lock to the path it was granted for: acquire() records that path,
 * covers() compares a port with it, and acquireFor() skips locking when the sequence's lock
 * matches.
 */
#include "PortLock.h"

PortLock::~PortLock()
{
    release();
}

PortLock::Outcome PortLock::acquire(const QString& portName)
{
    release();
    const Outcome outcome = lockDevice(portName);
    // Unsupported records the path too, so covers() can be true while isHeld() is false.
    if (mayOpen(outcome))
        m_coveredPath = devicePath(portName);
    return outcome;
}

void PortLock::release()
{
    m_coveredPath.clear();
    unlockDevice();
}

bool PortLock::covers(const QString& portName) const
{
    // Compared as text: ttyUSB0 matches /dev/ttyUSB0, a link to it does not.
    return !m_coveredPath.isEmpty() && !portName.isEmpty() && devicePath(portName) == m_coveredPath;
}

PortLock::Shared PortLock::forSequence(const QString& portName)
{
    auto lock = std::make_shared<PortLock>();
    lock->acquire(portName);
    return lock;
}

bool PortLock::acquireFor(const QString& portName, const PortLock* sequenceLock)
{
    if (sequenceLock && sequenceLock->covers(portName)) {
        release();
        return true;
    }
    return mayOpen(acquire(portName));
}

QString PortLock::devicePath(const QString& portName)
{
    const bool path = portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./"))
        || portName.startsWith(QLatin1String("../"));
    return path ? portName : QStringLiteral("/dev/") + portName;
}
