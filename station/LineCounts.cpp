#include "LineCounts.h"

#include "UnitRecord.h"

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
        return QStringLiteral("Yield %1").arg(none);
    return QStringLiteral("Yield %1 %").arg(qFloor(100.0 * tally.passedFirstTime / tally.tried));
}

QString LineCounts::rateText(const Tally& tally, qint64 runningMs)
{
    const int units = tally.passed + tally.failed;
    // The first minute's figure would promise what no line keeps.
    if (units == 0 || runningMs < minuteMs)
        return QStringLiteral("%1 units/h").arg(none);
    return QStringLiteral("%1 units/h").arg(qRound(units * 3600000.0 / runningMs));
}
