/*
 * Keeps unit records in a main database, either an SQLite file or a PostgreSQL server, and for a
 * server also in a local spool. A write first sends what the spool holds, then goes to the server,
 * and falls back to the spool when either step fails. m_reachable decides whether the main
 * database is asked at all, and serverDown() clears it and closes the connection so that a later
 * try starts afresh. Prepared statements and the summary belong to one open connection and have to
 * go before it is closed. The reading methods ask the main database only, so records still in the
 * spool do not show up in them.
 */
#include "RecordStore.h"

#include "GuardedFile.h"
#include "Schema.h"
#include "UnitColumns.h"
#include "YieldSummary.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

namespace {
// Between two tries to reach a server that did not answer, while units keep coming.
constexpr int retryMs = 2000;
constexpr int busyTimeoutMs = 5000;
// Five tries have four pauses of 200 ms between them, 800 ms in all, besides what SQLite itself
// waits for a lock.
constexpr int openAttempts = 5;
constexpr int openRetryMs = 200;

// Qt keeps connections in one table by name, and adding a name again replaces the earlier
// connection. A fresh UUID keeps the main database, the spool and other stores apart.
QString newConnectionName()
{
    return QStringLiteral("records-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// SQLite opens its files by name and follows links: they are made ours first, in a folder nobody
// else can change, so that no link or file of someone else planted there is written through.
bool claimSqliteFiles(const QString& file, QString* error)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo::exists(folder) && !GuardedFile::makeOwnerOnlyFolders(folder, error))
        return false;
    // The suffixes are the ones SQLite itself adds: units.sqlite gets units.sqlite-wal and
    // units.sqlite-shm in WAL mode, and units.sqlite-journal with a rollback journal. The chain
    // stops at the first failure, so error tells about that file.
    return GuardedFile::claim(file, error) && GuardedFile::claim(file + QStringLiteral("-wal"), error)
        && GuardedFile::claim(file + QStringLiteral("-shm"), error)
        && GuardedFile::checkWritable(file + QStringLiteral("-journal"), error);
}

// On failure the connection stays registered under its name, and the caller has to pass it to
// removeConnection().
bool openSqlite(QSqlDatabase& database, const QString& file, QString* error)
{
    database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), newConnectionName());
    if (!database.isValid()) {
        *error = QStringLiteral("Qt's SQLite driver is missing (install libqt5sql5-sqlite)");
        return false;
    }
    database.setDatabaseName(file);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!database.open()) {
        *error = database.lastError().text().trimmed();
        return false;
    }
    // A kill or a power cut leaves every committed record and no half one; several
    // stations may write into one file, each waiting its turn.
    QSqlQuery query(database);
    // busy_timeout comes first so that the two statements after it already run with it. In WAL
    // mode synchronous=FULL syncs the log at each commit; with NORMAL a power cut could lose the
    // latest commits.
    for (const QString& pragma : { QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeoutMs),
             QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL") }) {
        if (!query.exec(pragma)) {
            *error = query.lastError().text().trimmed();
            return false;
        }
    }
    return true;
}

// The name is read before the handle is cleared, and the handle is cleared before
// removeDatabase(), because Qt warns about a connection still in use and leaves its queries
// unusable. Queries on the connection must be gone before this is called.
void removeConnection(QSqlDatabase& database)
{
    if (!database.isValid())
        return;
    const QString name = database.connectionName();
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// The file open with its schema up to date. Several stations opening a new file at once may
// find it being made: they try again.
bool openSqliteRecords(QSqlDatabase& database, const QString& file, QString* error)
{
    if (!claimSqliteFiles(file, error))
        return false;
    // Each try starts with a new connection, since the failed one is removed first. After the last
    // try error keeps the reason of that try.
    for (int attempt = 1;; ++attempt) {
        if (openSqlite(database, file, error) && Schema::migrate(database, error))
            return true;
        removeConnection(database);
        if (attempt == openAttempts)
            return false;
        QThread::msleep(openRetryMs);
    }
}

} // namespace

