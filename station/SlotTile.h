#ifndef SLOTTILE_H
#define SLOTTILE_H

#include "LineCounts.h"
#include "SlotState.h"
#include "TransferEstimate.h"
#include "UnitRecord.h"

#include <QFrame>
#include <QString>

class QLabel;

// One slot as the operator sees it from a metre away: its name, its state in large type,
// the unit's radio identifier and versions, the time left of its update, and its verdict,
// PASS or FAIL in colour, symbol and word. A tile only ever shows one unit: the verdict
// stays while that unit is plugged in, and goes as soon as the next unit is seen.
class SlotTile : public QFrame {
    Q_OBJECT

public:
    static const QString passText; // the verdicts as the tile says them, symbol and word
    static const QString failText;

    SlotTile(const QString& slot, const QString& label, QWidget* parent = nullptr);

    QString slot() const { return m_slot; }
    void showState(SlotState state, const QString& step, int progress);
    // What is known of the running unit so far.
    void showUnit(const UnitRecord& record);
    void showVerdict(const UnitRecord& record);
    void showCounts(
        const LineCounts::Tally& today, qint64 todayMs, const LineCounts::Tally& sinceStart, qint64 sinceStartMs);
    // A unit is being worked on: from Identifying to its verdict.
    bool isBusy() const;
    // The state as the large type says it.
    QString stateText() const;

signals:
    // The large type says something new: "Updating 42 %", PASS, FAIL...
    void stateTextChanged(const QString& text);

private:
    enum class Verdict { None, Pass, Fail };

    void forgetUnit();
    void refresh();
    QString hintText() const;
    QString detailText() const;
    static QLabel* addLabel(QWidget* parent, const char* name, qreal scale, bool bold, bool wrap);

    const QString m_slot;
    QLabel* m_name;
    QLabel* m_state;
    QLabel* m_hint;
    QLabel* m_unit;
    QLabel* m_versions;
    QLabel* m_detail;
    QLabel* m_counts;
    QLabel* m_startCounts;
    SlotState m_slotState = SlotState::Empty;
    QString m_step;
    int m_progress = -1;
    UnitRecord m_record;
    Verdict m_verdict = Verdict::None;
    bool m_unitGone = false; // the unit left before its verdict came
    TransferEstimate m_transfer; // in percents: the tile knows no image size, and needs none
};

#endif // SLOTTILE_H
