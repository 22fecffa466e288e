/*
 * Gathers unit records, or totals summed beforehand, by group name and works out yield, units per
 * hour and median phase times from them. Both kinds of input for one name land in the same
 * Collect, and groups() joins them without changing what is stored, so more can be added after it
 * was called. Whether a unit passed is settled there and not in add, since a later call may still
 * bring an earlier or a later record of the same unit.
 */
#include "YieldTable.h"

QStringList YieldTable::phaseNames()
{
    return { QStringLiteral("identify"), QStringLiteral("jump"), QStringLiteral("transfer"), QStringLiteral("restart"),
        QStringLiteral("configure"), QStringLiteral("check") };
}

// Moves the unit's first and last record outwards as records come in any order. A fail at 10:00
// and a pass at 10:05 give firstPassed false and lastPassed true; another pass at 10:00 then
// leaves firstPassed false, as the tie needs both to pass.
void YieldTable::UnitState::add(const QString& started, bool passed)
{
    // Times as the records keep them sort as they read.
    if (started < firstStarted) {
        firstStarted = started;
        firstPassed = passed;
    } else if (started == firstStarted) {
        firstPassed = firstPassed && passed;
    }
    if (started > lastStarted) {
        lastStarted = started;
        lastPassed = passed;
    } else if (started == lastStarted) {
        lastPassed = lastPassed || passed;
    }
}

void YieldTable::add(const QString& group, const QString& unit, const QString& started, const QString& ended, int code,
    const std::array<qint64, phaseCount>& phaseMs)
{
    Collect& collect = m_groups[group];
    ++collect.totals.records;
    const bool passed = code == 0;
    auto found = collect.units.find(unit);
    // A unit's first record given here is both its first and its last. A default UnitState would
    // not do: no time sorts before its empty firstStarted, so firstPassed would stay false.
    if (found == collect.units.end())
        collect.units.insert(unit, UnitState { started, started, passed, passed });
    else
        found->add(started, passed);
    spanTo(&collect, started, ended);
    for (int phase = 0; phase < phaseCount; ++phase) {
        // A phase of 0 ms did not take place and must not pull the median down.
        if (phaseMs.at(size_t(phase)) > 0)
            ++collect.phases.at(size_t(phase))[phaseMs.at(size_t(phase))];
    }
}

// Totals carry no unit identifiers, so their units are added as they are: a unit that is in two
// totals, or in totals and records, counts once in each.
void YieldTable::addTotals(const QString& group, const Totals& totals)
{
    Collect& collect = m_groups[group];
    collect.totals.records += totals.records;
    collect.totals.units += totals.units;
    collect.totals.passed += totals.passed;
    collect.totals.firstPassed += totals.firstPassed;
    spanTo(&collect, totals.firstStart, totals.lastEnd);
}

void YieldTable::addPhaseTime(const QString& group, int phase, qint64 ms, qint64 records)
{
    // The check comes before m_groups[group], which would otherwise create an empty group for a
    // time that is dropped.
    if (phase >= 0 && phase < phaseCount && ms > 0)
        m_groups[group].phases.at(size_t(phase))[ms] += records;
}

void YieldTable::spanTo(Collect* collect, const QString& started, const QString& ended)
{
    // An empty firstStart sorts before any time, so it needs a test of its own; an empty lastEnd
    // gives way to any time by the plain comparison.
    if (collect->totals.firstStart.isEmpty() || started < collect->totals.firstStart)
        collect->totals.firstStart = started;
    if (ended > collect->totals.lastEnd)
        collect->totals.lastEnd = ended;
}

QVector<YieldTable::Group> YieldTable::groups() const
{
    QVector<Group> result;
    for (auto it = m_groups.constBegin(); it != m_groups.constEnd(); ++it) {
        const Collect& collect = it.value();
        // A copy, so that a second call does not add the same units again.
        Totals totals = collect.totals;
        totals.units += collect.units.size();
        for (const UnitState& unit : collect.units) {
            totals.passed += unit.lastPassed;
            totals.firstPassed += unit.firstPassed;
        }
        Group group;
        group.name = it.key();
        group.records = int(totals.records);
        group.units = int(totals.units);
        group.passed = int(totals.passed);
        group.failed = group.units - group.passed;
        group.firstPassYield = group.units > 0 ? double(totals.firstPassed) / group.units : 0;
        const QDateTime first = QDateTime::fromString(totals.firstStart, Qt::ISODateWithMs);
        const QDateTime last = QDateTime::fromString(totals.lastEnd, Qt::ISODateWithMs);
        // A missing or unreadable time gives a span of 0, and with it a rate of 0 instead of a
        // division by zero.
        const qint64 spanMs = first.isValid() && last.isValid() ? first.msecsTo(last) : 0;
        // Units per millisecond, times the milliseconds in an hour: 30 units in 1800000 ms make
        // 60.
        group.unitsPerHour = spanMs > 0 ? group.units * 3600000.0 / spanMs : 0;
        for (int phase = 0; phase < phaseCount; ++phase)
            group.medianMs.at(size_t(phase)) = median(collect.phases.at(size_t(phase)));
        result.append(group);
    }
    return result;
}

// The value in the middle of the sorted values (the upper one of the two of an even count).
qint64 YieldTable::median(const QMap<qint64, qint64>& counts)
{
    qint64 total = 0;
    for (const qint64 count : counts)
        total += count;
    qint64 before = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        before += it.value();
        // With 10 ms once and 20 ms once, total / 2 is 1: the count before is 1 after the first
        // key, which is not enough, and 2 after the second, so 20 is the median.
        if (before > total / 2)
            return it.key();
    }
    // Reached when there are no counts: the phase took place in no record.
    return 0;
}
