/*
 * Records when a device node is opened and closed, through one inotify instance that all records
 * of the process share. watch() adds a kernel watch and enters the record in a table under the
 * watch's number; collect() drains the queue and hands each event to the record its number leads
 * to, whichever record asked. The readers collect first and then look at their own data under the
 * record's mutex. A new watch() starts afresh, while stop() keeps what was gathered.
 */
#include "PortOpenRecord.h"

#include <QFile>
#include <QHash>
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

// The process's one notification instance and the record behind each of its watches. Its lock
// comes before any record's.
struct SharedInstance {
    QMutex mutex;
    // Non-blocking, so that collect() can read until nothing is left and then return instead of
    // waiting.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QHash<int, PortOpenRecord*> records;
};

SharedInstance& shared()
{
    // Never destroyed: a record may outlive the statics at exit.
    static SharedInstance* instance = new SharedInstance;
    return *instance;
}
} // namespace

PortOpenRecord::~PortOpenRecord()
{
    unwatch();
}

bool PortOpenRecord::watch(const QString& path, QString& error)
{
    // Comes before the shared lock is taken: unwatch() locks the same mutex, which is not
    // recursive.
    unwatch();
    SharedInstance& instance = shared();
    const QMutexLocker sharedLocker(&instance.mutex);
    const int watch
        = instance.fd < 0 ? -1 : inotify_add_watch(instance.fd, QFile::encodeName(path).constData(), watchedEvents);
    if (watch < 0) {
        error = QStringLiteral("watching the opens of %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    instance.records.insert(watch, this);
    const QMutexLocker locker(&m_mutex);
    m_watch = watch;
    m_events.clear();
    m_complete = true;
    return true;
}

void PortOpenRecord::stop()
{
    // Once unwatch() has taken the record out of the table, events still queued no longer reach
    // it.
    collect();
    unwatch();
}

void PortOpenRecord::unwatch()
{
    SharedInstance& instance = shared();
    const QMutexLocker sharedLocker(&instance.mutex);
    const QMutexLocker locker(&m_mutex);
    if (m_watch < 0)
        return;
    // What is still queued for the watch finds no record and is dropped.
    instance.records.remove(m_watch);
    inotify_rm_watch(instance.fd, m_watch);
    m_watch = -1;
}

int PortOpenRecord::descriptor()
{
    return shared().fd;
}

void PortOpenRecord::collect()
{
    SharedInstance& instance = shared();
    const QMutexLocker locker(&instance.mutex);
    if (instance.fd < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(instance.fd, buffer, sizeof buffer);
        if (count <= 0)
            return;
        // One time serves the whole batch, so events read together carry the same time.
        const qint64 at = nowNs();
        for (ssize_t offset = 0; offset < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events vary in size: len counts the name bytes that follow the fixed header.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // An overflow belongs to no watch (its number is -1), so every record in the table
                // may have missed events.
                for (PortOpenRecord* record : qAsConst(instance.records))
                    record->lose();
            }
            PortOpenRecord* record = instance.records.value(event->wd);
            if (record && (event->mask & IN_OPEN))
                record->add(EventKind::Opened, at);
            if (record && (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)))
                record->add(EventKind::Closed, at);
        }
    }
}

void PortOpenRecord::add(EventKind kind, qint64 atNs)
{
    const QMutexLocker locker(&m_mutex);
    m_events << Event { kind, atNs };
}

void PortOpenRecord::lose()
{
    const QMutexLocker locker(&m_mutex);
    m_complete = false;
}

QList<PortOpenRecord::Event> PortOpenRecord::events() const
{
    collect();
    const QMutexLocker locker(&m_mutex);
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
    // Opened, Opened, Closed gives 1 + 1 - 1 = 1, where opens() gives 2. events() returns a copy,
    // so no lock is held while counting.
    int count = 0;
    for (const Event& event : events())
        count += event.kind == EventKind::Opened ? 1 : -1;
    return count;
}

bool PortOpenRecord::isComplete() const
{
    collect();
    const QMutexLocker locker(&m_mutex);
    return m_complete;
}
