/*
 * Estimates the remaining seconds from the first and the latest percentage seen, and gives no
 * estimate until both enough time and enough progress lie between them.
 */
#include "TimeLeft.h"

void TimeLeft::reset()
{
    *this = TimeLeft();
}

void TimeLeft::progress(int percent, qint64 nowMs)
{
    // Before the first byte the rate says nothing: the pause and the erase are not transfer.
    if (percent <= 0)
        return;
    if (m_firstPercent < 0) {
        m_firstPercent = percent;
        m_firstMs = nowMs;
    }
    m_percent = percent;
    m_lastMs = nowMs;
}

int TimeLeft::secondsLeft() const
{
    const int gained = m_percent - m_firstPercent;
    const qint64 spentMs = m_lastMs - m_firstMs;
    if (m_firstPercent < 0 || gained < steadyAfterPercent || spentMs < steadyAfterMs)
        return -1;
    // From 10 % to 30 % in 4000 ms leaves 4000 * 70 / 20 = 14000 ms, so 14 s; 14001 ms would give
    // 15. The check above keeps the divisor at 5 or more.
    const qint64 leftMs = spentMs * (100 - m_percent) / gained;
    return int((leftMs + 999) / 1000);
}

QString TimeLeft::text() const
{
    const int seconds = secondsLeft();
    if (seconds < 0)
        return QString();
    return QStringLiteral("About %1 s left").arg(seconds);
}
