/*
 * Keeps a table widget with one row per slot. m_slots runs parallel to the rows, so a slot's place
 * in it is its row number, and reset and addRow must change both together. showState and showUnit
 * first make sure the slot has a row, then rewrite its cells. They rely on addRow having put an
 * item in each cell and a progress bar in the progress column.
 */
#include "SlotRows.h"

#include "Translation.h"
#include "UnitRecord.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QTableWidget>

namespace {
const QColor passedColour(0xc6, 0xef, 0xce);
const QColor failedColour(0xff, 0xc7, 0xce);
constexpr int progressWidth = 120;

QString versionsText(const UnitRecord& record)
{
    // One version is enough while the later one is unknown or the same; otherwise 1.2 followed by
    // 1.3 reads "1.2 → 1.3".
    if (record.firmwareVersionAfter.isEmpty() || record.firmwareVersionAfter == record.firmwareVersion)
        return record.firmwareVersion;
    return QStringLiteral("%1 \u2192 %2").arg(record.firmwareVersion, record.firmwareVersionAfter);
}
} // namespace

SlotRows::SlotRows(QTableWidget* table)
    : m_table(table)
{
    // The columns must be there before the labels, as labels beyond the column count are dropped.
    m_table->setColumnCount(ColumnCount);
    m_table->setHorizontalHeaderLabels(
        { QCoreApplication::translate("SlotRows", "Slot"), QCoreApplication::translate("SlotRows", "State"),
            QCoreApplication::translate("SlotRows", "Progress"), QCoreApplication::translate("SlotRows", "Step"),
            QCoreApplication::translate("SlotRows", "Versions"), QCoreApplication::translate("SlotRows", "Result") });
    // This sets the mode of all the columns, so the exceptions for progress and result have to
    // come after it.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(ProgressColumn, QHeaderView::Fixed);
    m_table->horizontalHeader()->resizeSection(ProgressColumn, progressWidth);
    m_table->horizontalHeader()->setSectionResizeMode(ResultColumn, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
}

void SlotRows::reset(const QStringList& slotNames, const QStringList& labels)
{
    // Taking the rows away also deletes their items and bars; m_slots is cleared with them so that
    // row numbers start from 0 again.
    m_table->setRowCount(0);
    m_slots.clear();
    // A slot without a label of its own is shown by its name.
    for (int k = 0; k < slotNames.size(); ++k)
        addRow(slotNames.at(k), labels.value(k, slotNames.at(k)));
}

void SlotRows::showState(const QString& slot, SlotState state, const QString& step, int progress)
{
    const int row = ensureRow(slot);
    setText(row, StateColumn, Translation::shown(slotStateText(state)));
    setText(row, StepColumn, Translation::shown(step));
    // The cast holds because addRow gives each row a QProgressBar in this column.
    auto* bar = static_cast<QProgressBar*>(m_table->cellWidget(row, ProgressColumn));
    // QProgressBar ignores a value outside its range and would keep the old one; bounded, -1 shows
    // as 0 and 130 as 100.
    bar->setValue(qBound(0, progress, 100));
    // A percentage beside "Waiting for removal" would read as work left undone.
    bar->setTextVisible(state == SlotState::Updating);
}

void SlotRows::showUnit(const UnitRecord& record)
{
    const int row = ensureRow(record.slot);
    setText(row, VersionsColumn, versionsText(record));
    // In words too, for whoever cannot tell the colours apart.
    const QString verdict = record.passed() ? QCoreApplication::translate("SlotRows", "Passed")
                                            : QCoreApplication::translate("SlotRows", "Failed");
    setText(row, ResultColumn, QStringLiteral("%1: %2").arg(verdict, Translation::shown(record.message)));
    QTableWidgetItem* result = m_table->item(row, ResultColumn);
    result->setBackground(record.passed() ? passedColour : failedColour);
    // Both backgrounds are pale, so the text is set to black and not left to the palette, which
    // may be light.
    result->setForeground(QBrush(Qt::black));
}

int SlotRows::rowOf(const QString& slot) const
{
    // If reset was given a slot name twice, this finds the first of its rows, and the second is
    // never updated.
    return m_slots.indexOf(slot);
}

int SlotRows::ensureRow(const QString& slot)
{
    // A slot that reset did not name still gets a row, at the end and labelled with its own name.
    if (!m_slots.contains(slot))
        addRow(slot, slot);
    return rowOf(slot);
}

void SlotRows::addRow(const QString& slot, const QString& label)
{
    // The new row goes last, and the slot is appended to m_slots likewise, which keeps the two in
    // step.
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_slots.append(slot);
    // Each cell is made with its first text, so that a row never shows a blank state.
    for (int column = 0; column < ColumnCount; ++column) {
        const QString text = column == SlotColumn ? label
            : column == StateColumn               ? Translation::shown(slotStateText(SlotState::Empty))
                                                  : QString();
        // The table takes ownership of the item, as it does of the bar below.
        m_table->setItem(row, column, new QTableWidgetItem(text));
    }
    m_table->item(row, SlotColumn)->setToolTip(slot);
    auto* bar = new QProgressBar();
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    m_table->setCellWidget(row, ProgressColumn, bar);
}

// Writes into the item addRow made. The slot column keeps the tooltip it got there, the slot's
// full name, which its label may not show.
void SlotRows::setText(int row, Column column, const QString& text)
{
    QTableWidgetItem* item = m_table->item(row, column);
    item->setText(text);
    // A long result still reads whole where the column is too narrow.
    if (column != SlotColumn)
        item->setToolTip(text);
}
