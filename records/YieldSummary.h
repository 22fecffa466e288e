#ifndef YIELDSUMMARY_H
#define YIELDSUMMARY_H

#include "UnitRecord.h"
#include "YieldTable.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The yield of every group kept up to date as records are written, so that yield over a year's
// records reads a few rows per group instead of every record: for each way of grouping (slot,
// station, day, image) each unit's first and last record in each group, each group's counts, and
// how many records took each phase time. Written in the record's own transaction, so that it
// never disagrees with the records; the group's row is written first, which makes writers of
// one group wait for each other on a server. Prepared statements are kept for one connection.
class YieldSummary {
public:
    explicit YieldSummary(QSqlDatabase database);
    ~YieldSummary();
    YieldSummary(const YieldSummary&) = delete;
    YieldSummary& operator=(const YieldSummary&) = delete;

    // The ways of grouping, as yield --by names them.
    static QStringList groupings();
    // The SQL expression of a grouping over the units table; empty for an unknown one.
    static QString groupExpression(const QString& grouping);
    // The SQL expression that tells a unit in the units table: its radio identifier, or the
    // record's id when it told none.
    static QString unitExpression();
    // The statements that make the summary and fill it from the records there are.
    static QStringList migration();

    // Adds a record just stored (not one that was there already); inside its transaction.
    bool add(const UnitRecord& record, QString* error);
    // The groups of grouping as the summary has them.
    static bool read(QSqlDatabase& database, const QString& grouping, YieldTable* table, QString* error);

private:
    struct Statements;
    bool run(QSqlQuery& query, const QVariantList& values, QString* error);

    QSqlDatabase m_database;
    std::unique_ptr<Statements> m_statements;
};

#endif // YIELDSUMMARY_H
