/*
 * Maps the first argument to a row of a constant table and runs that row's two steps. run wraps
 * dispatch, which builds the output and the parser, calls parse, and goes on to the command's run
 * step only when parse returns -1; other values end the program as its exit code. The parser
 * filled in the first step is the only thing handed to the second. The same table supplies the
 * command list of the top-level help, so lookup and help cannot disagree about which commands
 * exist.
 */
#include "CommandLine.h"

#include "CliOutput.h"
#include "ConfigurationCommands.h"
#include "DoctorCommand.h"
#include "ExitCode.h"
#include "InspectCommand.h"
#include "KeysCommand.h"
#include "PortsCommand.h"
#include "RecordsCommand.h"
#include "StationCommand.h"
#include "SubcommandParser.h"
#include "Terminal.h"
#include "UpdateCommand.h"

#include <QCoreApplication>

namespace {
// Leaves its arguments unread, so words after --version are ignored rather than refused.
int parseVersion(const QStringList&, SubcommandParser&, CliOutput&)
{
    return -1;
}

int showVersion(const SubcommandParser&, CliOutput& out)
{
    // Goes out through help, so the version is plain text even when --json was given.
    out.help(QStringLiteral("tqnctl %1\n").arg(QCoreApplication::applicationVersion()));
    return ExitCode::success;
}

// One form of a subcommand as the top-level help lists it.
struct helpLine_s {
    // Null marks an unused entry; helpRows stops at the first one.
    const char* usage;
    const char* summary;
    bool withParameters = false; // the usage goes on with the editable parameters' options
};

// Every subcommand: its name, its lines in the top-level help, and its two steps. A new
// subcommand is one row here; its own --help comes from its parse step.
struct subcommand_s {
    // Matched exactly against the first argument, which is why --version can be a row like the
    // others.
    const char* name;
    // Entries must be filled from the front without gaps, since the listing stops at the first
    // empty one. The write row already uses all three, so a fourth line there needs a larger
    // array.
    helpLine_s help[3]; // the unused ones left empty
    // Reads the arguments into the parser and checks them, touching no port and no file: -1 when
    // the command may run, otherwise the exit code (help and usage errors given).
    int (*parse)(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    // Called only after parse has returned -1, with the parser that parse filled; its return value
    // becomes the exit code.
    int (*run)(const SubcommandParser& parser, CliOutput& out);
};

// The order of the rows is the order in the help. Lookup takes the first row with a matching name,
// so a second row of the same name would be listed but never run.
constexpr subcommand_s subcommands[] = {
    { "ports", { { "ports", "list the serial ports, marking the default one" } }, PortsCommand::parse,
        PortsCommand::run },
    { "read", { { "read [--port P]", "firmware version, power level, UART baud rate, radio ID" } },
        ConfigurationCommands::parseRead, ConfigurationCommands::read },
    // The profile forms of read and write are listed together, after plain write.
    { "write",
        { { "write [--port P]", "change values, commit them to flash, read them back", true },
            { "read --save PROFILE.json", "also save the configuration as a profile" },
            { "write --from PROFILE.json [--port P ... | --match TEXT] [--dry-run] [--with-radio-id] [--force]",
                "give modules a profile's configuration" } },
        ConfigurationCommands::parseWrite, ConfigurationCommands::write },
    { "preset", { { "preset 1|2 [--port P]", "load a preset and commit it to flash" } },
        ConfigurationCommands::parsePreset, ConfigurationCommands::preset },
    { "update",
        { { "update FILE [--port P] [--force-image]", "update the firmware from an encrypted .enc file" },
            { "update FILE --port A --port B ... | --match TEXT [--report F.csv|F.jsonl]",
                "several modules at once, a report row each" } },
        UpdateCommand::parse, UpdateCommand::run },
    { "station",
        { { "station [FILE] [--profile P.json] (--port A ... | --match TEXT) [--report F] [--count N]",
            "handle each module plugged into a slot once: update, configure, check, report row" } },
        StationCommand::parse, StationCommand::run },
    { "history",
        { { "history [--radio-id HEX] [--slot S] [--since T] [--failed] [--image F] [--csv]",
            "the unit records, newest first" } },
        RecordsCommand::parseHistory, RecordsCommand::history },
    { "yield", { { "yield [--by slot|station|day|image] [--since T]", "units, passed, failed, first-pass yield" } },
        RecordsCommand::parseYield, RecordsCommand::yield },
    { "db",
        { { "db init [--db FILE|URL]", "create or update the unit database's tables" },
            { "db status [--db FILE|URL]", "where records go, how many there are and wait" } },
        RecordsCommand::parseDb, RecordsCommand::db },
    { "inspect", { { "inspect FILE", "check a firmware file without a module" } }, InspectCommand::parse,
        InspectCommand::run },
    { "keys",
        { { "keys status", "which variants' firmware keys are configured" },
            { "keys set VARIANT --from-file F", "store a variant's key, read from a file" } },
        KeysCommand::parse, KeysCommand::run },
    { "doctor", { { "doctor [--port P]", "find what keeps a port from working, and the fix" } }, DoctorCommand::parse,
        DoctorCommand::run },
    { "--version", { { "--version", "tqnctl's version" } }, parseVersion, showVersion },
};

// "  usage", padded so that the summaries line up; a usage too long for that has its
// summary on the next line.
QString helpRows()
{
    // Column width of a usage without its indent. Summaries therefore start after 2 + 34 = 36
    // characters, on the same line or on the next.
    constexpr int usageWidth = 34;
    const QString indent(2, QLatin1Char(' '));
    QString rows;
    for (const subcommand_s& subcommand : subcommands) {
        for (const helpLine_s& line : subcommand.help) {
            if (line.usage == nullptr)
                break;
            // The parameters' options are fetched when the help is built, so the table need not
            // repeat them and its rows can stay constant.
            const QString usage = QString::fromLatin1(line.usage)
                + (line.withParameters ? QLatin1Char(' ') + ConfigurationCommands::parameterUsage() : QString());
            // At most 32 characters fit, which leaves two or more spaces before the summary. "read
            // [--port P]" has 15 and is padded to 34; the long write --from usage fails the test,
            // so its summary goes below, behind 36 spaces.
            if (usage.size() < usageWidth - 1)
                rows += indent + usage.leftJustified(usageWidth);
            else
                rows += indent + usage + QLatin1Char('\n') + QString(indent.size() + usageWidth, QLatin1Char(' '));
            rows += QString::fromLatin1(line.summary) + QLatin1Char('\n');
        }
    }
    return rows;
}

// Case-sensitive search for a whole name, with no abbreviations. The pointer refers to the static
// table and stays valid throughout; an unknown or empty name gives null, which the caller has to
// handle.
const subcommand_s* subcommandNamed(const QString& name)
{
    for (const subcommand_s& subcommand : subcommands) {
        if (name == QLatin1String(subcommand.name))
            return &subcommand;
    }
    return nullptr;
}
} // namespace

int CommandLine::run(const QStringList& arguments)
{
    // dispatch's CliOutput is destroyed before finish runs, so even the newline that ends a
    // progress bar is written by the time stdout's failures are judged.
    return CliOutput::finish(dispatch(arguments));
}

int CommandLine::dispatch(const QStringList& arguments)
{
    // Decided before any parsing, so that even a usage error comes out as JSON.
    CliOutput out(arguments.contains(QLatin1String("--json")), Terminal::standardOutputIsTerminal());
    SubcommandParser parser;
    const int parsed = parse(arguments, parser, out);
    // Zero counts as finished too: help that was asked for ends here with success, and the command
    // does not run.
    if (parsed >= 0)
        return parsed;
    // The lookup is repeated without a null check because parse returns -1 only through a matched
    // row. A new branch in parse that returned -1 for a word outside the table would dereference
    // null here.
    return subcommandNamed(arguments.value(1))->run(parser, out);
}

int CommandLine::parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    // Index 0 is the program name. value gives an empty string when no command was typed, where at
    // would fail an assertion or read out of range.
    const QString command = arguments.value(1);
    if (const subcommand_s* subcommand = subcommandNamed(command))
        return subcommand->parse(arguments.mid(2), parser, out);
    // Tested after the table, so a row with one of these names would take precedence over the
    // general help.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        out.help(helpText());
        return ExitCode::success;
    }
    // Catches a bare call and an option placed before the command: "tqnctl --json ports" ends
    // here, and its error still comes out as JSON. --version also starts with a dash but was
    // already found in the table.
    if (command.isEmpty() || command.startsWith(QLatin1Char('-')))
        return out.usageError(QString(), QStringLiteral("give a command, then its options."));
    // The empty command name makes the hint point to the general help, as there is no subcommand
    // help for an unknown word.
    return out.usageError(QString(), QStringLiteral("unknown command \"%1\".").arg(command));
}

