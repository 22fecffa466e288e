/*
 * Keeps yield figures per slot, station, day and image in three tables and reads them back into a
 * YieldTable. migration() creates the tables and fills them in SQL from the records already
 * stored; add() then carries each new record into them, so both must count alike. yield_units
 * holds a unit's first and last result, from which the unit counts in yield_groups follow, and
 * yield_phases counts records per phase time. add() needs the tables of migration() and prepares
 * its statements on first use.
 */
#include "YieldSummary.h"

#include "UnitColumns.h"

#include <QHash>
#include <QSqlError>
#include <QVariant>

#include <array>

namespace {
// The phases' columns in the order of YieldTable's phases.
const std::array<const char*, YieldTable::phaseCount> phaseColumns { "ms_identify", "ms_jump", "ms_transfer",
    "ms_restart", "ms_configure", "ms_check" };

struct Grouping {
    QString name;
    QString expression; // over the units table; never NULL
};

const QVector<Grouping>& allGroupings()
{
    // This order is also the order of the rows that add() binds. A new entry needs its own branch
    // in groupOf(), which would otherwise give it the image's key.
    static const QVector<Grouping> groupings {
        { QStringLiteral("slot"), QStringLiteral("COALESCE(slot, '')") },
        { QStringLiteral("station"), QStringLiteral("COALESCE(station, '')") },
        { QStringLiteral("day"), QStringLiteral("COALESCE(SUBSTR(started, 1, 10), '')") },
        { QStringLiteral("image"), QStringLiteral("COALESCE(NULLIF(image_file, ''), '-')") },
    };
    return groupings;
}

// The same as the grouping's expression, for a record not yet in the table.
QString groupOf(const QString& grouping, const UnitRecord& record)
{
    if (grouping == QLatin1String("slot"))
        return record.slot;
    if (grouping == QLatin1String("station"))
        return record.station;
    // The same ten characters that SUBSTR takes from the stored text; a record without a start
    // time falls into the group with the empty name.
    if (grouping == QLatin1String("day"))
        return UnitColumns::timeText(record.start).left(10);
    return record.imageFile.isEmpty() ? QStringLiteral("-") : record.imageFile;
}

// Never a NULL: the summary's keys are text.
QString text(const QString& value)
{
    // A null QString is bound as NULL, which the NOT NULL columns refuse; an empty one is stored
    // as text.
    return value.isNull() ? QStringLiteral("") : value;
}

QString failure(const QSqlQuery& query)
{
    return query.lastError().text().trimmed();
}

// From the records there are: each unit's first and last record in each group, the records
// that started first deciding (all of them passed, or any of them, as in YieldTable).
QString unitsFrom(const Grouping& grouping)
{
    // The result is appended to the start time, so MIN(s || p) ends in 0 when a record with the
    // earliest start failed, and MAX(s || p) ends in 1 when one with the latest start passed. A
    // fail at 08:00 and a pass at 09:00 give first_passed 0 and last_passed 1.
    return QStringLiteral("INSERT INTO yield_units(kind, grp, unit, first_started, first_passed, last_started, "
                          "last_passed) SELECT '%1', g, u, MIN(s), CASE WHEN MIN(s || p) = MIN(s) || '1' THEN 1 ELSE "
                          "0 END, MAX(s), CASE WHEN MAX(s || p) = MAX(s) || '1' THEN 1 ELSE 0 END FROM (SELECT %2 AS "
                          "g, %3 AS u, COALESCE(started, '') AS s, CASE WHEN code = 0 THEN '1' ELSE '0' END AS p FROM "
                          "units) AS r GROUP BY g, u")
        .arg(grouping.name, grouping.expression, YieldSummary::unitExpression());
}

QString groupsFrom(const Grouping& grouping)
{
    // Reads yield_units of the same kind, so the statement of unitsFrom() must run first. A unit
    // that failed once and then passed adds 2 to records, 1 to units, 1 to passed and 0 to
    // first_passed.
    return QStringLiteral("INSERT INTO yield_groups(kind, grp, records, units, passed, first_passed, first_started, "
                          "last_ended) SELECT '%1', r.g, r.n, u.n, u.passed, u.first_passed, r.s, r.e FROM (SELECT %2 "
                          "AS g, COUNT(*) AS n, MIN(COALESCE(started, '')) AS s, MAX(COALESCE(ended, '')) AS e FROM "
                          "units GROUP BY %2) AS r JOIN (SELECT grp, COUNT(*) AS n, SUM(last_passed) AS passed, "
                          "SUM(first_passed) AS first_passed FROM yield_units WHERE kind = '%1' GROUP BY grp) AS u ON "
                          "u.grp = r.g")
        .arg(grouping.name, grouping.expression);
}

QString phasesFrom(const Grouping& grouping, int phase)
{
    // One row per distinct time: 90, 120 and 120 ms give 90 with 1 record and 120 with 2. Each
    // later arg() fills the lowest marker left, so the phase goes to %3 and the column name to
    // both places of %4.
    return QStringLiteral("INSERT INTO yield_phases(kind, grp, phase, ms, records) SELECT '%1', %2, %3, %4, COUNT(*) "
                          "FROM units WHERE %4 > 0 GROUP BY %2, %4")
        .arg(grouping.name, grouping.expression)
        .arg(phase)
        .arg(QLatin1String(phaseColumns.at(size_t(phase))));
}

// "INSERT INTO table(columns) VALUES (row), (row), ... conflict": a row for each grouping.
QString forEachGrouping(
    const QString& table, const QString& columns, const QString& row, const QString& conflict, int rowsPerGrouping = 1)
{
    // The rows differ only in what is bound, so values go in row by row, in the order of columns.
    // Two rows must not share a key: PostgreSQL refuses to update a row twice in one ON CONFLICT
    // statement.
    QStringList rows;
    for (int k = 0; k < allGroupings().size() * rowsPerGrouping; ++k)
        rows.append(row);
    return QStringLiteral("INSERT INTO %1(%2) VALUES %3 %4")
        .arg(table, columns, rows.join(QStringLiteral(", ")), conflict);
}

QString unitsWhere()
{
    QStringList each;
    for (int k = 0; k < allGroupings().size(); ++k)
        each.append(QStringLiteral("(kind = ? AND grp = ? AND unit = ?)"));
    return each.join(QStringLiteral(" OR "));
}
} // namespace

