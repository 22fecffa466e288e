/*
 * Runs a RecordStore on its own thread by posting calls to a worker object that lives there.
 * start() and finish() block until their call has run, while write() only queues. The event queue
 * keeps the order, and the store, the timer and m_waiting are touched on that thread alone.
 */
#include "RecordWriter.h"

#include "RecordStore.h"

#include <QTimer>

RecordWriter::RecordWriter(const RecordTarget& target)
    : m_target(target)
{ }

RecordWriter::~RecordWriter()
{
    finish();
    m_thread.quit();
    m_thread.wait();
}

bool RecordWriter::start(QString* error)
{
    // It has no parent, since Qt does not move an object that has one to another thread.
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    bool opened = false;
    // The database's connection belongs to the thread that opens it.
    QMetaObject::invokeMethod(
        m_worker,
        [this, &opened, error] {
            m_store = std::make_unique<RecordStore>(m_target);
            opened = m_store->open(error);
            if (!opened) {
                m_store.reset();
                return;
            }
            m_forwardTimer = new QTimer(m_worker);
            m_forwardTimer->setInterval(forwardIntervalMs);
            connect(m_forwardTimer, &QTimer::timeout, m_worker, [this] { forward(); });
            m_forwardTimer->start();
            tellWaiting();
        },
        Qt::BlockingQueuedConnection);
    return opened;
}

void RecordWriter::write(const UnitRecord& record, const QString& node)
{
    // The record and the node are copied into the call, so the caller's own may change or go at
    // once.
    if (m_worker)
        QMetaObject::invokeMethod(
            m_worker, [this, record, node] { store(record, node); }, Qt::QueuedConnection);
}

void RecordWriter::finish()
{
    if (!m_worker || !m_thread.isRunning())
        return;
    // Queued behind the earlier writes, this runs after them. It must not be called from m_thread,
    // which would wait for itself.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            if (m_store)
                forward();
            // A timer has to be stopped and deleted on its own thread, and before the store it
            // uses.
            delete m_forwardTimer;
            m_forwardTimer = nullptr;
            m_store.reset();
        },
        Qt::BlockingQueuedConnection);
}

void RecordWriter::store(const UnitRecord& record, const QString& node)
{
    if (!m_store)
        return;
    if (!m_store->write(record, node))
        emit writeFailed(record.slot, m_store->lastError());
    tellWaiting();
}

void RecordWriter::forward()
{
    // With nothing waiting, a tick of the timer costs no query.
    if (m_waiting == 0)
        return;
    m_store->forward();
    tellWaiting();
}

void RecordWriter::tellWaiting()
{
    const int waiting = m_store->waiting();
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    emit waitingChanged(waiting);
}
