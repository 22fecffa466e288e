#ifndef SCHEMA_H
#define SCHEMA_H

#include <QSqlDatabase>
#include <QString>

// The unit database's tables, one schema for SQLite and PostgreSQL. Its version is kept in
// the database; the migrations run in order, each once, each in a transaction of its own.
class Schema {
public:
    // The version this program writes.
    static constexpr int version = 2;

    // Brings the database up to version. False with a message when a migration failed (the
    // database is left at the last version that was applied whole) or when it is newer.
    static bool migrate(QSqlDatabase& database, QString* error);
    // The database's version; 0 for an empty one, -1 when it cannot be read.
    static int currentVersion(QSqlDatabase& database);
    static bool isSqlite(const QSqlDatabase& database);
    // Starts a transaction that writes, so that SQLite takes its write lock at once and waits
    // for it rather than failing halfway.
    static bool beginWrite(QSqlDatabase& database);

private:
    static bool apply(QSqlDatabase& database, int migration, QString* error);
};

#endif // SCHEMA_H
