#ifndef PORTLOCK_H
#define PORTLOCK_H

#include <QString>

#include <memory>

// The exclusive lock on a serial device, taken before the port is opened and held for as long
// as it is in use. Opening a port applies its settings, and closing it clears its exclusive mode:
// a second program that opened first and was refused afterwards would already have changed the
// line under the first. The lock is taken on a descriptor of its own, opened without touching
// the line's settings, so that a refusal reaches nothing but that descriptor. It goes with the
// device itself, whatever path or link names it, and binds root too (PortLockPosix.cpp).
// Without POSIX (PortLockQt.cpp) a port that exists is Unsupported: Qt's own lock is all.
//
// A sequence of exchanges that must not be broken into (an update: the firmware's version, the
// jump, the module's start-up pause, the bootloader's probe and the update itself, each opening
// and closing the port) holds one lock from its first exchange to its end, shared with each of
// them: an exchange then opens the port under that lock instead of taking one of its own, which
// another program could take in the gaps between.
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
    // The port may be opened under this lock: acquire() allowed it for the same device path.
    bool covers(const QString& portName) const;

    // The lock of a sequence, shared read-only with each of its exchanges; it is given back
    // when the last of them lets go of it.
    using Shared = std::shared_ptr<const PortLock>;
    // A lock taken for the sequence on portName; one that could not be taken covers nothing,
    // so that each exchange then tries the port's lock itself and is refused as it would be.
    static Shared forSequence(const QString& portName);
    // For one exchange: nothing to take when the sequence's lock covers the port, otherwise
    // this lock for it. Whether the port may be opened.
    bool acquireFor(const QString& portName, const PortLock* sequenceLock);

    // The device a port name stands for, as QSerialPort finds it: a name that is no path is in /dev.
    static QString devicePath(const QString& portName);

private:
    // The platform's part: takes the device's lock, or gives it back.
    Outcome lockDevice(const QString& portName);
    void unlockDevice();

    int m_fd = -1;
    QString m_coveredPath; // the device path acquire() allowed; empty when none
};

#endif // PORTLOCK_H
