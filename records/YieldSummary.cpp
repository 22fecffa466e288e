#include "YieldSummary.h"

#include "UnitColumns.h"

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
    if (grouping == QLatin1String("day"))
        return UnitColumns::timeText(record.start).left(10);
    return record.imageFile.isEmpty() ? QStringLiteral("-") : record.imageFile;
}

// Never a NULL: the summary's keys are text.
QString text(const QString& value)
{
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
    return QStringLiteral("INSERT INTO yield_units(kind, grp, unit, first_started, first_passed, last_started, "
                          "last_passed) SELECT '%1', g, u, MIN(s), CASE WHEN MIN(s || p) = MIN(s) || '1' THEN 1 ELSE "
                          "0 END, MAX(s), CASE WHEN MAX(s || p) = MAX(s) || '1' THEN 1 ELSE 0 END FROM (SELECT %2 AS "
                          "g, %3 AS u, COALESCE(started, '') AS s, CASE WHEN code = 0 THEN '1' ELSE '0' END AS p FROM "
                          "units) AS r GROUP BY g, u")
        .arg(grouping.name, grouping.expression, YieldSummary::unitExpression());
}

QString groupsFrom(const Grouping& grouping)
{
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
    return QStringLiteral("INSERT INTO yield_phases(kind, grp, phase, ms, records) SELECT '%1', %2, %3, %4, COUNT(*) "
                          "FROM units WHERE %4 > 0 GROUP BY %2, %4")
        .arg(grouping.name, grouping.expression)
        .arg(phase)
        .arg(QLatin1String(phaseColumns.at(size_t(phase))));
}

QString phasesStatement()
{
    QStringList rows;
    for (int k = 0; k < allGroupings().size() * YieldTable::phaseCount; ++k)
        rows.append(QStringLiteral("(?, ?, ?, ?, 1)"));
    return QStringLiteral("INSERT INTO yield_phases(kind, grp, phase, ms, records) VALUES %1 ON CONFLICT (kind, grp, "
                          "phase, ms) DO UPDATE SET records = yield_phases.records + 1")
        .arg(rows.join(QStringLiteral(", ")));
}
} // namespace

struct YieldSummary::Statements {
    explicit Statements(const QSqlDatabase& database)
        : group(database)
        , unit(database)
        , unitInsert(database)
        , unitUpdate(database)
        , counts(database)
        , phases(database)
    { }
    bool prepare()
    {
        return group.prepare(QStringLiteral(
                   "INSERT INTO yield_groups(kind, grp, records, units, passed, first_passed, first_started, "
                   "last_ended) VALUES (?, ?, 1, 0, 0, 0, ?, ?) ON CONFLICT (kind, grp) DO UPDATE SET records = "
                   "yield_groups.records + 1, first_started = CASE WHEN excluded.first_started < "
                   "yield_groups.first_started THEN excluded.first_started ELSE yield_groups.first_started END, "
                   "last_ended = CASE WHEN excluded.last_ended > yield_groups.last_ended THEN excluded.last_ended ELSE "
                   "yield_groups.last_ended END"))
            && unit.prepare(QStringLiteral("SELECT first_started, first_passed, last_started, last_passed FROM "
                                           "yield_units WHERE kind = ? AND grp = ? AND unit = ?"))
            && unitInsert.prepare(QStringLiteral("INSERT INTO yield_units(first_started, first_passed, last_started, "
                                                 "last_passed, kind, grp, unit) VALUES (?, ?, ?, ?, ?, ?, ?)"))
            && unitUpdate.prepare(QStringLiteral("UPDATE yield_units SET first_started = ?, first_passed = ?, "
                                                 "last_started = ?, last_passed = ? WHERE kind = ? AND grp = ? AND "
                                                 "unit = ?"))
            && counts.prepare(QStringLiteral("UPDATE yield_groups SET units = units + ?, passed = passed + ?, "
                                             "first_passed = first_passed + ? WHERE kind = ? AND grp = ?"))
            && phases.prepare(phasesStatement());
    }
    QSqlQuery group; // the group's row first: on a server it holds the other writers of the group back
    QSqlQuery unit;
    QSqlQuery unitInsert;
    QSqlQuery unitUpdate;
    QSqlQuery counts;
    QSqlQuery phases;
};

YieldSummary::YieldSummary(QSqlDatabase database)
    : m_database(std::move(database))
{ }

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
    QVariantList phases;
    const std::array<qint64, YieldTable::phaseCount> times { record.msIdentify, record.msJump, record.msTransfer,
        record.msRestart, record.msConfigure, record.msCheck };
    for (const Grouping& grouping : allGroupings()) {
        const QString group = text(groupOf(grouping.name, record));
        if (!addTo(grouping.name, group, record, error))
            return false;
        for (int phase = 0; phase < YieldTable::phaseCount; ++phase)
            phases << grouping.name << group << phase << times.at(size_t(phase));
    }
    return run(m_statements->phases, phases, error);
}

bool YieldSummary::addTo(const QString& grouping, const QString& group, const UnitRecord& record, QString* error)
{
    Statements& s = *m_statements;
    const QString started = text(UnitColumns::timeText(record.start));
    const QString ended = text(UnitColumns::timeText(record.end));
    QString unit = record.radioId();
    if (unit.isEmpty())
        unit = record.recordId;
    if (!run(s.group, { grouping, group, started, ended }, error) || !run(s.unit, { grouping, group, unit }, error))
        return false;
    const bool passed = record.passed();
    const bool known = s.unit.next();
    YieldTable::UnitState state { started, started, passed, passed };
    YieldTable::UnitState before;
    if (known) {
        before = { s.unit.value(0).toString(), s.unit.value(2).toString(), s.unit.value(1).toInt() != 0,
            s.unit.value(3).toInt() != 0 };
        state = before;
        state.add(started, passed);
    }
    s.unit.finish();
    QSqlQuery& write = known ? s.unitUpdate : s.unitInsert;
    if (!run(write,
            { state.firstStarted, int(state.firstPassed), state.lastStarted, int(state.lastPassed), grouping, group,
                unit },
            error))
        return false;
    const int units = known ? 0 : 1;
    const int passedChange = int(state.lastPassed) - int(known && before.lastPassed);
    const int firstChange = int(state.firstPassed) - int(known && before.firstPassed);
    if (units == 0 && passedChange == 0 && firstChange == 0)
        return true;
    return run(s.counts, { units, passedChange, firstChange, grouping, group }, error);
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
