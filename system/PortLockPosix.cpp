#include "PortLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

PortLock::Outcome PortLock::lockDevice(const QString& portName)
{
    if (portName.isEmpty())
        return Outcome::Unavailable;
    // Read-only, no controlling terminal, no wait for a carrier: opening changes nothing on the line.
    const int fd
        = ::open(QFile::encodeName(devicePath(portName)).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Outcome::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
        return Outcome::Locked;
    }
    const int error = errno;
    ::close(fd);
    // Some systems' serial devices take no lock; refusing every exchange there would help no one.
    if (error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL)
        return Outcome::Unsupported;
    return Outcome::Busy;
}

void PortLock::unlockDevice()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}
