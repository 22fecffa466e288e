#ifndef PORTLOCK_H
#define PORTLOCK_H

#include <QString>

// The exclusive lock on a serial device, taken before the port is opened and held for as long
// as it is in use. Opening a port applies its settings, and closing it clears its exclusive mode:
// a second program that opened first and was refused afterwards would already have changed the
// line under the first. The lock is taken on a descriptor of its own, opened without touching
// the line's settings, so that a refusal reaches nothing but that descriptor. It goes with the
// device itself, whatever path or link names it, and binds root too (PortLockPosix.cpp).
// Without POSIX (PortLockQt.cpp) a port that exists is Unsupported: Qt's own lock is all.
class PortLock {
public:
    enum class Outcome {
        Locked, // held until release()
        Unsupported, // the device takes no lock (ENOTSUP, EINVAL): used without one
        Busy, // another program holds the lock
        Unavailable, // the device cannot be opened: missing, no permission, opened exclusively
    };

    PortLock() = default;
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // The port as QSerialPort names it ("ttyUSB0", or a path); releases a lock held before.
    Outcome acquire(const QString& portName);
    // Locked or Unsupported: the port may be opened.
    static bool mayOpen(Outcome outcome) { return outcome == Outcome::Locked || outcome == Outcome::Unsupported; }
    void release();
    bool isHeld() const { return m_fd >= 0; }

    // The device a port name stands for, as QSerialPort finds it: a name that is no path is in /dev.
    static QString devicePath(const QString& portName);

private:
    int m_fd = -1;
};

#endif // PORTLOCK_H
