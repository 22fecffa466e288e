#ifndef RECORDWRITER_H
#define RECORDWRITER_H

#include "RecordTarget.h"
#include "UnitRecord.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

class RecordStore;
class QTimer;

// Writes a station's records on a thread of its own, in the order given, so that a slow disk's
// sync or a server that takes its time to answer never holds up the units being handled. What a
// server cannot take waits in the spool, and is sent again every forwardIntervalMs.
class RecordWriter : public QObject {
    Q_OBJECT

public:
    static constexpr int forwardIntervalMs = 2000;

    explicit RecordWriter(const RecordTarget& target);
    // After finish(): nothing given is left unwritten.
    ~RecordWriter() override;

    // Opens the database on the writer's thread; false with the reason when it cannot be used.
    bool start(QString* error);
    // Queued: the record and, when node is not empty, the plug it came from.
    void write(const UnitRecord& record, const QString& node);
    // Returns once every record given so far is written (or spooled).
    void finish();

signals:
    // Records waiting for the server; 0 once it has them all.
    void waitingChanged(int waiting);
    void writeFailed(const QString& slot, const QString& why);

private:
    void store(const UnitRecord& record, const QString& node);
    void forward();
    void tellWaiting();

    const RecordTarget m_target;
    QThread m_thread;
    QObject* m_worker = nullptr; // lives on m_thread
    std::unique_ptr<RecordStore> m_store; // used on m_thread only
    QTimer* m_forwardTimer = nullptr; // likewise
    int m_waiting = 0; // on m_thread
};

#endif // RECORDWRITER_H
