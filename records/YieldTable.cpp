#include "YieldTable.h"

#include <algorithm>

QStringList YieldTable::phaseNames()
{
    return { QStringLiteral("identify"), QStringLiteral("jump"), QStringLiteral("transfer"), QStringLiteral("restart"),
        QStringLiteral("configure"), QStringLiteral("check") };
}

void YieldTable::add(const QString& group, const QString& unit, const QString& started, const QString& ended, int code,
    const std::array<qint64, phaseCount>& phaseMs)
{
    Collect& collect = m_groups[group];
    ++collect.records;
    const bool passed = code == 0;
    auto found = collect.units.find(unit);
    if (found == collect.units.end()) {
        collect.units.insert(unit, UnitState { started, started, passed, passed });
    } else {
        // Times as the records keep them sort as they read.
        if (started < found->firstStarted) {
            found->firstStarted = started;
            found->firstPassed = passed;
        }
        if (started >= found->lastStarted) {
            found->lastStarted = started;
            found->lastPassed = passed;
        }
    }
    if (collect.firstStart.isEmpty() || started < collect.firstStart)
        collect.firstStart = started;
    if (ended > collect.lastEnd)
        collect.lastEnd = ended;
    for (int phase = 0; phase < phaseCount; ++phase) {
        if (phaseMs.at(size_t(phase)) > 0)
            collect.phases.at(size_t(phase)).append(phaseMs.at(size_t(phase)));
    }
}

QVector<YieldTable::Group> YieldTable::groups() const
{
    QVector<Group> result;
    for (auto it = m_groups.constBegin(); it != m_groups.constEnd(); ++it) {
        const Collect& collect = it.value();
        Group group;
        group.name = it.key();
        group.records = collect.records;
        group.units = collect.units.size();
        int firstPassed = 0;
        for (const UnitState& unit : collect.units) {
            group.passed += unit.lastPassed;
            firstPassed += unit.firstPassed;
        }
        group.failed = group.units - group.passed;
        group.firstPassYield = group.units > 0 ? double(firstPassed) / group.units : 0;
        const QDateTime first = QDateTime::fromString(collect.firstStart, Qt::ISODateWithMs);
        const QDateTime last = QDateTime::fromString(collect.lastEnd, Qt::ISODateWithMs);
        const qint64 spanMs = first.isValid() && last.isValid() ? first.msecsTo(last) : 0;
        group.unitsPerHour = spanMs > 0 ? group.units * 3600000.0 / spanMs : 0;
        for (int phase = 0; phase < phaseCount; ++phase)
            group.medianMs.at(size_t(phase)) = median(collect.phases.at(size_t(phase)));
        result.append(group);
    }
    return result;
}

qint64 YieldTable::median(QVector<qint64> values)
{
    if (values.isEmpty())
        return 0;
    const int middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values.at(middle);
}