RecordStore::RecordStore(const RecordTarget& target, const QString& spoolFile)
    : m_target(target)
    , m_spoolFile(spoolFile)
{ }

// The statements and the summary go first: members are destroyed only after this body, which would
// be too late for removeConnection().
RecordStore::~RecordStore()
{
    m_summary.reset();
    m_mainStatements.reset();
    m_spoolStatements.reset();
    removeConnection(m_main);
    removeConnection(m_spool);
}

// For a server there are three outcomes. Connected with mustReach, no spool is opened; connected
// without it, the spool is opened as well; not connected, only the spool decides, unless mustReach
// makes it a failure. A target of kind None opens nothing and leaves m_reachable false.
bool RecordStore::open(QString* error, bool mustReach)
{
    if (m_target.kind == RecordTarget::Kind::SqliteFile) {
        if (!openSqliteRecords(m_main, m_target.file, error)) {
            *error = QStringLiteral("The records cannot be written to %1: %2.").arg(m_target.file, *error);
            return false;
        }
        m_reachable = true;
        return true;
    }
    if (m_target.kind != RecordTarget::Kind::Postgres)
        return true;
    QString why;
    if (connectMain(&why))
        return mustReach || openSpool(error);
    m_lastError = why;
    if (mustReach) {
        *error = QStringLiteral("%1 cannot be reached: %2.").arg(m_target.describe(), why);
        return false;
    }
    return openSpool(error);
}

bool RecordStore::connectMain(QString* error)
{
    // The clock starts before the try, so a failed one counts for mayRetry() too.
    m_lastAttempt.start();
    // The settings are made once: closeMain() leaves the handle valid, and a later call goes
    // straight to opening it again.
    if (!m_main.isValid()) {
        m_main = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), newConnectionName());
        if (!m_main.isValid()) {
            *error = QStringLiteral("Qt's PostgreSQL driver is missing (install libqt5sql5-psql)");
            return false;
        }
        m_main.setHostName(m_target.host);
        // A port of -1 or 0 is not set, which leaves the choice to the driver's default.
        if (m_target.port > 0)
            m_main.setPort(m_target.port);
        m_main.setUserName(m_target.user);
        m_main.setDatabaseName(m_target.database);
        // No password here: libpq takes it from ~/.pgpass or PGPASSFILE.
        m_main.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    if (!m_main.isOpen() && !m_main.open()) {
        *error = m_main.lastError().text().trimmed();
        m_reachable = false;
        return false;
    }
    // The schema is checked at each connection, not just the first. A server whose schema cannot
    // be used counts as unreachable, so its records wait in the spool.
    if (!Schema::migrate(m_main, error)) {
        closeMain();
        m_reachable = false;
        return false;
    }
    m_reachable = true;
    return true;
}

// May be called again: a spool that is already set up is kept. openSqliteRecords() leaves the
// handle invalid on failure, so the next call tries anew.
bool RecordStore::openSpool(QString* error)
{
    if (m_spool.isValid())
        return true;
    if (!openSqliteRecords(m_spool, m_spoolFile, error)) {
        *error = QStringLiteral("The spool %1 cannot be used: %2.").arg(m_spoolFile, *error);
        return false;
    }
    return true;
}

// Returns false in every case so that forward() can end with it. The reason is kept for
// lastError() and for the messages of history() and yield().
bool RecordStore::serverDown(const QString& why)
{
    m_lastError = why.isEmpty() ? QStringLiteral("the server did not answer") : why;
    m_reachable = false;
    closeMain();
    return false;
}

// Unlike removeConnection() this keeps the connection's name and settings, ready for
// connectMain().
void RecordStore::closeMain()
{
    // Its statements belong to the connection.
    m_summary.reset();
    m_mainStatements.reset();
    if (m_main.isValid())
        m_main.close();
}

