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

    // Records in any order.
    void add(const QString& group, const QString& unit, const QString& started, const QString& ended, int code,
        const std::array<qint64, phaseCount>& phaseMs);
    QVector<Group> groups() const;

private:
    struct UnitState {
        QString firstStarted;
        QString lastStarted;
        bool firstPassed = false;
        bool lastPassed = false;
    };
    struct Collect {
        int records = 0;
        QHash<QString, UnitState> units;
        QString firstStart;
        QString lastEnd;
        std::array<QVector<qint64>, phaseCount> phases;
    };
    static qint64 median(QVector<qint64> values);

    QMap<QString, Collect> m_groups;
};

#endif // YIELDTABLE_H
