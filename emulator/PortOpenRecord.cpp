#include "PortOpenRecord.h"

#include <QFile>
#include <QMutexLocker>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
constexpr uint32_t watchedEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

PortOpenRecord::~PortOpenRecord()
{
    close();
}

bool PortOpenRecord::watch(const QString& path, QString& error)
{
    const QMutexLocker locker(&m_mutex);
    close();
    m_events.clear();
    m_complete = true;
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0 || inotify_add_watch(m_fd, QFile::encodeName(path).constData(), watchedEvents) < 0) {
        error = QStringLiteral("watching the opens of %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        close();
        return false;
    }
    return true;
}

void PortOpenRecord::stop()
{
    const QMutexLocker locker(&m_mutex);
    collectLocked();
    close();
}

void PortOpenRecord::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int PortOpenRecord::descriptor() const
{
    const QMutexLocker locker(&m_mutex);
    return m_fd;
}

void PortOpenRecord::collect() const
{
    const QMutexLocker locker(&m_mutex);
    collectLocked();
}

void PortOpenRecord::collectLocked() const
{
    if (m_fd < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count <= 0)
            return;
        const qint64 at = nowNs();
        for (ssize_t offset = 0; offset < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->mask & IN_Q_OVERFLOW)
                m_complete = false;
            if (event->mask & IN_OPEN)
                m_events << Event { EventKind::Opened, at };
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
                m_events << Event { EventKind::Closed, at };
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

QList<PortOpenRecord::Event> PortOpenRecord::events() const
{
    const QMutexLocker locker(&m_mutex);
    collectLocked();
    return m_events;
}

int PortOpenRecord::opens() const
{
    int count = 0;
    for (const Event& event : events())
        count += event.kind == EventKind::Opened ? 1 : 0;
    return count;
}

int PortOpenRecord::holders() const
{
    int count = 0;
    for (const Event& event : events())
        count += event.kind == EventKind::Opened ? 1 : -1;
    return count;
}

bool PortOpenRecord::isComplete() const
{
    const QMutexLocker locker(&m_mutex);
    collectLocked();
    return m_complete;
}
