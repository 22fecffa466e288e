/*
 * Brings a record database to the current schema, one numbered migration at a time, and offers the
 * write transaction that RecordStore uses too. The table schema_version gets a row for each
 * migration applied, in the same transaction as its changes, so an interrupted one leaves no trace
 * and runs again. A lock taken before the check makes stations that start together take turns.
 */
#include "Schema.h"

#include "YieldSummary.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace {
// Migration k takes the database from version k - 1 to k. Times are UTC ISO 8601 text with
// milliseconds, which sorts as it reads.
const std::vector<QStringList> migrations {
    {
        QStringLiteral("CREATE TABLE units(record_id TEXT PRIMARY KEY, station TEXT, slot TEXT, by_path TEXT, "
                       "usb_serial TEXT, radio_id_before TEXT, radio_id_after TEXT, variant TEXT, bootloader TEXT, "
                       "firmware_before TEXT, firmware_after TEXT, config_before TEXT, config_after TEXT, "
                       "image_file TEXT, image_size BIGINT, image_crc TEXT, image_sha256 TEXT, profile_file TEXT, "
                       "profile_sha256 TEXT, changed_parameters TEXT, read_back TEXT, code INTEGER, message TEXT, "
                       "started TEXT, ended TEXT, ms_identify BIGINT, ms_jump BIGINT, ms_transfer BIGINT, "
                       "ms_restart BIGINT, ms_configure BIGINT, ms_check BIGINT, operator TEXT, work_order TEXT)"),
        QStringLiteral("CREATE TABLE handled_plugs(station TEXT NOT NULL, slot TEXT NOT NULL, node TEXT, "
                       "radio_id TEXT, record_id TEXT, handled TEXT, PRIMARY KEY(station, slot))"),
        QStringLiteral("CREATE INDEX units_radio_id_after ON units(radio_id_after)"),
        QStringLiteral("CREATE INDEX units_radio_id_before ON units(radio_id_before)"),
        QStringLiteral("CREATE INDEX units_usb_serial ON units(usb_serial)"),
        QStringLiteral("CREATE INDEX units_started ON units(started)"),
        QStringLiteral("CREATE INDEX units_station_slot ON units(station, slot, started)"),
        QStringLiteral("CREATE INDEX units_image_sha256 ON units(image_sha256)"),
    },
    YieldSummary::migration(),
};

QString failure(const QSqlQuery& query)
{
    return query.lastError().text().trimmed();
}
} // namespace

bool Schema::isSqlite(const QSqlDatabase& database)
{
    return database.driverName() == QLatin1String("QSQLITE");
}

// A plain BEGIN in SQLite takes the write lock only at the first write, which can fail if another
// connection has written since the first read. IMMEDIATE takes it at the start, where the busy
// timeout applies. The caller ends the transaction with commit() or rollback() on the database.
bool Schema::beginWrite(QSqlDatabase& database)
{
    if (!isSqlite(database))
        return database.transaction();
    QSqlQuery query(database);
    return query.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

// Returns 0 for a database without the table or with no row in it, as MAX of nothing is null and
// reads as 0. -1 means it could not be read.
int Schema::currentVersion(QSqlDatabase& database)
{
    // A closed connection lists no tables either, so isOpen() separates it from a new database.
    if (!database.tables().contains(QStringLiteral("schema_version")))
        return database.isOpen() ? 0 : -1;
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

bool Schema::migrate(QSqlDatabase& database, QString* error)
{
    static_assert(version >= 1, "a schema has a version");
    // Every migration is offered each time, and apply() returns at once for those already
    // recorded. Running this on a current database changes nothing.
    for (int migration = 1; migration <= int(migrations.size()); ++migration) {
        if (!apply(database, migration, error))
            return false;
    }
    // A newer program may have added migrations that this one does not know. The highest recorded
    // number shows it, and the database is refused rather than written with an old layout.
    const int found = currentVersion(database);
    if (found > version) {
        *error = QStringLiteral("the database has version %1 of the records; this program knows %2 and older")
                     .arg(found)
                     .arg(version);
        return false;
    }
    return true;
}

bool Schema::apply(QSqlDatabase& database, int migration, QString* error)
{
    QSqlQuery query(database);
    // Made when missing; another station may make it at the same moment.
    if (!database.tables().contains(QStringLiteral("schema_version"))
        && !query.exec(QStringLiteral("CREATE TABLE schema_version(version INTEGER NOT NULL)"))
        && !database.tables().contains(QStringLiteral("schema_version"))) {
        *error = failure(query);
        return false;
    }
    // Another station may be migrating the same database: the check and the change under one lock.
    if (!beginWrite(database)) {
        *error = database.lastError().text().trimmed();
        return false;
    }
    // SQLite already holds its write lock from BEGIN IMMEDIATE. PostgreSQL's transaction start
    // locks nothing, so the table is locked by name, and a second station waits here until the
    // first has committed.
    const bool locked = isSqlite(database) || query.exec(QStringLiteral("LOCK TABLE schema_version IN EXCLUSIVE MODE"));
    if (locked && query.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version WHERE version = %1").arg(migration))
        && query.next() && query.value(0).toInt() > 0) {
        // Nothing was changed; the rollback only releases the lock.
        database.rollback();
        return true;
    }
    // The first failure stops all further statements, so query still holds the error of the one
    // that failed when the message is made.
    bool applied = locked;
    // Migrations count from 1 and the vector from 0: migration 1 is at index 0.
    for (const QString& statement : migrations.at(size_t(migration - 1))) {
        if (!applied)
            break;
        applied = query.exec(statement);
    }
    // Recorded last and before the commit: both databases can roll back table changes, so the
    // tables and their version number appear together or not at all.
    applied = applied && query.exec(QStringLiteral("INSERT INTO schema_version(version) VALUES (%1)").arg(migration));
    if (!applied) {
        *error = QStringLiteral("migration %1 of the records failed: %2").arg(migration).arg(failure(query));
        database.rollback();
        return false;
    }
    if (!database.commit()) {
        *error = database.lastError().text().trimmed();
        return false;
    }
    return true;
}
