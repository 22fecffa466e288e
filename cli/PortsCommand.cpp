/*
 * Lists the serial ports and marks the preselected one. parse() fills the parser and rejects
 * positional arguments; run() takes names and preselection from PortSelection and builds the list
 * twice, as JSON objects and as text lines.
 */
#include "PortsCommand.h"

#include "ExitCode.h"
#include "PortSelection.h"
#include "SubcommandParser.h"

#include <QJsonArray>

int PortsCommand::parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(QStringLiteral("ports"),
        QStringLiteral("Lists the serial ports in the window's order; '*' marks the one used when --port is not "
                       "given.\n\nExit codes: 0, 64 usage error."));
    const int parsed = parser.parse(arguments, out);
    // A value of 0 or more is a final exit code and ends the command here; -1 means go on.
    if (parsed >= 0)
        return parsed;
    if (!parser.positionals().isEmpty())
        return out.usageError(parser.command(), QStringLiteral("ports takes no arguments."));
    return -1;
}

int PortsCommand::run(const SubcommandParser& parser, CliOutput& out)
{
    const QStringList names = PortSelection::systemPortNames();
    // The empty string stands for no previous selection. If the returned index matches no entry,
    // no port is marked.
    const int preselected = PortSelection::indexAfterRefresh(names, QString());
    QJsonArray ports;
    QStringList lines;
    for (int index = 0; index < names.size(); ++index) {
        const bool chosen = index == preselected;
        ports.append(
            QJsonObject { { QStringLiteral("name"), names.at(index) }, { QStringLiteral("preselected"), chosen } });
        lines.append((chosen ? QStringLiteral("* ") : QStringLiteral("  ")) + names.at(index));
    }
    // Finding no ports is still a success; only the message tells.
    const QString message = names.isEmpty() ? QStringLiteral("No serial ports found.") : QString();
    return out.result(parser.command(), ExitCode::success, message, { { QStringLiteral("ports"), ports } }, lines);
}