struct YieldSummary::Statements {
    explicit Statements(const QSqlDatabase& database)
        : groups(database)
        , units(database)
        , unitWrite(database)
        , counts(database)
        , phases(database)
    { }
    // Each a row for every grouping, so that a record costs a server five round trips.
    bool prepare()
    {
        // With four groupings there are 16 marks here, 12 in units, 28 in unitWrite, 20 in counts
        // and 96 in phases; the lists in add() must match. A new group starts with one record and
        // no units, which counts adds later. Times are compared as text, where an empty one sorts
        // first.
        return groups.prepare(forEachGrouping(QStringLiteral("yield_groups"),
                   QStringLiteral("kind, grp, records, units, passed, first_passed, first_started, last_ended"),
                   QStringLiteral("(?, ?, 1, 0, 0, 0, ?, ?)"),
                   QStringLiteral("ON CONFLICT (kind, grp) DO UPDATE SET records = yield_groups.records + 1, "
                                  "first_started = CASE WHEN excluded.first_started < yield_groups.first_started THEN "
                                  "excluded.first_started ELSE yield_groups.first_started END, last_ended = CASE WHEN "
                                  "excluded.last_ended > yield_groups.last_ended THEN excluded.last_ended ELSE "
                                  "yield_groups.last_ended END")))
            && units.prepare(QStringLiteral("SELECT kind, first_started, first_passed, last_started, last_passed FROM "
                                            "yield_units WHERE ")
                + unitsWhere())
            && unitWrite.prepare(forEachGrouping(QStringLiteral("yield_units"),
                QStringLiteral("first_started, first_passed, last_started, last_passed, kind, grp, unit"),
                QStringLiteral("(?, ?, ?, ?, ?, ?, ?)"),
                QStringLiteral("ON CONFLICT (kind, grp, unit) DO UPDATE SET first_started = excluded.first_started, "
                               "first_passed = excluded.first_passed, last_started = excluded.last_started, "
                               "last_passed = excluded.last_passed")))
            // The groups' rows are there by now: only their counts change.
            && counts.prepare(forEachGrouping(QStringLiteral("yield_groups"),
                QStringLiteral("kind, grp, units, passed, first_passed, records, first_started, last_ended"),
                QStringLiteral("(?, ?, ?, ?, ?, 0, '', '')"),
                QStringLiteral("ON CONFLICT (kind, grp) DO UPDATE SET units = yield_groups.units + excluded.units, "
                               "passed = yield_groups.passed + excluded.passed, first_passed = "
                               "yield_groups.first_passed + excluded.first_passed")))
            && phases.prepare(forEachGrouping(QStringLiteral("yield_phases"),
                QStringLiteral("kind, grp, phase, ms, records"), QStringLiteral("(?, ?, ?, ?, 1)"),
                QStringLiteral("ON CONFLICT (kind, grp, phase, ms) DO UPDATE SET records = yield_phases.records + 1"),
                YieldTable::phaseCount));
    }
    QSqlQuery groups; // the groups' rows first: on a server they hold the other writers of the groups back
    QSqlQuery units;
    QSqlQuery unitWrite;
    QSqlQuery counts;
    QSqlQuery phases;
};

