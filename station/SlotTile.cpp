/*
 * Shows one slot as a tile whose texts and colours follow from the slot state, the unit's record
 * and its verdict. showState, showUnit and showVerdict store what they are given and call refresh,
 * which works out the large text, the smaller lines and the style anew; showCounts sets its two
 * labels directly. Record and verdict outlast the changes of state that follow them, until
 * showState sees new work or the unit's removal and calls forgetUnit.
 */
#include "SlotTile.h"

#include "Translation.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// The frame rule goes by the object name set in the constructor, and refresh cuts the label colour
// out of the text after "QLabel {", so both must keep this spelling in each style.
const char* const plainStyle = "QFrame#slotTile { border: 2px solid #8a8f98; border-radius: 6px; background: #f4f5f7; }"
                               "QLabel { color: #1b1d21; }";
const char* const busyStyle = "QFrame#slotTile { border: 3px solid #1f5fbf; border-radius: 6px; background: #e8f0fc; }"
                              "QLabel { color: #10203a; }";
const char* const passStyle = "QFrame#slotTile { border: 3px solid #0b5d1e; border-radius: 6px; background: #1e7b34; }"
                              "QLabel { color: #ffffff; }";
const char* const failStyle = "QFrame#slotTile { border: 3px solid #6e0010; border-radius: 6px; background: #b00020; }"
                              "QLabel { color: #ffffff; }";
// Kept in its source wording and only marked for translation here; refresh translates it, as large
// text or as hint.
const QString removeTheUnit = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Remove the unit"));

// Long by-path names break after their separators rather than run out of the tile.
QString breakable(const QString& name)
{
    // A zero-width space after each separator lets the label wrap there without showing anything:
    // "usb-0:1" may break after "usb-" and after "0:". Only the shown name is changed; m_slot and
    // the tooltip keep the real one.
    QString text = name;
    text.replace(QLatin1Char('-'), QStringLiteral("-\u200b"));
    text.replace(QLatin1Char(':'), QStringLiteral(":\u200b"));
    return text;
}

bool isWork(SlotState state)
{
    // Done is left out, since the work on the unit is over by then; isBusy adds it back.
    return state == SlotState::Identifying || state == SlotState::Updating || state == SlotState::Restarting
        || state == SlotState::Configuring || state == SlotState::Checking;
}
} // namespace

const QString SlotTile::passText = QStringLiteral("\u2714 PASS");
const QString SlotTile::failText = QStringLiteral("\u2718 FAIL");

SlotTile::SlotTile(const QString& slot, const QString& label, QWidget* parent)
    : QFrame(parent)
    , m_slot(slot)
{
    setObjectName(QStringLiteral("slotTile"));
    setToolTip(slot);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(1);
    m_name = addLabel(this, "nameLabel", 1.1, true, true);
    m_name->setText(breakable(label));
    m_state = addLabel(this, "stateLabel", 2.6, true, true);
    m_hint = addLabel(this, "hintLabel", 1.15, true, true);
    m_unit = addLabel(this, "unitLabel", 1.0, false, true);
    m_versions = addLabel(this, "versionsLabel", 1.0, false, true);
    m_detail = addLabel(this, "detailLabel", 1.0, false, true);
    m_counts = addLabel(this, "countsLabel", 0.95, false, true);
    m_startCounts = addLabel(this, "startCountsLabel", 0.95, false, true);
    for (QLabel* label : { m_name, m_state, m_hint, m_unit, m_versions, m_detail, m_counts, m_startCounts })
        layout->addWidget(label);
    layout->addStretch(1);
    // Zero tallies fill the count lines, with dashes for yield and rate, and refresh fills the
    // rest, so a new tile is complete before it gets its first state. Both need the labels made
    // above.
    showCounts({}, 0, {}, 0);
    refresh();
}