// Before any try the timer is invalid and a try is allowed at once. After one begun at 0 ms, a
// call at 1500 ms is refused and one at 2000 ms is allowed.
bool RecordStore::mayRetry()
{
    return !m_lastAttempt.isValid() || m_lastAttempt.elapsed() >= retryMs;
}

// A connection's statements for writing, prepared once: a server is asked to parse them only once.
struct RecordStore::Statements {
    explicit Statements(const QSqlDatabase& database)
        : insert(database)
        , plug(database)
    { }
    bool prepare()
    {
        // The conflict clause keeps one row per station and slot, each plug replacing the one
        // before. The six placeholders are bound by position in writeTo(), so both orders must
        // change together.
        return insert.prepare(UnitColumns::insertStatement())
            && plug.prepare(QStringLiteral("INSERT INTO handled_plugs(station, slot, node, radio_id, record_id, "
                                           "handled) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (station, slot) DO UPDATE "
                                           "SET node = excluded.node, radio_id = excluded.radio_id, record_id = "
                                           "excluded.record_id, handled = excluded.handled"));
    }
    QSqlQuery insert;
    QSqlQuery plug;
};

// Stores the record and its plug in one transaction, so neither is kept without the other. An
// empty record id skips the record and an empty node skips the plug.
bool RecordStore::writeTo(QSqlDatabase& database, const UnitRecord& record, const QString& node, QString* error)
{
    // The database is told apart by its address: callers must pass the member m_main or m_spool
    // itself, as a copy of m_main would get the spool's statements.
    std::unique_ptr<Statements>& statements = &database == &m_main ? m_mainStatements : m_spoolStatements;
    if (!statements) {
        // The pair is kept only once both statements are prepared, so a failed preparation is
        // tried again at the next write.
        auto prepared = std::make_unique<Statements>(database);
        if (!prepared->prepare()) {
            *error = database.lastError().text().trimmed();
            return false;
        }
        statements = std::move(prepared);
    }
    if (!Schema::beginWrite(database)) {
        *error = database.lastError().text().trimmed();
        return false;
    }
    QSqlQuery* failed = nullptr;
    if (!record.recordId.isEmpty() && !UnitColumns::insert(statements->insert, record))
        failed = &statements->insert;
    // A record sent again changes nothing, in the summary neither. The spool keeps none.
    if (!failed && !record.recordId.isEmpty() && statements->insert.numRowsAffected() > 0 && &database == &m_main) {
        // The summary is made at the first new record after connecting. Its update runs inside
        // this transaction, and its failure takes the record back too, which keeps the totals
        // equal to the rows.
        if (!m_summary)
            m_summary = std::make_unique<YieldSummary>(m_main);
        if (!m_summary->add(record, error)) {
            database.rollback();
            return false;
        }
    }
    if (!failed && !node.isEmpty()) {
        const QVariantList values { record.station, record.slot, node, record.radioId(), record.recordId,
            UnitColumns::timeText(record.end) };
        for (int k = 0; k < values.size(); ++k)
            statements->plug.bindValue(k, values.at(k));
        if (!statements->plug.exec())
            failed = &statements->plug;
    }
    // The message is read before the rollback, while the failed statement still holds it.
    if (failed) {
        *error = failed->lastError().text().trimmed();
        database.rollback();
        return false;
    }
    if (!database.commit()) {
        *error = database.lastError().text().trimmed();
        database.rollback();
        return false;
    }
    return true;
}

