#include "PseudoTerminal.h"

#include "LineSettingsLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
bool addFlags(int fd, int getCommand, int setCommand, int flags)
{
    const int current = fcntl(fd, getCommand);
    return current >= 0 && fcntl(fd, setCommand, current | flags) == 0;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PseudoTerminal::~PseudoTerminal()
{
    close();
}

bool PseudoTerminal::open(QString& error)
{
    close();
    if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        error = systemError("openpty");
        m_master = m_slave = -1;
        return false;
    }
    // Children of the test process must not inherit the line: a stray master would keep it alive.
    const bool flagsSet = addFlags(m_master, F_GETFD, F_SETFD, FD_CLOEXEC)
        && addFlags(m_slave, F_GETFD, F_SETFD, FD_CLOEXEC) && addFlags(m_master, F_GETFL, F_SETFL, O_NONBLOCK);
    int packetMode = 1;
    termios settings {};
    char path[128] = {};
    if (!flagsSet || ioctl(m_master, TIOCPKT, &packetMode) != 0 || tcgetattr(m_slave, &settings) != 0
        || ptsname_r(m_master, path, sizeof path) != 0) {
        error = systemError("pseudo-terminal set-up");
        close();
        return false;
    }
    cfmakeraw(&settings);
    // With external processing on, packet mode reports every change of the settings, so that the
    // rate need not be read for every frame. The line discipline ignores the flag in raw mode.
    settings.c_lflag |= EXTPROC;
    if (tcsetattr(m_slave, TCSANOW, &settings) != 0) {
        error = systemError("raw mode");
        close();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(path);
    m_baudRateKnown = false;
    return true;
}

void PseudoTerminal::closeMaster()
{
    closeFd(m_master);
}

void PseudoTerminal::close()
{
    closeFd(m_master);
    closeFd(m_slave);
}

PseudoTerminal::ReadResult PseudoTerminal::read(QByteArray& into)
{
    char buffer[4096];
    const ssize_t count = ::read(m_master, buffer, sizeof buffer);
    if (count < 0)
        return errno == EAGAIN || errno == EINTR ? ReadResult::Nothing : ReadResult::Failed;
    if (count == 0)
        return ReadResult::Nothing;
    // Packet mode: a zero byte leads data, anything else is a status report of its own.
    if (buffer[0] != TIOCPKT_DATA) {
        if (buffer[0] & (TIOCPKT_IOCTL | TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE))
            m_baudRateKnown = false;
        if ((buffer[0] & TIOCPKT_IOCTL) && m_settingsLog)
            m_settingsLog->record(m_slave);
        const bool flushed = buffer[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE);
        return flushed ? ReadResult::Flushed : ReadResult::OtherStatus;
    }
    into.append(buffer + 1, int(count - 1));
    return ReadResult::Data;
}

qint64 PseudoTerminal::write(const QByteArray& bytes)
{
    const ssize_t count = ::write(m_master, bytes.constData(), size_t(bytes.size()));
    if (count >= 0)
        return count;
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

void PseudoTerminal::suspendHostOutput(bool suspended)
{
    if (m_slave >= 0)
        tcflow(m_slave, suspended ? TCOOFF : TCOON);
}

void PseudoTerminal::readAll(QByteArray& into)
{
    for (;;) {
        const ReadResult result = read(into);
        if (result == ReadResult::Nothing || result == ReadResult::Failed)
            return;
    }
}

int PseudoTerminal::baudRate() const
{
    if (m_baudRateKnown)
        return m_baudRate;
    termios settings {};
    if (m_slave < 0 || tcgetattr(m_slave, &settings) != 0)
        return 0;
    m_baudRate = LineSettingsLog::rateOf(cfgetospeed(&settings));
    // A host that clears external processing is no longer reported: read its rate every time.
    m_baudRateKnown = settings.c_lflag & EXTPROC;
    return m_baudRate;
}
