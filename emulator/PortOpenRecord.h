#ifndef PORTOPENRECORD_H
#define PORTOPENRECORD_H

#include <QList>
#include <QMutex>
#include <QString>

// Every open and close of a port's device node, by any process and through any link to it. The
// master of a pseudo-terminal is told nothing when its slave is opened, and while the emulator
// keeps a slave descriptor of its own not even a hang-up changes; the kernel's file
// notifications, though, report each open of the node as the open call makes it, so an open as
// brief as a probe's is never missed. The descriptors the emulator holds itself were opened
// before the watch and are not counted. All records of a process share one notification
// instance, since a user may have only so many (128 by default) and a rig has a unit per slot.
// Thread-safe.
class PortOpenRecord {
public:
    enum class EventKind { Opened, Closed };
    struct Event {
        EventKind kind;
        qint64 atNs; // steady clock, when it was collected: at the event or later
    };

    PortOpenRecord() = default;
    ~PortOpenRecord();
    PortOpenRecord(const PortOpenRecord&) = delete;
    PortOpenRecord& operator=(const PortOpenRecord&) = delete;

    // Starts a new, empty record of the node at `path`.
    bool watch(const QString& path, QString& error);
    // Collects what waits and ends the watch; the record stays as it is.
    void stop();
    // Readable while notifications of any record wait to be collected; -1 when there is none.
    static int descriptor();
    // Takes the notifications that wait, for every record; the readers below collect first, so
    // they are up to date.
    static void collect();

    QList<Event> events() const;
    int opens() const;
    int holders() const; // opens not closed yet
    // False once notifications were lost (the kernel's queue overflowed): the counts are too low.
    bool isComplete() const;

private:
    void unwatch();
    void add(EventKind kind, qint64 atNs);
    void lose();

    mutable QMutex m_mutex;
    int m_watch = -1; // in the shared instance; -1 when not watching
    QList<Event> m_events;
    bool m_complete = true;
};

#endif // PORTOPENRECORD_H
