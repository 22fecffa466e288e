#include "LineCounts.h"

#include "RecordFilter.h"
#include "RecordStore.h"
#include "UnitColumns.h"
#include "UnitRecord.h"

#include <QVector>
#include <QtMath>

namespace {
const QString none = QStringLiteral("\u2013");
constexpr qint64 minuteMs = 60000;
} // namespace

void LineCounts::startDay(const QDate& today)
{
    if (m_day == today)
        return;
    *this = LineCounts();
    m_day = today;
}

void LineCounts::add(const UnitRecord& record)
{
    // A unit known by its identifier that comes back after a failure is not tried anew;
    // one that cannot be told apart counts as a first try each time.
    const QString identity = !record.radioId().isEmpty() ? record.radioId() : record.usbSerial;
    bool firstTime = true;
    if (!identity.isEmpty()) {
        firstTime = !m_seen.contains(identity);
        m_seen.insert(identity);
    }
    count(&m_total, record.passed(), firstTime);
    count(&m_slots[record.slot], record.passed(), firstTime);
}

bool LineCounts::addRecordsOf(RecordStore* store, const QString& station, const QDate& day, QString* error)
{
    RecordFilter filter;
    filter.station = station;
    // The records keep UTC; the operator's day is the local one.
    filter.since = UnitColumns::timeText(QDateTime(day, QTime(0, 0)));
    filter.until = UnitColumns::timeText(QDateTime(day.addDays(1), QTime(0, 0)).addMSecs(-1));
    QVector<UnitRecord> newestFirst;
    if (!store->history(
            filter, [&newestFirst](const UnitRecord& record) { newestFirst.append(record); }, error))
        return false;
    for (auto record = newestFirst.crbegin(); record != newestFirst.crend(); ++record)
        add(*record);
    if (!newestFirst.isEmpty())
        m_runningMs += qMax<qint64>(0, newestFirst.last().start.msecsTo(newestFirst.first().end));
    return true;
}

void LineCounts::count(Tally* tally, bool passed, bool firstTime)
{
    if (passed)
        ++tally->passed;
    else
        ++tally->failed;
    if (firstTime) {
        ++tally->tried;
        if (passed)
            ++tally->passedFirstTime;
    }
}

QString LineCounts::yieldText(const Tally& tally)
{
    if (tally.tried == 0)
        return tr("Yield %1").arg(none);
    return tr("Yield %1 %").arg(qFloor(100.0 * tally.passedFirstTime / tally.tried));
}

QString LineCounts::rateText(const Tally& tally, qint64 runningMs)
{
    const int units = tally.passed + tally.failed;
    // The first minute's figure would promise what no line keeps.
    if (units == 0 || runningMs < minuteMs)
        return tr("%1 units/h").arg(none);
    return tr("%1 units/h").arg(qRound(units * 3600000.0 / runningMs));
}

QString LineCounts::summaryText(const Tally& tally, qint64 runningMs)
{
    return tr("Passed %1 \u00b7 Failed %2 \u00b7 %3 \u00b7 %4")
        .arg(tally.passed)
        .arg(tally.failed)
        .arg(yieldText(tally), rateText(tally, runningMs));
}