// The copied QSqlDatabase refers to the same connection, so add() writes in the transaction that
// is open there.
YieldSummary::YieldSummary(QSqlDatabase database)
    : m_database(std::move(database))
{ }

// Defined here because the unique_ptr can delete Statements only where that type is complete.
YieldSummary::~YieldSummary() = default;

QStringList YieldSummary::groupings()
{
    QStringList names;
    for (const Grouping& grouping : allGroupings())
        names.append(grouping.name);
    return names;
}

QString YieldSummary::groupExpression(const QString& grouping)
{
    for (const Grouping& known : allGroupings()) {
        if (known.name == grouping)
            return known.expression;
    }
    return QString();
}

QString YieldSummary::unitExpression()
{
    // add() picks the unit in the same order through UnitRecord::radioId(). Change both together,
    // or one unit would be counted under two names. A record with no identifier counts as a unit
    // of its own.
    return QStringLiteral("COALESCE(NULLIF(radio_id_after, ''), NULLIF(radio_id_before, ''), record_id)");
}

QStringList YieldSummary::migration()
{
    QStringList statements {
        QStringLiteral("CREATE TABLE yield_units(kind TEXT NOT NULL, grp TEXT NOT NULL, unit TEXT NOT NULL, "
                       "first_started TEXT NOT NULL, first_passed INTEGER NOT NULL, last_started TEXT NOT NULL, "
                       "last_passed INTEGER NOT NULL, PRIMARY KEY(kind, grp, unit))"),
        QStringLiteral("CREATE TABLE yield_groups(kind TEXT NOT NULL, grp TEXT NOT NULL, records BIGINT NOT NULL, "
                       "units BIGINT NOT NULL, passed BIGINT NOT NULL, first_passed BIGINT NOT NULL, first_started "
                       "TEXT NOT NULL, last_ended TEXT NOT NULL, PRIMARY KEY(kind, grp))"),
        QStringLiteral("CREATE TABLE yield_phases(kind TEXT NOT NULL, grp TEXT NOT NULL, phase INTEGER NOT NULL, ms "
                       "BIGINT NOT NULL, records BIGINT NOT NULL, PRIMARY KEY(kind, grp, phase, ms))"),
    };
    // Units come before groups, which are counted from them. Four groupings with six phases each
    // give 3 + 4 * 8 = 35 statements. The inserts have no conflict clause, so they count on tables
    // that were just created.
    for (const Grouping& grouping : allGroupings()) {
        statements.append(unitsFrom(grouping));
        statements.append(groupsFrom(grouping));
        for (int phase = 0; phase < YieldTable::phaseCount; ++phase)
            statements.append(phasesFrom(grouping, phase));
    }
    return statements;
}

bool YieldSummary::run(QSqlQuery& query, const QVariantList& values, QString* error)
{
    // The queries are used again for each record, so values must cover all their marks, or one
    // from the record before would stay bound.
    for (int k = 0; k < values.size(); ++k)
        query.bindValue(k, values.at(k));
    if (query.exec())
        return true;
    *error = failure(query);
    return false;
}

