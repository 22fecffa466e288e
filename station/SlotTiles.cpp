/*
 * Keeps a grid of tiles in step with a list of slots. reset() must run before any tile exists, and
 * it replaces all tiles at once. After that each show call finds its tile by slot name through
 * tileOf() and hands the data on, and a slot without a tile is skipped silently.
 */
#include "SlotTiles.h"

#include "LineCounts.h"
#include "SlotTile.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

SlotTiles::SlotTiles(QWidget* area)
    : m_area(area)
    , m_grid(new QGridLayout(area))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(6);
    m_hint = new QLabel(
        QCoreApplication::translate("SlotTiles", "Tick the slots to use under Setup, then press Start."), area);
    m_hint->setObjectName(QStringLiteral("tilesHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_grid->addWidget(m_hint, 0, 0);
}

void SlotTiles::reset(const QStringList& slotNames, const QStringList& labels)
{
    qDeleteAll(m_tiles);
    m_tiles.clear();
    // A grid layout keeps its rows and columns once they have been used. Without clearing the
    // stretch, going from 4 columns to 2 would leave two empty columns taking their share of the
    // width.
    for (int column = 0; column < m_grid->columnCount(); ++column)
        m_grid->setColumnStretch(column, 0);
    for (int row = 0; row < m_grid->rowCount(); ++row)
        m_grid->setRowStretch(row, 0);
    // The hint stays in cell 0,0, which the first tile also takes, so it must be hidden whenever
    // there are tiles.
    m_hint->setVisible(slotNames.isEmpty());
    const int columns = columnsFor(slotNames.size());
    for (int k = 0; k < slotNames.size(); ++k) {
        auto* tile = new SlotTile(slotNames.at(k), labels.value(k, slotNames.at(k)), m_area);
        m_grid->addWidget(tile, k / columns, k % columns);
        m_grid->setColumnStretch(k % columns, 1);
        m_grid->setRowStretch(k / columns, 1);
        m_tiles.append(tile);
    }
}

// At least 1 for any input, as reset() divides by it. With 5 tiles there are 3 columns, so the
// tile at index 4 lands in row 1, column 1.
int SlotTiles::columnsFor(int tiles)
{
    if (tiles <= 3)
        return qMax(1, tiles);
    if (tiles == 4)
        return 2;
    return tiles <= 6 ? 3 : 4;
}

void SlotTiles::showState(const QString& slot, SlotState state, const QString& step, int progress)
{
    if (SlotTile* tile = tileOf(slot))
        tile->showState(state, step, progress);
}

void SlotTiles::showUnit(const UnitRecord& record)
{
    if (SlotTile* tile = tileOf(record.slot))
        tile->showUnit(record);
}

void SlotTiles::showVerdict(const UnitRecord& record)
{
    if (SlotTile* tile = tileOf(record.slot))
        tile->showVerdict(record);
}

void SlotTiles::showCounts(const LineCounts& today, qint64 todayMs, const LineCounts& sinceStart, qint64 sinceStartMs)
{
    for (SlotTile* tile : qAsConst(m_tiles))
        tile->showCounts(today.slot(tile->slot()), todayMs, sinceStart.slot(tile->slot()), sinceStartMs);
}

SlotTile* SlotTiles::tileOf(const QString& slot) const
{
    for (SlotTile* tile : m_tiles) {
        if (tile->slot() == slot)
            return tile;
    }
    return nullptr;
}

int SlotTiles::busyCount() const
{
    int busy = 0;
    for (const SlotTile* tile : m_tiles) {
        if (tile->isBusy())
            ++busy;
    }
    return busy;
}
