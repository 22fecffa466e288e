#ifndef SLOTTILES_H
#define SLOTTILES_H

#include "SlotState.h"

#include <QList>
#include <QString>
#include <QStringList>

class LineCounts;
class QGridLayout;
class QLabel;
class QWidget;
class SlotTile;
struct UnitRecord;

// The station's slots as tiles in a grid, in the order they were named, laid out so that
// four fill the window two by two.
class SlotTiles {
public:
    explicit SlotTiles(QWidget* area);

    // One empty tile per slot, in the order given; the tiles of an earlier run go.
    void reset(const QStringList& slotNames, const QStringList& labels);
    void showState(const QString& slot, SlotState state, const QString& step, int progress);
    void showUnit(const UnitRecord& record);
    void showVerdict(const UnitRecord& record);
    void showCounts(const LineCounts& today, qint64 todayMs, const LineCounts& sinceStart, qint64 sinceStartMs);
    SlotTile* tileOf(const QString& slot) const; // nullptr when the slot has no tile
    int busyCount() const;
    int count() const { return m_tiles.size(); }

private:
    static int columnsFor(int tiles);

    QWidget* m_area;
    QGridLayout* m_grid;
    QLabel* m_hint; // where there are no tiles: how to get some
    QList<SlotTile*> m_tiles;
};

#endif // SLOTTILES_H