// Returns true once the record is stored in either place. For a server true may therefore mean
// that it waits in the spool.
bool RecordStore::write(const UnitRecord& record, const QString& node)
{
    QString error;
    if (m_target.kind == RecordTarget::Kind::None)
        return true;
    if (m_target.kind == RecordTarget::Kind::SqliteFile) {
        if (writeTo(m_main, record, node, &error))
            return true;
        m_lastError = error;
        return false;
    }
    if (!m_spool.isValid() && !openSpool(&error)) {
        m_lastError = error;
        return false;
    }
    // In order: what waits goes first, and while anything waits the new record waits behind it.
    if (forward() && writeTo(m_main, record, node, &error)) {
        // The plug is kept here too, so that a station restarted while the server is away knows it.
        UnitRecord plugOnly = record;
        // Without an id writeTo() leaves the units table alone and stores just the plug, so the
        // record does not wait to be sent again. The result is ignored because the server already
        // has both.
        plugOnly.recordId.clear();
        writeTo(m_spool, plugOnly, node, &error);
        return true;
    }
    // Whatever went wrong, the connection is not to be trusted: it is made again on the next try.
    if (m_reachable)
        serverDown(error);
    if (writeTo(m_spool, record, node, &error))
        return true;
    m_lastError = QStringLiteral("neither the server nor the spool took the record: %1").arg(error);
    return false;
}

// An empty spool returns true without contacting the server, so true does not mean that the server
// is up. It is write() that finds out, by trying m_main.
bool RecordStore::forward()
{
    if (m_target.kind != RecordTarget::Kind::Postgres)
        return true;
    if (!m_spool.isValid())
        return true;
    if (waiting() == 0)
        return true;
    QString error;
    if (!m_reachable && (!mayRetry() || !connectMain(&error)))
        return false;
    bool sent = true;
    // With three records waiting, three calls send one each and the fourth finds none, leaves sent
    // false and ends the loop. The first failure closes the connection, and the rest stay in the
    // spool in their order.
    while (sent) {
        if (!forwardOne(&sent, &error))
            return serverDown(error);
    }
    return true;
}

bool RecordStore::forwardOne(bool* sent, QString* error)
{
    *sent = false;
    QSqlQuery query(m_spool);
    query.setForwardOnly(true);
    // SQLite gives a new row a rowid above those present, so the lowest one belongs to the record
    // that has waited longest.
    if (!query.exec(QStringLiteral("SELECT %1 FROM units ORDER BY rowid LIMIT 1").arg(UnitColumns::list()))) {
        *error = query.lastError().text().trimmed();
        return false;
    }
    if (!query.next())
        return true;
    const UnitRecord record = UnitColumns::read(query);
    // Ends the SELECT before the same query object is used again and before anything is written.
    query.finish();
    QString node;
    // A slot has one plug row, so a record finds its node only while no later plug has replaced
    // it. An older record then goes out with an empty node and cannot set the server's plug back.
    // The row stays in the spool for handledNode().
    if (query.prepare(QStringLiteral("SELECT node FROM handled_plugs WHERE record_id = ?"))) {
        query.addBindValue(record.recordId);
        if (query.exec() && query.next())
            node = query.value(0).toString();
        query.finish();
    }
    if (!writeTo(m_main, record, node, error))
        return false;
    // Only once the server has committed it: a crash in between sends it again, harmlessly.
    if (!query.prepare(QStringLiteral("DELETE FROM units WHERE record_id = ?"))) {
        *error = query.lastError().text().trimmed();
        return false;
    }
    query.addBindValue(record.recordId);
    if (!query.exec()) {
        *error = query.lastError().text().trimmed();
        return false;
    }
    *sent = true;
    return true;
}

