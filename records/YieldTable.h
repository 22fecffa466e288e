#ifndef YIELDTABLE_H
#define YIELDTABLE_H

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

// The yield of the records given to it, by group (a slot, a station, a day or an image). A
// unit is known by its radio identifier (the record's id when it has none); it passed when
// its last record passed, and passed first time when its first one did.
class YieldTable {
public:
    static constexpr int phaseCount = 6;
    // The phases' names in the order of their times.
    static QStringList phaseNames();

    struct Group {
        QString name;
        int records = 0;
        int units = 0;
        int passed = 0;
        int failed = 0;
        double firstPassYield = 0; // 0..1
        double unitsPerHour = 0;
        std::array<qint64, phaseCount> medianMs {}; // over the records in which the phase took place
    };

    // Of the records in a group, those that started at the same moment as a unit's first (or
    // last) record count as one: it passed first time only when all of them passed, and it
    // passed in the end when any of them did.
    struct UnitState {
        QString firstStarted;
        QString lastStarted;
        bool firstPassed = false;
        bool lastPassed = false;
        // With another record of the same unit and group.
        void add(const QString& started, bool passed);
    };

    // Records in any order.
    void add(const QString& group, const QString& unit, const QString& started, const QString& ended, int code,
        const std::array<qint64, phaseCount>& phaseMs);
    // A group's figures as a summary keeps them, without the records.
    struct Totals {
        qint64 records = 0;
        qint64 units = 0;
        qint64 passed = 0;
        qint64 firstPassed = 0;
        QString firstStart;
        QString lastEnd;
    };
    void addTotals(const QString& group, const Totals& totals);
    // records of the group took ms in phase.
    void addPhaseTime(const QString& group, int phase, qint64 ms, qint64 records);
    QVector<Group> groups() const;

private:
    struct Collect {
        Totals totals; // of what came as totals
        QHash<QString, UnitState> units; // of what came as records
        // Milliseconds and how many records took them, for each phase.
        std::array<QMap<qint64, qint64>, phaseCount> phases;
    };
    void spanTo(Collect* collect, const QString& started, const QString& ended);
    static qint64 median(const QMap<qint64, qint64>& counts);

    QMap<QString, Collect> m_groups;
};

#endif // YIELDTABLE_H