QString CommandLine::helpText()
{
    // Only the command rows are generated. The exit codes below are fixed text, so a code that is
    // added, renumbered or given another meaning has to be changed here as well, and scripts that
    // call tqnctl may depend on the numbers.
    return QStringLiteral("Usage: tqnctl COMMAND [options]\n"
                          "\n"
                          "Configures and updates TQN Pro modules from scripts and production lines.\n"
                          "\n"
                          "Commands:\n")
        + helpRows()
        + QStringLiteral("\n"
                         "Every command takes --help and --json (one JSON object per line: status, progress,\n"
                         "and the result last). Without --port the port the window would preselect is used.\n"
                         "update, write and station record each module in the unit database (--db FILE|URL;\n"
                         "by default an SQLite file in the user's data folder; --no-db for none).\n"
                         "\n"
                         "Exit codes:\n"
                         "  0      success\n"
                         "  1-8    update: the update's status code (1 serial port, 2 bootloader silent,\n"
                         "         3 file, 4 transmission, 5 receive, 6 hardware type, 7 regional variant,\n"
                         "         8 CRC verification); 3 also when, before the jump, the file would be\n"
                         "         refused, no key is stored for a variant its name allows, or the file\n"
                         "         decodes to no firmware image (unless --force-image); 2 also when\n"
                         "         neither a TQN Pro's firmware nor its bootloader answers on the port\n"
                         "  3, 7   inspect: the update would refuse the file (3) or its name (7)\n"
                         "  10     the exchange with the module failed (no answer, port unusable)\n"
                         "  11     the module's reply was not the expected one; write: a value read back differs\n"
                         "         from the one written, or the module is not the one that was read\n"
                         "  12     no serial port\n"
                         "  13     several modules (update, write --from) or a station: at least one failed\n"
                         "  14     doctor: a check failed\n"
                         "  64     usage error\n"
                         "  65     keys set: the file holds no well-formed key; write --from: the profile is\n"
                         "         malformed or made on other firmware; write: a value the module hardly takes\n"
                         "         (given or in the profile), unless --allow-odd-value\n"
                         "  66     keys set: the key file cannot be read; write --from: the profile cannot be read;\n"
                         "         history, yield, db status: the unit database cannot be read or reached\n"
                         "  73     keys set: the settings could not be written; update --report, station --report,\n"
                         "         read --save: the report or profile could not be written, or the path is a link,\n"
                         "         FIFO, device, socket, folder or another user's file; db init: the unit\n"
                         "         database cannot be made or reached; any command: the system refused to\n"
                         "         keep tqnctl out of core dumps, so no key is read\n"
                         "  74     the standard output could not be written (a command that failed keeps its code)\n");
}
