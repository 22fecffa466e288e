#ifndef UNITCOLUMNS_H
#define UNITCOLUMNS_H

#include "UnitRecord.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

// How a UnitRecord sits in the units table: its columns, in one order for writing and reading.
class UnitColumns {
public:
    static const QStringList& names();
    // "col1, col2, ..." for a SELECT.
    static QString list();
    // The INSERT that stores a record once: a record sent again changes nothing.
    static QString insertStatement();
    static QVariantList values(const UnitRecord& record);
    // The record from a query that selected list() first.
    static UnitRecord read(const QSqlQuery& query);
    // Binds values(record) to a query that holds insertStatement() prepared, and runs it.
    static bool insert(QSqlQuery& query, const UnitRecord& record);
    static QString timeText(const QDateTime& time);
};

#endif // UNITCOLUMNS_H
