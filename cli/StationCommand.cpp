/*
 * Turns the command line into Station::Options and runs a Station on a local event loop, with its
 * signals handed to a StationBoard. Parsing and running are separate steps that share only the
 * parser: the first checks the options and drops them, the second fills them again with the same
 * function. The signals are connected before the station starts, the loop turns until the station
 * says it has finished, and the board is closed before the summary is printed. The exit code then
 * comes from the station's counters. Ctrl+C asks the station to stop the first time and ends the
 * process the next.
 */
#include "StationCommand.h"

#include "ExitCode.h"
#include "Interrupt.h"
#include "PortChoice.h"
#include "RecordOptions.h"
#include "Station.h"
#include "StationBoard.h"
#include "StationSetup.h"
#include "SubcommandParser.h"
#include "Terminal.h"
#include "UpdateReport.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>

namespace {
const QString command = QStringLiteral("station");
const QString profileOption = QStringLiteral("profile");
const QString reportOption = QStringLiteral("report");
const QString countOption = QStringLiteral("count");

// The exit codes listed here are chosen elsewhere, partly in summary() and usageProblem()'s
// caller, so a change there has to be repeated in this text.
const QString description = QStringLiteral(
    "Waits on each slot (a --port, or every port that matches --match, also ones that appear later) for a module: "
    "the port is there for a second and a TQN Pro or its bootloader answers. Then, once per plug: reads its "
    "versions, updates it from FILE when one is given, waits up to 30 s for it to answer again, gives it the "
    "profile's configuration when --profile is given (never the radio identifier), reads it back and compares, and "
    "appends one row to the report. The slot then waits until the module is removed (its port vanishes or it stops "
    "answering for 2 s). Ports not named or matched are never opened.\n\nCtrl+C lets the running jobs finish and "
    "their rows be written, then prints the summary; a second Ctrl+C ends at once.\n\nExit codes: 0 every unit "
    "passed, 13 at least one failed; before any port is touched: 3 or 7 the firmware file would be refused, 64 "
    "usage error, 65 the profile is malformed, 66 the profile cannot be read, 73 the report cannot be written "
    "or is not a regular file of yours (also when a row could not be written).");

// Has to run before the parser sees the arguments, since QCommandLineParser reports an option it
// does not know as an error.
void addOptions(SubcommandParser& parser)
{
    parser.addPortOption();
    PortChoice::addMatchOption(parser);
    parser.addOption(
        { profileOption, QStringLiteral("Give every module this profile's configuration."), QStringLiteral("P.json") });
    parser.addOption(
        { reportOption, QStringLiteral("Append one row per unit to FILE (.csv or .jsonl) as each one is done."),
            QStringLiteral("FILE") });
    parser.addOption({ countOption, QStringLiteral("Stop after N units."), QStringLiteral("N") });
    RecordOptions::add(parser);
    // The brackets only shape the help text; QCommandLineParser does not count positionals, so
    // usageProblem() does.
    parser.addPositional(QStringLiteral("FILE"), QStringLiteral("The firmware file (optional with --profile)."),
        QStringLiteral("[FILE]"));
}

// The usage errors, before anything else is looked at; empty when there is none.
QString usageProblem(const SubcommandParser& parser, Station::Options* options)
{
    const QStringList files = parser.positionals();
    if (files.size() > 1)
        return QStringLiteral("give at most one firmware file.");
    // An empty string when no file was named, which the check for a file or a profile below relies
    // on.
    options->firmwareFile = files.value(0);
    options->profileFile = parser.value(profileOption);
    // Every --port given, in order; value() would return just the last one.
    options->ports = parser.values(QStringLiteral("port"));
    options->match = parser.value(PortChoice::matchOption);
    options->reportFile = parser.value(reportOption);
    QString error;
    // Also fills the database target; its error text is handed on as the usage problem.
    if (!RecordOptions::target(parser, &options->database, &error))
        return error;
    const UnitRecord recordTemplate = RecordOptions::recordTemplate(parser);
    options->stationName = recordTemplate.station;
    options->operatorName = recordTemplate.operatorName;
    options->workOrder = recordTemplate.workOrder;
    if (options->firmwareFile.isEmpty() && options->profileFile.isEmpty())
        return QStringLiteral("give a firmware file, a profile or both.");
    // Tests that --match was given, not its text, so an empty --match beside a --port is refused
    // too.
    if (!options->ports.isEmpty() && parser.isSet(PortChoice::matchOption))
        return QStringLiteral("give either --port or --match, not both.");
    // Here the text counts: an empty --match on its own names no slot.
    if (options->ports.isEmpty() && options->match.isEmpty())
        return QStringLiteral("name the slots with --port (once per slot) or --match TEXT.");
    // Needed only as the output argument; the station gets the path, and just the yes or no
    // matters here.
    UpdateReport::Format format;
    if (parser.isSet(reportOption) && !UpdateReport::formatFor(options->reportFile, &format))
        return QStringLiteral("the report must end in .csv or .jsonl.");
    if (parser.isSet(countOption)) {
        bool number = false;
        // "abc", "1.5" or a number too large for an int leave number false; "0" and "-3" convert
        // but fail the lower limit. Without --count the default in Station::Options stays.
        options->count = parser.value(countOption).toInt(&number);
        if (!number || options->count < 1)
            return QStringLiteral("--count takes a whole number of units, 1 or more.");
    }
    return QString();
}

// A port may be plugged in later, so a missing one is no error; but a name mistyped would
// otherwise wait for ever without a word.
void warnOfMissingPorts(const QStringList& ports)
{
    // With --match the list is empty, so nothing is said.
    for (const QString& port : ports) {
        // The check and the warning both use the slot's name, not the text as typed.
        const QString slot = StationSetup::slotName(port);
        if (!QFileInfo::exists(slot))
            CliOutput::writeTo(stderr,
                QStringLiteral("tqnctl: warning: %1 does not exist; the slot waits for it to appear.\n").arg(slot));
    }
}

// Builds the closing text and the JSON fields from the station's counters and picks the exit code.
// Called after the loop has ended, so the numbers no longer change while they are read.
int summary(const Station& station, CliOutput& out, const QString& reportFile)
{
    // The same loop fills both forms, so the JSON result and the text name the same failures in
    // the same order.
    QJsonArray failures;
    QStringList failureLines;
    for (const UnitRecord& record : station.failures()) {
        failures.append(QJsonObject { { QStringLiteral("slot"), record.slot }, { QStringLiteral("code"), record.code },
            { QStringLiteral("message"), record.message } });
        failureLines.append(QStringLiteral("  %1: code %2, %3").arg(record.slot).arg(record.code).arg(record.message));
    }
    QString message = QStringLiteral("%1 units passed, %2 failed.").arg(station.passed()).arg(station.failed());
    if (!failureLines.isEmpty())
        message += QStringLiteral(" Failed:\n") + failureLines.join(QLatin1Char('\n'));
    // The count and the list come from separate calls, and the list may be shorter: 25 failed with
    // 20 listed adds "and 5 more."
    if (station.failed() > failureLines.size())
        message += QStringLiteral("\n  and %1 more.").arg(station.failed() - failureLines.size());
    // Records that were not stored, or still wait, are only mentioned; they do not change the exit
    // code below.
    if (station.recordFailed())
        message += QStringLiteral("\nSome records were not stored in the database.");
    if (station.recordsWaiting() > 0)
        message += QStringLiteral("\nDatabase unreachable: %1 records waiting.").arg(station.recordsWaiting());
    if (station.reportFailed())
        message += QStringLiteral("\nThe report %1 could not be written completely.").arg(reportFile);
    // The order is the priority: with one failed unit and an incomplete report the code is the
    // report's, since the rows can then no longer be relied on to show every failure.
    const int code = station.reportFailed() ? ExitCode::reportNotWritten
        : station.failed() > 0              ? ExitCode::someModulesFailed
                                            : ExitCode::success;
    // The slot is null because this result belongs to the whole station. "passed" is a number,
    // while "failed" is an array with one object per listed failure.
    const QJsonObject fields { { QStringLiteral("slot"), QJsonValue() },
        { QStringLiteral("slots"), QJsonArray::fromStringList(station.slotNames()) },
        { QStringLiteral("passed"), station.passed() }, { QStringLiteral("failed"), failures } };
    return out.result(command, code, message, fields);
}
} // namespace

