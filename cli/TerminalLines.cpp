/*
 * Keeps a block of lines in place by remembering how many it last wrote and moving the cursor up
 * that far before writing again. Other output to the terminal would upset that count, so it goes
 * through printAbove.
 */
#include "TerminalLines.h"

#include "CliOutput.h"
#include "Terminal.h"


#include <utility>

namespace {
constexpr int redrawIntervalMs = 100;
}

TerminalLines::TerminalLines(Render render)
    : m_render(std::move(render))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(redrawIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { redraw(); });
}

void TerminalLines::schedule()
{
    // A running timer is not restarted; otherwise steady changes could put off the redraw for
    // ever.
    if (!m_timer.isActive())
        m_timer.start();
}

void TerminalLines::redraw()
{
    // A line longer than the terminal would wrap and throw the count off, so each is cut to fit.
    QString text;
    if (m_drawnLines > 0)
        text += QStringLiteral("\033[%1A").arg(m_drawnLines);
    const int width = columns() - 1;
    const QStringList lines = m_render();
    for (const QString& line : lines)
        text += QStringLiteral("\r\033[K") + line.left(width) + QLatin1Char('\n');
    CliOutput::writeTo(stdout, text);
    m_drawnLines = lines.size();
}

void TerminalLines::close()
{
    // Drops a pending redraw, which would otherwise move the cursor up again later.
    m_timer.stop();
    redraw();
}

void TerminalLines::printAbove(FILE* stream, const QString& line)
{
    if (m_drawnLines > 0)
        CliOutput::writeTo(stdout, QStringLiteral("\033[%1A\r\033[J").arg(m_drawnLines));
    // The old lines are erased, so the redraw must not move up over the notice.
    m_drawnLines = 0;
    CliOutput::writeTo(stream, line + QLatin1Char('\n'));
    redraw();
}

int TerminalLines::columns()
{
    return Terminal::standardOutputColumns();
}
