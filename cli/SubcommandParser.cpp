/*
 * Wraps QCommandLineParser so that subcommands share --help, --json and one convention for exit
 * codes. A caller describes itself and adds its options first, then parses, then reads the values.
 * Errors and help are printed during parsing, so a caller that gets 0 or more only has to return
 * it.
 */
#include "SubcommandParser.h"

#include "ExitCode.h"
#include "PortSelection.h"

#include <QCoreApplication>

// --help is an ordinary option here because parse() of QCommandLineParser, unlike process(),
// neither prints help nor ends the process.
SubcommandParser::SubcommandParser()
    : m_help(QStringList { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."))
    , m_json(QStringLiteral("json"), QStringLiteral("One JSON object per line: status, progress and the result."))
    , m_port(QStringLiteral("port"),
          QStringLiteral("Serial port of the module (default: the one the window would preselect)."),
          QStringLiteral("name"))
{
    m_parser.addOption(m_help);
    m_parser.addOption(m_json);
}

void SubcommandParser::describe(const QString& command, const QString& description)
{
    m_command = command;
    m_parser.setApplicationDescription(description);
}

void SubcommandParser::addPortOption()
{
    m_parser.addOption(m_port);
}

void SubcommandParser::addOption(const QCommandLineOption& option)
{
    m_parser.addOption(option);
}

void SubcommandParser::addPositional(const QString& name, const QString& description, const QString& syntax)
{
    m_parser.addPositionalArgument(name, description, syntax);
}

int SubcommandParser::parse(const QStringList& arguments, CliOutput& out)
{
    // The first element names the program in the help text.
    if (!m_parser.parse(QStringList { QStringLiteral("tqnctl ") + m_command } + arguments))
        return out.usageError(m_command, m_parser.errorText());
    // Looked at only after the arguments parsed, so --help beside an unknown option is a usage
    // error.
    if (m_parser.isSet(m_help)) {
        out.help(helpText());
        return ExitCode::success;
    }
    return -1;
}

int SubcommandParser::parseWithFirmwareFile(const QStringList& arguments, CliOutput& out)
{
    // Added before parsing because the help text, which lists it, may be printed there.
    addPositional(QStringLiteral("FILE"), QStringLiteral("The firmware file."));
    const int parsed = parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    // Checked after help is handled, so --help works without a file.
    if (positionals().size() != 1)
        return out.usageError(m_command, QStringLiteral("give exactly one firmware file."));
    return -1;
}

QString SubcommandParser::helpText() const
{
    // The parser names the program as it was started; the subcommand belongs with it.
    QString text = m_parser.helpText();
    // "Usage: ./tqnctl [options]" becomes "Usage: tqnctl update [options]"; a text that starts
    // otherwise stays as it is.
    const QString usage = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (text.startsWith(usage))
        text.replace(0, usage.size(), QStringLiteral("Usage: tqnctl ") + m_command);
    return text;
}

QString SubcommandParser::port() const
{
    if (m_parser.isSet(m_port))
        return m_parser.value(m_port);
    const QStringList names = PortSelection::systemPortNames();
    // value() gives an empty string for an index outside the list, which callers take as no port.
    return names.value(PortSelection::indexAfterRefresh(names, QString()));
}

int SubcommandParser::noPort(CliOutput& out) const
{
    // The window's "No COM Port selected" speaks of its chooser; here nothing was found to choose.
    return out.result(m_command, ExitCode::noPort, QStringLiteral("No serial port found."));
}
