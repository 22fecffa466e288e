#ifndef TRANSFERESTIMATE_H
#define TRANSFERESTIMATE_H

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

// What an update's progress values say about its pace: the bytes sent so far, the rate and the
// time left. The values 0 to 5 are the steps before the first word; 5 to 100 are the words.
// The time left is told only once the rate is steady: a second of words and a few percent
// sent, so that the first exchanges' delays do not promise a time nobody keeps.
class TransferEstimate {
public:
    static constexpr int firstTransferPercent = 5;
    static constexpr int transferPercents = 95;
    static constexpr qint64 steadyAfterMs = 1000;
    static constexpr int steadyAfterPercents = 2;

    explicit TransferEstimate(qint64 imageBytes = 0);

    // A new update of imageBytes: everything measured so far is forgotten.
    void restart(qint64 imageBytes);
    // Takes a progress value now, or at msSinceStart on the caller's clock.
    void progress(int percent);
    void progressAt(int percent, qint64 msSinceStart);

    int percent() const { return m_percent; }
    // Whether any word has been sent long enough ago to give a rate.
    bool hasRate() const;
    double bytesPerSecond() const;
    bool steady() const;
    int secondsLeft() const;

    // "1:05": minutes and seconds.
    static QString clockText(int seconds);

private:
    double bytesSent() const;
    qint64 transferMs() const { return m_lastMs - m_transferStartMs; }

    qint64 m_imageBytes = 0;
    int m_percent = -1;
    qint64 m_transferStartMs = -1; // when the first word's value came
    qint64 m_lastMs = 0;
    QElapsedTimer m_clock;
};

#endif // TRANSFERESTIMATE_H
