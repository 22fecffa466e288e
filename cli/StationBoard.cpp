/*
 * Shows the state of a station's slots in one of three styles. Each slot has a Line with its
 * state, step, progress and last result, which slotChanged and unitFinished update in every style.
 * Terminal draws all lines as a block through render; Json and Plain write one line per event to
 * stdout instead. Notices go to stderr.
 */
#include "StationBoard.h"

#include "CliOutput.h"

#include <QTime>

namespace {
constexpr int barWidth = 20;
} // namespace

// The callback captures this, so a copied or moved board would leave it pointing at the old
// object. render reads m_lines whenever the terminal draws.
StationBoard::StationBoard(Style style)
    : m_style(style)
    , m_terminal([this] { return render(); })
{ }

void StationBoard::slotChanged(const QString& slot, SlotState state, const QString& step, int progress)
{
    Line& entry = line(slot);
    // Must be compared before the new values overwrite the entry. Progress is left out on purpose:
    // 10 and then 20 in the same step print nothing new in Plain but two objects in Json.
    const bool sameState = entry.state == state && entry.step == step;
    entry.state = state;
    entry.step = step;
    entry.progress = progress;
    if (m_style == Style::Terminal) {
        m_terminal.schedule();
        return;
    }
    // Progress only on the terminal's bar and in JSON: plain lines say each step once.
    if (m_style == Style::Json) {
        QJsonObject object { { QStringLiteral("type"), QStringLiteral("slot") }, { QStringLiteral("slot"), slot },
            { QStringLiteral("state"), slotStateText(state) }, { QStringLiteral("step"), step } };
        // A negative progress means the step has none. The field is then omitted, and render
        // leaves the bar blank.
        if (progress >= 0)
            object.insert(QStringLiteral("progress"), progress);
        CliOutput::writeTo(stdout, CliOutput::jsonLine(object) + QLatin1Char('\n'));
    } else if (!sameState) {
        plain(slot, slotStateText(state) + QStringLiteral(": ") + step);
    }
}

void StationBoard::unitFinished(const UnitRecord& record)
{
    // Creates the slot's line if there is none yet. The result stays through later state changes,
    // so the previous unit's outcome remains visible while the next one runs.
    line(record.slot).lastResult = resultText(record);
    if (m_style == Style::Json) {
        QJsonObject object = record.toJson();
        object.insert(QStringLiteral("type"), QStringLiteral("unit"));
        object.insert(QStringLiteral("ok"), record.passed());
        CliOutput::writeTo(stdout, CliOutput::jsonLine(object) + QLatin1Char('\n'));
    } else if (m_style == Style::Plain) {
        plain(record.slot, resultText(record));
    } else {
        m_terminal.redraw();
    }
}

void StationBoard::logLine(const QString& slot, const QString& text)
{
    // The other two styles drop log text.
    if (m_style == Style::Json) {
        const QJsonObject object { { QStringLiteral("type"), QStringLiteral("log") }, { QStringLiteral("slot"), slot },
            { QStringLiteral("text"), text } };
        CliOutput::writeTo(stdout, CliOutput::jsonLine(object) + QLatin1Char('\n'));
    }
}

void StationBoard::close()
{
    if (m_style == Style::Terminal)
        m_terminal.close();
}

void StationBoard::notice(const QString& text)
{
    // Writing straight to stderr would run into the drawn block, so the terminal places the text
    // above it.
    if (m_style == Style::Terminal)
        m_terminal.printAbove(stderr, text);
    else
        CliOutput::writeTo(stderr, text + QLatin1Char('\n'));
}

// Finds the slot or appends it, so rows keep the order in which slots first appeared. Use the
// returned reference before another slot is added, as appending may move the entries.
StationBoard::Line& StationBoard::line(const QString& slot)
{
    for (Line& entry : m_lines) {
        if (entry.slot == slot)
            return entry;
    }
    Line entry;
    entry.slot = slot;
    m_lines.append(entry);
    return m_lines.last();
}

QStringList StationBoard::render() const
{
    int slotWidth = 0;
    int stateWidth = 0;
    // Widths need a full pass before the first row is built.
    for (const Line& entry : m_lines) {
        slotWidth = qMax(slotWidth, entry.slot.size());
        stateWidth = qMax(stateWidth, slotStateText(entry.state).size());
    }
    // A step without progress leaves the bar's place blank, so that the columns stay.
    const int barColumns = CliOutput::progressBar(0, barWidth).size();
    QStringList lines;
    for (const Line& entry : m_lines) {
        const QString bar = entry.progress < 0 ? QString(barColumns, QLatin1Char(' '))
                                               : CliOutput::progressBar(entry.progress, barWidth);
        // A negative field width aligns left: with slots COM3 and COM10 the width is 5, and COM3
        // gets one trailing space.
        QString text = QStringLiteral("%1 %2 %3 %4")
                           .arg(entry.slot, -slotWidth)
                           .arg(slotStateText(entry.state), -stateWidth)
                           .arg(bar, entry.step);
        if (!entry.lastResult.isEmpty())
            text += QStringLiteral("  | last: ") + entry.lastResult;
        lines.append(text);
    }
    return lines;
}

void StationBoard::plain(const QString& slot, const QString& text) const
{
    // A log read later, or beside another program's, needs the time of each line.
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    CliOutput::writeTo(stdout, time + QLatin1Char(' ') + slot + QStringLiteral(": ") + text + QLatin1Char('\n'));
}

QString StationBoard::resultText(const UnitRecord& record)
{
    // The version read after the work wins; without one, the version read before is shown.
    const QString version
        = record.firmwareVersionAfter.isEmpty() ? record.firmwareVersion : record.firmwareVersionAfter;
    // A passed unit with no version at all shows its message instead.
    if (record.passed())
        return QStringLiteral("passed, %1").arg(version.isEmpty() ? record.message : version);
    return QStringLiteral("FAILED, code %1, %2").arg(record.code).arg(record.message);
}
