#include "ModuleBoard.h"

#include "CliOutput.h"

#include <QJsonValue>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr int barWidth = 24;
constexpr int redrawIntervalMs = 100;
constexpr int firstTransferPercent = 5; // the flash address is acknowledged; the words follow
constexpr int transferPercents = 95;
} // namespace

ModuleBoard::ModuleBoard(const QStringList& ports, Style style, qint64 imageBytes)
    : m_style(style)
    , m_imageBytes(imageBytes)
{
    for (const QString& port : ports) {
        Line line;
        line.port = port;
        m_lines.append(line);
        m_portWidth = qMax(m_portWidth, port.size());
    }
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(redrawIntervalMs);
    QObject::connect(&m_redrawTimer, &QTimer::timeout, [this] { redraw(); });
    if (m_style == Style::Terminal)
        redraw();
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
        scheduleRedraw();
}

void ModuleBoard::progress(int module, int percent)
{
    Line& line = m_lines[module];
    // An update reports one value per four bytes; only changes are shown.
    if (percent == line.percent)
        return;
    if (percent >= firstTransferPercent && line.percent < firstTransferPercent)
        line.transferClock.start();
    line.percent = percent;
    if (m_style == Style::Json)
        json(module, QStringLiteral("progress"), QStringLiteral("value"), percent);
    else if (m_style == Style::Plain)
        plain(module, QStringLiteral("Progress: %1%").arg(percent));
    else
        scheduleRedraw();
}

void ModuleBoard::finished(int module, const moduleRecord_s& record)
{
    Line& line = m_lines[module];
    line.done = true;
    line.text = record.code == 0 ? record.message : QStringLiteral("code %1, %2").arg(record.code).arg(record.message);
    if (m_style == Style::Json) {
        QJsonObject object = record.toJson();
        object.insert(QStringLiteral("type"), QStringLiteral("module"));
        object.insert(QStringLiteral("ok"), record.code == 0);
        CliOutput::writeTo(stdout, CliOutput::jsonLine(object) + QLatin1Char('\n'));
    } else if (m_style == Style::Plain) {
        plain(module, line.text);
    } else {
        redraw();
    }
}

void ModuleBoard::close()
{
    if (m_style != Style::Terminal)
        return;
    m_redrawTimer.stop();
    redraw();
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

void ModuleBoard::scheduleRedraw()
{
    if (!m_redrawTimer.isActive())
        m_redrawTimer.start();
}

void ModuleBoard::redraw()
{
    // Back to the first bar's line, then every line anew; a line longer than the terminal
    // would wrap and throw the count off, so each is cut to fit.
    QString text;
    if (m_drawn)
        text += QStringLiteral("\033[%1A").arg(m_lines.size());
    const int width = columns() - 1;
    for (const Line& line : qAsConst(m_lines))
        text += QStringLiteral("\r\033[K") + render(line).left(width) + QLatin1Char('\n');
    CliOutput::writeTo(stdout, text);
    m_drawn = true;
}

QString ModuleBoard::render(const Line& line) const
{
    QString text
        = QStringLiteral("%1 %2").arg(line.port, -m_portWidth).arg(CliOutput::progressBar(line.percent, barWidth));
    const qint64 elapsedMs = line.transferClock.isValid() ? line.transferClock.elapsed() : 0;
    if (!line.done && line.percent > firstTransferPercent && elapsedMs > 0 && m_imageBytes > 0) {
        const double sent = double(m_imageBytes) * (line.percent - firstTransferPercent) / transferPercents;
        const double rate = sent * 1000.0 / elapsedMs;
        const int secondsLeft = rate > 0 ? int((m_imageBytes - sent) / rate + 0.5) : 0;
        text += QStringLiteral("  %1 kB/s  %2:%3 left")
                    .arg(rate / 1000.0, 6, 'f', 1)
                    .arg(secondsLeft / 60)
                    .arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
    }
    if (!line.text.isEmpty())
        text += QStringLiteral("  ") + line.text;
    return text;
}

int ModuleBoard::columns() const
{
    winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;
    return 80;
}
