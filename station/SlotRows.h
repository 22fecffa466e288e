#ifndef SLOTROWS_H
#define SLOTROWS_H

#include "SlotState.h"

#include <QString>
#include <QStringList>

class QTableWidget;
struct UnitRecord;

// The station's table: one row per slot with its state, a bar, the step, and the last
// unit's versions and result in words and colour.
class SlotRows {
public:
    enum Column { SlotColumn, StateColumn, ProgressColumn, StepColumn, VersionsColumn, ResultColumn, ColumnCount };

    explicit SlotRows(QTableWidget* table);

    // One empty row per slot, in the order given; the rows of an earlier run go.
    void reset(const QStringList& slotNames, const QStringList& labels);
    void showState(const QString& slot, SlotState state, const QString& step, int progress);
    void showUnit(const UnitRecord& record);
    int rowOf(const QString& slot) const; // -1 when the slot has no row

private:
    int ensureRow(const QString& slot);
    void addRow(const QString& slot, const QString& label);
    void setText(int row, Column column, const QString& text);

    QTableWidget* m_table;
    QStringList m_slots; // the slot of each row, by row
};

#endif // SLOTROWS_H