QLabel* SlotTile::addLabel(QWidget* parent, const char* name, qreal scale, bool bold, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    // The scale goes by the label's own font: 10 pt at 2.6 becomes 26 pt.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(wrap);
    // A name or message holding something like markup is shown as it stands.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void SlotTile::showState(SlotState state, const QString& step, int progress)
{
    // Kept before m_slotState is overwritten, since the steps below depend on which state came
    // before.
    const SlotState last = m_slotState;
    // With a verdict showing, Done, WaitingForRemoval, Empty clears the tile at Empty. Done
    // followed directly by Empty means the unit has already left: the verdict stays with the hint
    // "Unit removed", and the next Empty or work state clears it.
    if (m_verdict != Verdict::None) {
        // New work, the unit's removal, or, after a unit that left during its job, any sign of the next.
        if (isWork(state) || (state == SlotState::Empty && (last == SlotState::WaitingForRemoval || m_unitGone)))
            forgetUnit();
        else if (state == SlotState::Empty && last == SlotState::Done)
            m_unitGone = true;
    } else if (isWork(state) && !isWork(last)) {
        // Work after a state without work is a new unit. From one work state to the next the
        // record is kept, as it is still the same unit.
        forgetUnit();
    }
    // Restarted on entering Updating only, so that the reports that follow build up one estimate,
    // and before the first of them is passed on.
    if (state == SlotState::Updating && last != SlotState::Updating)
        m_transfer.restart(TransferEstimate::transferPercents);
    if (state == SlotState::Updating)
        m_transfer.progress(progress);
    m_slotState = state;
    m_step = step;
    m_progress = progress;
    refresh();
}

void SlotTile::showUnit(const UnitRecord& record)
{
    // The whole record is replaced, not merged, so it must hold all that is known of the unit so
    // far.
    m_record = record;
    refresh();
}

void SlotTile::showVerdict(const UnitRecord& record)
{
    m_record = record;
    m_verdict = record.passed() ? Verdict::Pass : Verdict::Fail;
    // A new verdict starts with the hint to remove the unit; an Empty straight after Done changes
    // it.
    m_unitGone = false;
    refresh();
}

void SlotTile::showCounts(
    const LineCounts::Tally& today, qint64 todayMs, const LineCounts::Tally& sinceStart, qint64 sinceStartMs)
{
    m_counts->setText(tr("Today: %1").arg(LineCounts::summaryText(today, todayMs)));
    m_startCounts->setText(tr("Since Start: %1").arg(LineCounts::summaryText(sinceStart, sinceStartMs)));
}

bool SlotTile::isBusy() const
{
    // Done counts as well, so the tile keeps its busy style until the verdict's own style takes
    // over in refresh.
    return isWork(m_slotState) || m_slotState == SlotState::Done;
}

QString SlotTile::stateText() const
{
    return m_state->text();
}

// Clears what belongs to the unit but not the slot's state, step or progress. It does not redraw:
// showState calls it and refreshes at its end.
void SlotTile::forgetUnit()
{
    m_record = UnitRecord();
    m_verdict = Verdict::None;
    m_unitGone = false;
    m_transfer.restart(TransferEstimate::transferPercents);
}

void SlotTile::refresh()
{
    QString state;
    // The verdict is asked for first, so a change of slot state beneath it leaves the large text
    // alone. A negative progress means no percentage, and the plain state text is shown.
    if (m_verdict == Verdict::Pass)
        state = passText;
    else if (m_verdict == Verdict::Fail)
        state = failText;
    else if (m_slotState == SlotState::Updating && m_progress >= 0)
        state = tr("Updating %1 %").arg(m_progress);
    else if (m_slotState == SlotState::WaitingForRemoval)
        state = removeTheUnit;
    else if (m_slotState == SlotState::Done)
        state = m_state->text(); // the verdict follows at once
    else
        state = slotStateText(m_slotState);
    // The window's language for the state and the library's step and result texts.
    state = Translation::shown(state);
    // The signal goes out only on a real change, and after the label is set, so a receiver that
    // calls stateText() gets the new text.
    if (state != m_state->text()) {
        m_state->setText(state);
        emit stateTextChanged(state);
    }
    m_hint->setText(Translation::shown(hintText()));
    m_unit->setText(m_record.radioId().isEmpty() ? QString() : tr("Radio ID %1").arg(m_record.radioId()));
    QString versions = m_record.firmwareVersion;
    if (!m_record.firmwareVersionAfter.isEmpty() && m_record.firmwareVersionAfter != m_record.firmwareVersion) {
        // A unit found in its bootloader has told no version before its update.
        const QString before = versions.isEmpty() ? tr("Unknown") : versions;
        versions = QStringLiteral("%1 \u2192 %2").arg(before, m_record.firmwareVersionAfter);
    }
    m_versions->setText(versions);
    m_detail->setText(detailText());
    // A hidden label takes no room in the layout, so the lines below move up.
    for (QLabel* label : { m_unit, m_versions, m_detail })
        label->setVisible(!label->text().isEmpty());
    // The same precedence as for the large text: a verdict's colour wins over the busy one.
    const char* const style = m_verdict == Verdict::Pass ? passStyle
        : m_verdict == Verdict::Fail                     ? failStyle
        : isBusy()                                       ? busyStyle
                                                         : plainStyle;
    setStyleSheet(QLatin1String(style));
    // A label that was hidden when the tile's style last changed keeps the colour it had then (the
    // reason on a FAIL tile stayed dark on red): each label is given the tile's text colour itself.
    const QString labelRule
        = QString::fromLatin1(style).section(QStringLiteral("QLabel {"), 1).section(QLatin1Char('}'), 0, 0);
    // For passStyle the cut leaves " color: #ffffff; ", which is wrapped in a QLabel rule again
    // and set on each label.
    for (QLabel* label : { m_name, m_state, m_hint, m_unit, m_versions, m_detail, m_counts, m_startCounts })
        label->setStyleSheet(QStringLiteral("QLabel {%1}").arg(labelRule));
}

QString SlotTile::hintText() const
{
    if (m_verdict != Verdict::None)
        return m_unitGone ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Unit removed")) : removeTheUnit;
    // The large text already says to remove the unit here, so the hint stays empty.
    if (m_slotState == SlotState::WaitingForRemoval)
        return QString();
    return m_step;
}

QString SlotTile::detailText() const
{
    // These texts are translated here already, unlike those of hintText, which refresh translates.
    if (m_verdict == Verdict::Fail)
        return tr("%1  Code %2").arg(Translation::shown(m_record.message)).arg(m_record.code);
    if (m_verdict == Verdict::Pass)
        return Translation::shown(m_record.message);
    // The time left is shown only once the estimate is steady; until then the line is empty and
    // refresh hides it.
    if (m_slotState == SlotState::Updating && m_transfer.steady())
        return tr("About %1 s left").arg(m_transfer.secondsLeft());
    return QString();
}
