/*
 * Turns a command's status, progress, warnings and result into text or JSON lines, as chosen at
 * construction. Both forms go through writeTo, which flushes each piece and keeps the first stdout
 * failure in a static shared by all instances. The progress bar sits on an unfinished line, so
 * m_barShown tells status and result whether that line has to be cleared or ended first. finish
 * comes last and turns a remembered failure into the exit code.
 */
#include "CliOutput.h"

#include "ExitCode.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr int barWidth = 40;
}

int CliOutput::s_stdoutError = 0;

CliOutput::CliOutput(bool json, bool terminal)
    : m_json(json)
    , m_terminal(terminal)
{ }

CliOutput::~CliOutput()
{
    // Ends a bar still on screen when no result was given, so that whatever is printed next starts
    // on its own line.
    endProgressBar();
}

void CliOutput::status(const QString& text)
{
    if (m_json) {
        emitJson({ { QStringLiteral("type"), QStringLiteral("status") }, { QStringLiteral("text"), text } });
        return;
    }
    if (!m_barShown) {
        writeTo(stdout, text + QLatin1Char('\n'));
        return;
    }
    // The text takes the bar's line, and the bar moves below it.
    writeTo(stdout, QStringLiteral("\r\033[K") + text + QLatin1Char('\n'));
    drawProgressBar();
}

void CliOutput::progress(int percent)
{
    // m_lastProgress starts at -1, so a first value of 0 is still shown.
    if (percent == m_lastProgress)
        return;
    m_lastProgress = percent;
    if (m_json)
        emitJson({ { QStringLiteral("type"), QStringLiteral("progress") }, { QStringLiteral("value"), percent } });
    else if (m_terminal)
        drawProgressBar();
    else
        writeTo(stdout, QStringLiteral("Progress: %1%\n").arg(percent));
}

int CliOutput::result(
    const QString& command, int code, const QString& message, const QJsonObject& fields, const QStringList& lines)
{
    if (m_json) {
        QJsonObject object = fields;
        // Inserted after copying fields, so these keys win over entries of the same name.
        object.insert(QStringLiteral("type"), QStringLiteral("result"));
        object.insert(QStringLiteral("command"), command);
        object.insert(QStringLiteral("code"), code);
        object.insert(QStringLiteral("ok"), code == ExitCode::success);
        object.insert(QStringLiteral("message"), message);
        emitJson(object);
        return code;
    }
    endProgressBar();
    for (const QString& line : lines)
        writeTo(stdout, line + QLatin1Char('\n'));
    if (!message.isEmpty())
        writeTo(code == ExitCode::success ? stdout : stderr, message + QLatin1Char('\n'));
    return code;
}

void CliOutput::warning(const QString& text)
{
    if (m_json)
        emitJson({ { QStringLiteral("type"), QStringLiteral("warning") }, { QStringLiteral("text"), text } });
    else
        writeTo(stderr, QStringLiteral("tqnctl: warning: %1\n").arg(text));
}

int CliOutput::usageError(const QString& command, const QString& text)
{
    if (m_json)
        return result(command, ExitCode::usage, text);
    const QString help
        = command.isEmpty() ? QStringLiteral("tqnctl --help") : QStringLiteral("tqnctl %1 --help").arg(command);
    writeTo(stderr, QStringLiteral("tqnctl: %1\nSee '%2'.\n").arg(text, help));
    return ExitCode::usage;
}

void CliOutput::help(const QString& text)
{
    writeTo(stdout, text);
}

QString CliOutput::jsonLine(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void CliOutput::emitJson(QJsonObject object)
{
    writeTo(stdout, jsonLine(object) + QLatin1Char('\n'));
}

void CliOutput::endProgressBar()
{
    if (!m_barShown)
        return;
    m_barShown = false;
    writeTo(stdout, QStringLiteral("\n"));
}

void CliOutput::drawProgressBar()
{
    writeTo(stdout, QLatin1Char('\r') + progressBar(m_lastProgress, barWidth));
    m_barShown = true;
}

QString CliOutput::progressBar(int percent, int width)
{
    percent = qBound(0, percent, 100);
    // Integer division rounds down: 50 percent of 40 gives 20 marks, 99 gives 39, and only 100
    // fills the bar.
    const int filled = percent * width / 100;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char(' '));
    // Padding the number to three places keeps the length constant, so a redraw after the carriage
    // return covers the previous bar completely.
    return QStringLiteral("[%1] %2%").arg(bar).arg(percent, 3);
}

void CliOutput::writeTo(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    // The flush stands first in the condition so that it runs even after a short write. Failures
    // on stderr are not recorded, and EIO stands in for a zero errno because 0 means that nothing
    // failed.
    if ((std::fflush(stream) != 0 || !written) && stream == stdout && s_stdoutError == 0)
        s_stdoutError = errno != 0 ? errno : EIO;
}

int CliOutput::finish(int code)
{
    if (std::fflush(stdout) != 0 && s_stdoutError == 0)
        s_stdoutError = errno != 0 ? errno : EIO;
    if (s_stdoutError == 0)
        return code;
    // Goes straight to stderr, since stdout is the stream that failed.
    std::fprintf(stderr, "tqnctl: the standard output could not be written: %s\n", std::strerror(s_stdoutError));
    // A command that failed keeps its own code; the lost output is the failure of one that did not.
    return code == ExitCode::success ? ExitCode::outputNotWritten : code;
}
