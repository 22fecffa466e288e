#ifndef RECORDSTORE_H
#define RECORDSTORE_H

#include "RecordFilter.h"
#include "RecordTarget.h"
#include "UnitRecord.h"
#include "YieldTable.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class YieldSummary;

// The unit database of a station or a command: writes each finished record in one
// transaction (with the plug it came from), remembers the plugs handled, and answers history
// and yield. With a PostgreSQL server that cannot be reached or refuses a write, records
// wait in a local SQLite spool and are sent in order once it answers; the record id makes a
// resend harmless. Used from one thread.
class RecordStore {
public:
    explicit RecordStore(const RecordTarget& target, const QString& spoolFile = RecordTarget::spoolFile());
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Opens the database and brings its schema up to date. A server that cannot be reached
    // is no failure unless mustReach: the spool takes the records meanwhile.
    bool open(QString* error, bool mustReach = false);
    const RecordTarget& target() const { return m_target; }

    // Stores record and, when node is not empty, the plug it came from. False when it was
    // stored nowhere, with the reason in lastError().
    bool write(const UnitRecord& record, const QString& node);
    // The device node of the last plug handled in slot; empty when none.
    QString handledNode(const QString& station, const QString& slot);
    // Sends the spooled records that the server takes; true when none is left waiting.
    bool forward();
    // Records waiting in the spool.
    int waiting();
    // The server answered the last time it was asked (always true for an SQLite file).
    bool reachable() const { return m_reachable; }
    QString lastError() const { return m_lastError; }

    // Newest first.
    bool history(const RecordFilter& filter, const std::function<void(const UnitRecord&)>& each, QString* error);
    // by: slot, station, day or image. Without since, from the summary kept as records are written.
    bool yield(const QString& by, const QString& since, QVector<YieldTable::Group>* groups, QString* error);
    // Records in the database; -1 when it cannot be read.
    qint64 count();
    int schemaVersion();

private:
    bool connectMain(QString* error);
    bool openSpool(QString* error);
    bool serverDown(const QString& why);
    bool writeTo(QSqlDatabase& database, const UnitRecord& record, const QString& node, QString* error);
    // Sends the oldest spooled record; sent is false when none waits. False when it failed.
    bool forwardOne(bool* sent, QString* error);
    bool mayRetry();
    void closeMain();

    const RecordTarget m_target;
    const QString m_spoolFile;
    QSqlDatabase m_main;
    struct Statements;
    std::unique_ptr<Statements> m_mainStatements; // while m_main is open
    std::unique_ptr<Statements> m_spoolStatements;
    std::unique_ptr<YieldSummary> m_summary; // m_main's, while it is open
    QSqlDatabase m_spool; // only for a server
    QElapsedTimer m_lastAttempt;
    QString m_lastError;
    bool m_reachable = false;
};

#endif // RECORDSTORE_H