int StationCommand::parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(command, description);
    addOptions(parser);
    // 0 or more means that help or a usage error has already been printed, and the caller just
    // returns the code.
    const int parsed = parser.parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    Station::Options options;
    const QString problem = usageProblem(parser, &options);
    if (!problem.isEmpty())
        return out.usageError(command, problem);
    return -1;
}

int StationCommand::run(const SubcommandParser& parser, CliOutput& out)
{
    // The parse step has found no problem; this fills the options again.
    Station::Options options;
    usageProblem(parser, &options);

    // Before any thread starts, so that only the event loop sees Ctrl+C.
    Interrupt interrupt;
    Station station(options);

    // JSON wins even on a terminal; without it, output sent to a pipe or a file gets plain lines.
    const StationBoard::Style style = out.isJson() ? StationBoard::Style::Json
        : Terminal::standardOutputIsTerminal()     ? StationBoard::Style::Terminal
                                                   : StationBoard::Style::Plain;
    StationBoard board(style);
    // Declared after the board on purpose: locals are destroyed in reverse order, so the loop,
    // which is the context of the connections, goes first and no lambda can reach a board that is
    // gone.
    QEventLoop loop;
    // Connected before the start: the slots say their first state as the station starts.
    QObject::connect(&station, &Station::slotChanged, &loop,
        [&board](const QString& slot, SlotState state, const QString& step, int progress) {
            board.slotChanged(slot, state, step, progress);
        });
    QObject::connect(
        &station, &Station::unitFinished, &loop, [&board](const UnitRecord& record) { board.unitFinished(record); });
    QObject::connect(&station, &Station::logLine, &loop,
        [&board](const QString& slot, const QString& text) { board.logLine(slot, text); });
    // The empty slot name marks a message that belongs to no single slot. A count of 0 means that
    // the waiting records have been stored.
    QObject::connect(&station, &Station::recordsWaitingChanged, &loop, [&board](int waiting) {
        board.logLine(QString(),
            waiting > 0 ? QStringLiteral("Database unreachable: %1 records waiting").arg(waiting)
                        : QStringLiteral("The database has every record"));
    });
    QObject::connect(&station, &Station::finished, &loop, &QEventLoop::quit);
    // Ahead of the start, before a slot event has reached the board, so these direct writes do not
    // land among redrawn lines.
    warnOfMissingPorts(options.ports);
    QString error;
    // On failure the loop is never entered; the station supplies both the text and the exit code.
    if (!station.start(&error))
        return out.result(command, station.startFailureCode(), error, { { QStringLiteral("slot"), QJsonValue() } });
    // The station's state decides what a Ctrl+C does: running and not yet stopping, it begins an
    // orderly stop; otherwise it ends the process. The captures are references to locals of run(),
    // which outlive the loop.
    QObject::connect(&interrupt, &Interrupt::arrived, &loop, [&] {
        if (station.isRunning() && !station.isStopping()) {
            interrupt.take();
            board.notice(QStringLiteral(
                "tqnctl: stopping; the running jobs finish and are recorded (Ctrl+C again ends at once)."));
            // Returns to the event loop, which must keep turning: the running jobs still report
            // through it, and the finished signal ends it.
            station.stop();
            return;
        }
        // Rows are written between events, so every finished unit's row is whole.
        board.close();
        // Names the slots whose job is cut short, so the user knows which modules to look at. This
        // path prints no summary.
        const QStringList left = station.busySlots();
        CliOutput::writeTo(stderr,
            left.isEmpty()
                ? QStringLiteral("tqnctl: interrupted.\n")
                : QStringLiteral("tqnctl: interrupted; the modules still in a job are left as they are: %1.\n")
                      .arg(left.join(QStringLiteral(", "))));
        interrupt.endProcess();
    });
    loop.exec();
    // Before the summary, so that its text starts below the slot lines and is not drawn over.
    board.close();
    return summary(station, out, options.reportFile);
}
