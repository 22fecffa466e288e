/*
 * Shows the progress of several modules in one of three styles fixed at construction. status(),
 * progress() and finished() take a module's index in the constructor's port list, update its line
 * in m_lines, then write a JSON object or a plain line, or have the terminal redraw. Terminal
 * drawing pulls its text: m_terminal calls renderAll(), which builds the whole block from m_lines,
 * so a line must be up to date before a redraw is requested.
 */
#include "ModuleBoard.h"

#include "CliOutput.h"

#include <QJsonValue>

namespace {
constexpr int barWidth = 24;
} // namespace

ModuleBoard::ModuleBoard(const QStringList& ports, Style style, qint64 imageBytes)
    : m_style(style)
    , m_terminal([this] { return renderAll(); })
{
    for (const QString& port : ports) {
        Line line;
        line.port = port;
        line.estimate.restart(imageBytes);
        m_lines.append(line);
        m_portWidth = qMax(m_portWidth, port.size());
    }
    // The first draw waits until the lines exist and m_portWidth holds the longest name, as the
    // callback reads both.
    if (m_style == Style::Terminal)
        m_terminal.redraw();
}

void ModuleBoard::status(int module, const QString& text)
{
    Line& line = m_lines[module];
    line.text = text;
    if (m_style == Style::Json)
        json(module, QStringLiteral("status"), QStringLiteral("text"), text);
    else if (m_style == Style::Plain)
        plain(module, text);
    else
        m_terminal.schedule();
}

void ModuleBoard::progress(int module, int percent)
{
    Line& line = m_lines[module];
    // An update reports one value per four bytes; only changes are shown.
    if (percent == line.percent)
        return;
    // percent starts at -1, so a first report of 0 still counts as a change and is shown.
    line.percent = percent;
    line.estimate.progress(percent);
    if (m_style == Style::Json)
        json(module, QStringLiteral("progress"), QStringLiteral("value"), percent);
    else if (m_style == Style::Plain)
        plain(module, QStringLiteral("Progress: %1%").arg(percent));
    else
        m_terminal.schedule();
}

void ModuleBoard::finished(int module, const moduleRecord_s& record)
{
    Line& line = m_lines[module];
    line.done = true;
    line.text = record.code == 0 ? record.message : QStringLiteral("code %1, %2").arg(record.code).arg(record.message);
    if (m_style == Style::Json) {
        // The module's record is the base object; insert() replaces a value already stored under
        // the same key.
        QJsonObject object = record.toJson();
        object.insert(QStringLiteral("type"), QStringLiteral("module"));
        object.insert(QStringLiteral("ok"), record.code == 0);
        CliOutput::writeTo(stdout, CliOutput::jsonLine(object) + QLatin1Char('\n'));
    } else if (m_style == Style::Plain) {
        plain(module, line.text);
    } else {
        m_terminal.redraw();
    }
}

void ModuleBoard::close()
{
    if (m_style == Style::Terminal)
        m_terminal.close();
}

void ModuleBoard::json(int module, const QString& type, const QString& key, const QJsonValue& value) const
{
    const QJsonObject object { { QStringLiteral("type"), type }, { QStringLiteral("port"), m_lines.at(module).port },
        { key, value } };
    CliOutput::writeTo(stdout, CliOutput::jsonLine(object) + QLatin1Char('\n'));
}

void ModuleBoard::plain(int module, const QString& text) const
{
    CliOutput::writeTo(stdout, m_lines.at(module).port + QStringLiteral(": ") + text + QLatin1Char('\n'));
}

QStringList ModuleBoard::renderAll() const
{
    QStringList lines;
    for (const Line& line : m_lines)
        lines.append(render(line));
    return lines;
}

QString ModuleBoard::render(const Line& line) const
{
    // The negative width pads on the right: with COM3 and COM12 the width is 5, so COM3 gets one
    // extra space and the bars line up.
    QString text
        = QStringLiteral("%1 %2").arg(line.port, -m_portWidth).arg(CliOutput::progressBar(line.percent, barWidth));
    // Rate and time left appear only while the module runs and the estimate is steady; 11520 bytes
    // per second shows as 11.5 kB/s.
    if (!line.done && line.estimate.steady()) {
        text += QStringLiteral("  %1 kB/s  %2 left")
                    .arg(line.estimate.bytesPerSecond() / 1000.0, 6, 'f', 1)
                    .arg(TransferEstimate::clockText(line.estimate.secondsLeft()));
    }
    if (!line.text.isEmpty())
        text += QStringLiteral("  ") + line.text;
    return text;
}
