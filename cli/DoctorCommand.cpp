/*
 * Runs a set of checks on serial ports and reports them as text lines and as JSON built in the
 * same pass. parse() accepts at most a port name; run() picks the ports, collects the reports from
 * PortDoctor and then formats them. The number of failed checks over all ports decides both the
 * exit code and the closing message.
 */
#include "DoctorCommand.h"

#include "ExitCode.h"
#include "PortDoctor.h"
#include "PortSelection.h"
#include "SubcommandParser.h"

#include <QJsonArray>

namespace {
const QString portOption = QStringLiteral("port");

QJsonObject checkJson(const PortDoctor::check_s& check)
{
    // The fix is included for passed checks too, while the text output shows it for failed ones
    // alone.
    return { { QStringLiteral("check"), check.id }, { QStringLiteral("ok"), check.passed },
        { QStringLiteral("text"), check.text }, { QStringLiteral("fix"), check.fix } };
}
} // namespace

int DoctorCommand::parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(QStringLiteral("doctor"),
        QStringLiteral("Checks each listed serial port, or the one given, for what commonly keeps a port from "
                       "working: the device is missing, this user may not open it (and which group or new login "
                       "would allow it), another process holds it, ModemManager or brltty is running, a USB "
                       "bridge lacks its low-latency setting. Each failed check names the command or file that "
                       "fixes it. Nothing is changed.\n\nExit codes: 0 every check passed, 14 a check failed, "
                       "64 usage error."));
    parser.addOption(
        { portOption, QStringLiteral("Check only this port (default: every listed port)."), QStringLiteral("name") });
    const int parsed = parser.parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    if (!parser.positionals().isEmpty())
        return out.usageError(parser.command(), QStringLiteral("doctor takes no arguments; use --port."));
    return -1;
}

int DoctorCommand::run(const SubcommandParser& parser, CliOutput& out)
{
    // A port given by name is not looked up among the listed ones, so a device that is missing
    // still gets its checks and a report.
    const QStringList ports
        = parser.isSet(portOption) ? QStringList { parser.value(portOption) } : PortSelection::systemPortNames();
    const PortDoctor doctor;
    QList<QPair<QString, QList<PortDoctor::check_s>>> reports;
    for (const QString& port : ports)
        reports.append({ PortDoctor::devicePath(port), doctor.portChecks(port) });
    // With no port at all, one report with an empty path stands in, so the loop below handles this
    // case too and its failures count towards the exit code.
    if (ports.isEmpty())
        reports.append({ QString(), doctor.noPortChecks() });

    int failures = 0;
    QJsonArray portsJson;
    QStringList lines;
    for (const auto& report : reports) {
        QJsonArray checksJson;
        // The empty path is the mark of the report made without a port.
        lines.append(report.first.isEmpty() ? QStringLiteral("No serial port:") : report.first + QLatin1Char(':'));
        for (const PortDoctor::check_s& check : report.second) {
            checksJson.append(checkJson(check));
            lines.append((check.passed ? QStringLiteral("  pass  ") : QStringLiteral("  FAIL  ")) + check.text);
            if (!check.passed) {
                ++failures;
                lines.append(QStringLiteral("        fix: ") + check.fix);
            }
        }
        portsJson.append(
            QJsonObject { { QStringLiteral("port"), report.first }, { QStringLiteral("checks"), checksJson } });
    }
    const int code = failures == 0 ? ExitCode::success : ExitCode::doctorFoundProblem;
    // The inner parentheses make the closing hint follow both the singular and the plural. Two
    // ports with one failure each give "2 checks failed; each FAIL line ...".
    const QString message = failures == 0
        ? QStringLiteral("All checks passed.")
        : (failures == 1 ? QStringLiteral("1 check failed") : QStringLiteral("%1 checks failed").arg(failures))
            + QStringLiteral("; each FAIL line is followed by its fix.");
    return out.result(parser.command(), code, message, { { QStringLiteral("ports"), portsJson } }, lines);
}
