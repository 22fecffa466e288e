#ifndef TIMELEFT_H
#define TIMELEFT_H

#include <QString>

// How long an update still takes, from the transfer's own rate: the percentage gained since
// the first one seen, over the time that took. Said only once the rate is steady, so that
// the first jumpy seconds never promise what the transfer will not keep.
class TimeLeft {
public:
    static constexpr int steadyAfterMs = 2000; // of transfer, before anything is said
    static constexpr int steadyAfterPercent = 5; // gained, likewise

    void reset();
    // A percentage seen at nowMs (any clock that only goes forward).
    void progress(int percent, qint64 nowMs);
    // Whole seconds left, rounded up; -1 while the rate is not steady yet.
    int secondsLeft() const;
    // "About 12 s left", or empty while the rate is not steady yet.
    QString text() const;

private:
    int m_firstPercent = -1;
    qint64 m_firstMs = 0;
    int m_percent = -1;
    qint64 m_lastMs = 0;
};

#endif // TIMELEFT_H
