#ifndef TERMINALLINES_H
#define TERMINALLINES_H

#include <QStringList>
#include <QTimer>

#include <functional>

// Lines redrawn in place at the bottom of a terminal, one per module or slot: each redraw
// goes back to the first line and writes every line anew, cut to the terminal's width.
// Redraws asked for in quick succession are drawn once.
class TerminalLines {
public:
    using Render = std::function<QStringList()>; // the lines as they should stand now

    explicit TerminalLines(Render render);

    void schedule();
    void redraw();
    // Drawn one last time; the terminal is left below the lines.
    void close();
    // A line of its own above the redrawn ones, which are drawn again below it: a notice
    // written between two redraws would be written over.
    void printAbove(FILE* stream, const QString& line);

private:
    static int columns();

    const Render m_render;
    QTimer m_timer;
    int m_drawnLines = 0;
};

#endif // TERMINALLINES_H
