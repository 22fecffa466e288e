#ifndef STATIONBOARD_H
#define STATIONBOARD_H

#include "SlotState.h"
#include "TerminalLines.h"
#include "UnitRecord.h"

#include <QString>
#include <QVector>

// What `tqnctl station` shows. On a terminal: one line per slot with its state, bar, step
// and the last unit's result, redrawn in place. Otherwise plain lines prefixed with the
// slot; with JSON, one object per event, each with its "slot".
class StationBoard {
public:
    enum class Style { Terminal, Plain, Json };

    explicit StationBoard(Style style);

    void slotChanged(const QString& slot, SlotState state, const QString& step, int progress);
    void unitFinished(const UnitRecord& record);
    void logLine(const QString& slot, const QString& text);
    // Leaves the terminal below the lines, drawn one last time.
    void close();
    // A notice for the user on the standard error, never drawn over by the lines.
    void notice(const QString& text);

private:
    struct Line {
        QString slot;
        SlotState state = SlotState::Empty;
        QString step;
        int progress = -1;
        QString lastResult;
    };

    Line& line(const QString& slot);
    QStringList render() const;
    void plain(const QString& slot, const QString& text) const;
    static QString resultText(const UnitRecord& record);

    const Style m_style;
    QVector<Line> m_lines;
    TerminalLines m_terminal;
};

#endif // STATIONBOARD_H
