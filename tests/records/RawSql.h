#ifndef RAWSQL_H
#define RAWSQL_H

#include <QString>
#include <QStringList>

struct RecordTarget;

// Statements run on a connection of their own, past the record store: to set a database up
// the way a test or a benchmark needs it. False, with the driver's words, at the first that fails.
class RawSql {
public:
    static bool execute(const RecordTarget& target, const QStringList& statements, QString* error);
};

#endif // RAWSQL_H