bool YieldSummary::add(const UnitRecord& record, QString* error)
{
    if (!m_statements) {
        auto statements = std::make_unique<Statements>(m_database);
        if (!statements->prepare()) {
            *error = m_database.lastError().text().trimmed();
            return false;
        }
        m_statements = std::move(statements);
    }
    Statements& s = *m_statements;
    const QString started = text(UnitColumns::timeText(record.start));
    const QString ended = text(UnitColumns::timeText(record.end));
    const QString unit = record.radioId().isEmpty() ? record.recordId : record.radioId();
    QStringList groups;
    QVariantList groupRows;
    QVariantList unitKeys;
    for (const Grouping& grouping : allGroupings()) {
        groups.append(text(groupOf(grouping.name, record)));
        groupRows << grouping.name << groups.last() << started << ended;
        unitKeys << grouping.name << groups.last() << unit;
    }
    // From here on a failure leaves part of the summary written, so the caller must roll the
    // transaction back.
    if (!run(s.groups, groupRows, error) || !run(s.units, unitKeys, error))
        return false;
    QHash<QString, YieldTable::UnitState> known;
    // There is at most one row for each kind, since kind, group and unit are the primary key. The
    // SELECT alternates times and results while UnitState takes both times first, hence 1, 3, 2,
    // 4.
    while (s.units.next()) {
        known.insert(s.units.value(0).toString(),
            { s.units.value(1).toString(), s.units.value(3).toString(), s.units.value(2).toInt() != 0,
                s.units.value(4).toInt() != 0 });
    }
    // Ends the SELECT before yield_units is written, but keeps it prepared for the next record.
    s.units.finish();
    QVariantList unitRows;
    QVariantList countRows;
    QVariantList phaseRows;
    // The index is the phase number stored in yield_phases, so the order must be that of
    // phaseColumns.
    const std::array<qint64, YieldTable::phaseCount> times { record.msIdentify, record.msJump, record.msTransfer,
        record.msRestart, record.msConfigure, record.msCheck };
    for (int k = 0; k < allGroupings().size(); ++k) {
        const QString& name = allGroupings().at(k).name;
        const auto before = known.constFind(name);
        const bool isKnown = before != known.constEnd();
        // For a unit new to the group, this record is both its first and its last.
        YieldTable::UnitState state { started, started, record.passed(), record.passed() };
        if (isKnown) {
            state = *before;
            state.add(started, record.passed());
        }
        unitRows << state.firstStarted << int(state.firstPassed) << state.lastStarted << int(state.lastPassed) << name
                 << groups.at(k) << unit;
        // These are differences, which counts adds to the group's row. A known unit whose last
        // result turns from failed to passed gives 0, 1, 0; from passed to failed it gives -1 for
        // passed.
        countRows << name << groups.at(k) << (isKnown ? 0 : 1)
                  << int(state.lastPassed) - int(isKnown && before->lastPassed)
                  << int(state.firstPassed) - int(isKnown && before->firstPassed);
        for (int phase = 0; phase < YieldTable::phaseCount; ++phase)
            phaseRows << name << groups.at(k) << phase << times.at(size_t(phase));
    }
    return run(s.unitWrite, unitRows, error) && run(s.counts, countRows, error) && run(s.phases, phaseRows, error);
}

bool YieldSummary::read(QSqlDatabase& database, const QString& grouping, YieldTable* table, QString* error)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT grp, records, units, passed, first_passed, first_started, last_ended "
                                      "FROM yield_groups WHERE kind = ?"))) {
        *error = failure(query);
        return false;
    }
    query.addBindValue(grouping);
    if (!query.exec()) {
        *error = failure(query);
        return false;
    }
    while (query.next()) {
        table->addTotals(query.value(0).toString(),
            { query.value(1).toLongLong(), query.value(2).toLongLong(), query.value(3).toLongLong(),
                query.value(4).toLongLong(), query.value(5).toString(), query.value(6).toString() });
    }
    // Drops the rows of 0 ms that add() writes for phases that did not happen. The totals are in
    // the table by now, so a failure from here on leaves it filled in part.
    if (!query.prepare(QStringLiteral("SELECT grp, phase, ms, records FROM yield_phases WHERE kind = ? AND ms > 0"))) {
        *error = failure(query);
        return false;
    }
    query.addBindValue(grouping);
    if (!query.exec()) {
        *error = failure(query);
        return false;
    }
    while (query.next())
        table->addPhaseTime(query.value(0).toString(), query.value(1).toInt(), query.value(2).toLongLong(),
            query.value(3).toLongLong());
    return true;
}
