/*
 * Turns progress percentages and their arrival times into a transfer rate and a remaining time.
 * progressAt() keeps only the start of the words and the latest value, so the rate is an average
 * over the whole transfer, and hasRate() guards the divisions.
 */
#include "TransferEstimate.h"

TransferEstimate::TransferEstimate(qint64 imageBytes)
{
    restart(imageBytes);
}

void TransferEstimate::restart(qint64 imageBytes)
{
    m_imageBytes = imageBytes;
    m_percent = -1;
    m_transferStartMs = -1;
    m_lastMs = 0;
    m_clock.start();
}

void TransferEstimate::progress(int percent)
{
    progressAt(percent, m_clock.elapsed());
}

void TransferEstimate::progressAt(int percent, qint64 msSinceStart)
{
    // A value below the words' first one starts the update again (the bar goes back to 0).
    if (percent < firstTransferPercent)
        m_transferStartMs = -1;
    else if (m_transferStartMs < 0 || percent < m_percent)
        m_transferStartMs = msSinceStart;
    m_percent = percent;
    m_lastMs = msSinceStart;
}

bool TransferEstimate::hasRate() const
{
    return m_imageBytes > 0 && m_transferStartMs >= 0 && m_percent > firstTransferPercent && m_percent < 100
        && transferMs() > 0;
}

double TransferEstimate::bytesSent() const
{
    // At 24 percent, 95000 bytes give 95000 * 19 / 95 = 19000 sent.
    return double(m_imageBytes) * (m_percent - firstTransferPercent) / transferPercents;
}

double TransferEstimate::bytesPerSecond() const
{
    return hasRate() ? bytesSent() * 1000.0 / transferMs() : 0.0;
}

bool TransferEstimate::steady() const
{
    return hasRate() && transferMs() >= steadyAfterMs && m_percent - firstTransferPercent >= steadyAfterPercents;
}

int TransferEstimate::secondsLeft() const
{
    const double rate = bytesPerSecond();
    if (rate <= 0)
        return 0;
    // Adding 0.5 rounds to the nearest second: 76000 bytes left at 10000 a second is 7.6, shown as
    // 8.
    return int((double(m_imageBytes) - bytesSent()) / rate + 0.5);
}

QString TransferEstimate::clockText(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