// Zero also stands for having no spool, and for a count that could not be read.
int RecordStore::waiting()
{
    if (!m_spool.isValid())
        return 0;
    QSqlQuery query(m_spool);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM units")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

// A database that is closed, fails the query or has no row for the slot is passed over for the
// next. With an SQLite file there is no spool, and m_main alone answers.
QString RecordStore::handledNode(const QString& station, const QString& slot)
{
    const QString statement = QStringLiteral("SELECT node FROM handled_plugs WHERE station = ? AND slot = ?");
    // The spool's is the newer one when there is one.
    for (QSqlDatabase* database : { &m_spool, &m_main }) {
        if (!database->isValid() || !database->isOpen())
            continue;
        QSqlQuery query(*database);
        if (!query.prepare(statement))
            continue;
        query.addBindValue(station);
        query.addBindValue(slot);
        if (query.exec() && query.next())
            return query.value(0).toString();
    }
    return QString();
}

// Hands each row to the callback as it is read, without collecting them, so a long history needs
// little memory. An empty filter gives every record.
bool RecordStore::history(
    const RecordFilter& filter, const std::function<void(const UnitRecord&)>& each, QString* error)
{
    if (!m_reachable) {
        *error = QStringLiteral("%1 cannot be reached: %2.").arg(m_target.describe(), m_lastError);
        return false;
    }
    QVariantList values;
    QSqlQuery query(m_main);
    query.setForwardOnly(true);
    // The record_id settles the order of records with the same start time. whereClause() fills
    // values here, and they are bound in that order below.
    const QString statement = QStringLiteral("SELECT %1 FROM units%2 ORDER BY started DESC, record_id")
                                  .arg(UnitColumns::list(), filter.whereClause(&values));
    if (!query.prepare(statement)) {
        *error = query.lastError().text().trimmed();
        return false;
    }
    for (const QVariant& value : qAsConst(values))
        query.addBindValue(value);
    if (!query.exec()) {
        *error = query.lastError().text().trimmed();
        return false;
    }
    while (query.next())
        each(UnitColumns::read(query));
    return true;
}

bool RecordStore::yield(const QString& by, const QString& since, QVector<YieldTable::Group>* groups, QString* error)
{
    // The expression becomes part of the SQL text, so a name that groupExpression() does not know
    // has to end here.
    const QString group = YieldSummary::groupExpression(by);
    if (group.isEmpty()) {
        *error = QStringLiteral("yield groups --by slot, station, day or image.");
        return false;
    }
    if (!m_reachable) {
        *error = QStringLiteral("%1 cannot be reached: %2.").arg(m_target.describe(), m_lastError);
        return false;
    }
    YieldTable table;
    if (since.isEmpty()) {
        if (!YieldSummary::read(m_main, by, &table, error))
            return false;
        *groups = table.groups();
        return true;
    }
    // With a start time the single records are read and added up in table instead. The comparison
    // is one of text, so since must have the form that RecordFilter::timeFromText() returns.
    QSqlQuery query(m_main);
    query.setForwardOnly(true);
    const QString statement = QStringLiteral("SELECT %1, %2, started, ended, code, ms_identify, ms_jump, ms_transfer, "
                                             "ms_restart, ms_configure, ms_check FROM units WHERE started >= ?")
                                  .arg(group, YieldSummary::unitExpression());
    if (!query.prepare(statement)) {
        *error = query.lastError().text().trimmed();
        return false;
    }
    query.addBindValue(since);
    if (!query.exec()) {
        *error = query.lastError().text().trimmed();
        return false;
    }
    while (query.next()) {
        std::array<qint64, YieldTable::phaseCount> phases {};
        // Five columns come before the phase times: phase 0 reads column 5, ms_identify, and phase
        // 5 reads column 10, ms_check. A null time reads as 0. Changing the SELECT list moves
        // these numbers.
        for (int phase = 0; phase < YieldTable::phaseCount; ++phase)
            phases.at(size_t(phase)) = query.value(5 + phase).toLongLong();
        table.add(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString(), query.value(4).toInt(), phases);
    }
    *groups = table.groups();
    return true;
}

// The -1 keeps a database that cannot be read apart from an empty one, which gives 0.
qint64 RecordStore::count()
{
    if (!m_reachable)
        return -1;
    QSqlQuery query(m_main);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM units")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

int RecordStore::schemaVersion()
{
    return m_reachable ? Schema::currentVersion(m_main) : -1;
}
