#ifndef LINECOUNTS_H
#define LINECOUNTS_H

#include <QCoreApplication>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>

class RecordStore;
struct UnitRecord;

// What a line is judged by, per slot and in total: passed, failed, first-pass yield and
// units per hour, over a day or since a Start. A new day starts at nought.
class LineCounts {
    Q_DECLARE_TR_FUNCTIONS(LineCounts)

public:
    struct Tally {
        int passed = 0;
        int failed = 0;
        int tried = 0; // units seen for the first time today
        int passedFirstTime = 0; // of those, the ones that passed at once
    };

    // Starts the day over when today is not the day counted.
    void startDay(const QDate& today);
    void add(const UnitRecord& record);
    // The time the station ran today, for the units per hour.
    void addRunningTime(qint64 ms) { m_runningMs += ms; }

    // Counts the records station wrote on day into store (a station restarted that day goes
    // on from them; another station's records are not its own), oldest first. Their running
    // time is that from the first one's start to the last one's end.
    bool addRecordsOf(RecordStore* store, const QString& station, const QDate& day, QString* error);

    const Tally& total() const { return m_total; }
    Tally slot(const QString& slot) const { return m_slots.value(slot); }
    qint64 runningMs() const { return m_runningMs; }

    // "Yield 92 %", or "Yield –" before the first unit.
    static QString yieldText(const Tally& tally);
    // "34 units/h" from the units finished in runningMs, or "– units/h" before the first
    // unit or in the first minute.
    static QString rateText(const Tally& tally, qint64 runningMs);
    // "Passed 3 · Failed 1 · Yield 75 % · 34 units/h"
    static QString summaryText(const Tally& tally, qint64 runningMs);

private:
    static void count(Tally* tally, bool passed, bool firstTime);

    QDate m_day;
    Tally m_total;
    QHash<QString, Tally> m_slots;
    QSet<QString> m_seen; // the radio identifiers (or USB serials) of units tried today
    qint64 m_runningMs = 0;
};

#endif // LINECOUNTS_H
