/*
 * Implements history, yield and db, each as a parse step that checks the arguments and a run step
 * that opens the store and prints. The parse step throws away the filter, time or target it builds
 * while checking; the run step builds it again from the same parser and ignores the error result.
 * A run step must therefore follow a parse step that returned -1 on that parser. With --json,
 * history and yield write one object per line and close with a result object that carries the
 * count.
 */
#include "RecordsCommand.h"

#include "ExitCode.h"
#include "RecordOptions.h"
#include "RecordStore.h"
#include "SubcommandParser.h"
#include "UpdateReport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <memory>

namespace {
const QString historyCommand = QStringLiteral("history");
const QString yieldCommand = QStringLiteral("yield");
const QString radioIdOption = QStringLiteral("radio-id");
const QString usbSerialOption = QStringLiteral("usb-serial");
const QString slotOption = QStringLiteral("slot");
const QString stationOption = QStringLiteral("station");
const QString sinceOption = QStringLiteral("since");
const QString untilOption = QStringLiteral("until");
const QString failedOption = QStringLiteral("failed");
const QString imageOption = QStringLiteral("image");
const QString csvOption = QStringLiteral("csv");
const QString byOption = QStringLiteral("by");
// Appended to the help of history, yield and db status. db init has its own text, because its
// failure code is 73 instead of 66.
const QString readCodes = QStringLiteral(
    "\n\nExit codes: 0 success, 64 usage error, 66 the database cannot be read or the server cannot be reached.");

// The --db database, open for reading; null with the result already given in code.
std::unique_ptr<RecordStore> openForReading(const SubcommandParser& parser, CliOutput& out, int* code)
{
    QString error;
    RecordTarget target;
    // The parse steps of history and yield do not look at --db, so for them a bad value first
    // shows up here, as a usage error from the run step.
    if (!RecordOptions::databaseTarget(parser, &target, &error)) {
        *code = out.usageError(parser.command(), error);
        return nullptr;
    }
    auto store = std::make_unique<RecordStore>(target);
    if (!store->open(&error, true)) {
        *code = out.result(parser.command(), ExitCode::recordsUnreadable, error);
        return nullptr;
    }
    return store;
}

// True when the option is absent, with *time left untouched, so callers start from an empty string
// that stands for no limit. False only when the option is given and its text yields no time;
// *error then names the option.
bool timeOption(const SubcommandParser& parser, const QString& option, bool endOfDay, QString* time, QString* error)
{
    if (!parser.isSet(option))
        return true;
    *time = RecordFilter::timeFromText(parser.value(option), endOfDay);
    if (time->isEmpty())
        *error
            = QStringLiteral("--%1 takes a date (2026-12-19) or a date and time (2026-12-19T08:30:00Z).").arg(option);
    return !time->isEmpty();
}

// The filter from the options alone; --image is taken in by imageFilter.
bool filterFrom(const SubcommandParser& parser, RecordFilter* filter, QString* error)
{
    filter->radioId = parser.value(radioIdOption);
    filter->usbSerial = parser.value(usbSerialOption);
    filter->slot = parser.value(slotOption);
    filter->station = parser.value(stationOption);
    filter->failedOnly = parser.isSet(failedOption);
    // The && stops at the first bad time: when both are wrong, only --since is reported.
    return timeOption(parser, sinceOption, false, &filter->since, error)
        && timeOption(parser, untilOption, true, &filter->until, error);
}

// Sets at most one of the two image fields: the digest, the file name, or neither when image is
// empty. The digest test comes first, so a file whose name happens to be 64 hex digits is taken as
// a digest and not opened.
void imageFilter(const QString& image, RecordFilter* filter)
{
    // A SHA-256 digest has 256 bits at four bits per hex digit, hence 64 digits. The anchors keep
    // a longer name that merely contains such a run from matching.
    static const QRegularExpression digest(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (digest.match(image).hasMatch()) {
        filter->imageSha256 = image;
    } else if (!image.isEmpty()) {
        // A file that is there is known by its content; otherwise by its name, as is what is no
        // regular file (a FIFO or a device would never end).
        QFile file(image);
        // isFile stands before open so that open is not tried on a FIFO, where it could block. A
        // regular file that cannot be opened also falls through to the name, and fileName drops
        // the folders: fw/a.bin filters on a.bin.
        if (QFileInfo(image).isFile() && file.open(QIODevice::ReadOnly))
            filter->imageSha256 = UnitRecord::sha256(file.readAll());
        else
            filter->imageFile = QFileInfo(image).fileName();
    }
}

// --by, day when not given.
QString grouping(const SubcommandParser& parser)
{
    // An explicitly empty --by comes back empty, not as day, and parseYield then refuses it.
    return parser.isSet(byOption) ? parser.value(byOption) : QStringLiteral("day");
}

QString plainLine(const UnitRecord& record)
{
    const QString outcome
        = record.passed() ? QStringLiteral("passed") : QStringLiteral("failed (code %1)").arg(record.code);
    // The dash holds the column's place, so the fields after it keep their position in lines
    // without a radio identifier.
    const QString radioId = record.radioId().isEmpty() ? QStringLiteral("-") : record.radioId();
    // All six values go into a single arg call, which replaces the markers in one pass. A message
    // that contains text such as %1 is therefore printed as it is.
    return QStringLiteral("%1  %2  %3  %4  %5  %6")
        .arg(record.start.toString(Qt::ISODateWithMs), radioId, record.station, record.slot, outcome, record.message);
}

QString percent(double share)
{
    // The share is a fraction of one: 0.956 becomes "95.6 %".
    return QString::number(share * 100, 'f', 1) + QStringLiteral(" %");
}

QString groupLine(const YieldTable::Group& group)
{
    const QStringList phases = YieldTable::phaseNames();
    QStringList medians;
    // phaseNames and medianMs are parallel, so the same index must mean the same phase in both,
    // and each needs at least phaseCount entries. groupJson relies on this too.
    for (int phase = 0; phase < YieldTable::phaseCount; ++phase)
        medians.append(QStringLiteral("%1 %2").arg(phases.at(phase)).arg(group.medianMs.at(size_t(phase))));
    return QStringLiteral("%1: %2 units, %3 passed, %4 failed, first-pass yield %5, %6 units/h; median ms: %7")
        .arg(group.name)
        .arg(group.units)
        .arg(group.passed)
        .arg(group.failed)
        .arg(percent(group.firstPassYield), QString::number(group.unitsPerHour, 'f', 1),
            medians.join(QStringLiteral(", ")));
}

QJsonObject groupJson(const YieldTable::Group& group)
{
    QJsonObject medians;
    const QStringList phases = YieldTable::phaseNames();
    for (int phase = 0; phase < YieldTable::phaseCount; ++phase)
        medians.insert(phases.at(phase), group.medianMs.at(size_t(phase)));
    return { { QStringLiteral("type"), QStringLiteral("group") }, { QStringLiteral("group"), group.name },
        { QStringLiteral("records"), group.records }, { QStringLiteral("units"), group.units },
        { QStringLiteral("passed"), group.passed }, { QStringLiteral("failed"), group.failed },
        { QStringLiteral("firstPassYield"), group.firstPassYield },
        { QStringLiteral("unitsPerHour"), group.unitsPerHour }, { QStringLiteral("medianMs"), medians } };
}
} // namespace

int RecordsCommand::parseHistory(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(historyCommand,
        QStringLiteral("Lists the unit records, newest first: one line per record (with --csv the report's "
                       "columns, with --json one object per record).")
            + readCodes);
    parser.addOption(
        { radioIdOption, QStringLiteral("Only this radio identifier (before or after)."), QStringLiteral("HEX") });
    parser.addOption({ usbSerialOption, QStringLiteral("Only this USB serial number."), QStringLiteral("S") });
    parser.addOption(
        { slotOption, QStringLiteral("Only this slot (as named, or its by-path name)."), QStringLiteral("S") });
    parser.addOption({ stationOption, QStringLiteral("Only this station."), QStringLiteral("NAME") });
    parser.addOption({ sinceOption, QStringLiteral("Only records started at or after T (UTC unless a zone is given)."),
        QStringLiteral("T") });
    parser.addOption({ untilOption, QStringLiteral("Only records started at or before T."), QStringLiteral("T") });
    parser.addOption({ failedOption, QStringLiteral("Only failed units.") });
    parser.addOption({ imageOption, QStringLiteral("Only units given this firmware file (or its SHA-256)."),
        QStringLiteral("FILE|SHA256") });
    parser.addOption({ csvOption, QStringLiteral("CSV with the report's columns.") });
    RecordOptions::addDatabaseOption(parser);
    const int parsed = parser.parse(arguments, out);
    // A result of zero or more is an exit code, and the command ends with it; a negative one means
    // the options were parsed and the checks below may go on.
    if (parsed >= 0)
        return parsed;
    if (!parser.positionals().isEmpty())
        return out.usageError(historyCommand, QStringLiteral("history takes no arguments."));
    // Both options decide the format of the same stdout, so only one can apply.
    if (parser.isSet(csvOption) && out.isJson())
        return out.usageError(historyCommand, QStringLiteral("give either --json or --csv, not both."));
    // Built only to have the times checked before anything runs. --image is left out, so no
    // firmware file is read in this step.
    RecordFilter filter;
    QString error;
    if (!filterFrom(parser, &filter, &error))
        return out.usageError(historyCommand, error);
    return -1;
}

int RecordsCommand::history(const SubcommandParser& parser, CliOutput& out)
{
    RecordFilter filter;
    QString error;
    // The result can be ignored because parseHistory refused bad times on the same options.
    filterFrom(parser, &filter, &error);
    // Completes the filter with the image, which filterFrom leaves out; this may read and hash a
    // whole firmware file.
    imageFilter(parser.value(imageOption), &filter);
    int code = 0;
    const std::unique_ptr<RecordStore> store = openForReading(parser, out, &code);
    if (!store)
        return code;
    const bool csv = parser.isSet(csvOption);
    // The header goes out before the query, so a CSV without matching records still has its column
    // names.
    if (csv)
        CliOutput::writeTo(stdout, UpdateReport::csvLine(UnitRecord::fieldNames()));
    int count = 0;
    // Records are printed as the store hands them over, not collected first. If reading fails
    // midway, the lines already written stay on stdout and the error result follows them.
    const bool read = store->history(
        filter,
        [&](const UnitRecord& record) {
            ++count;
            if (out.isJson()) {
                QJsonObject object = record.toJson();
                // The type sets these lines apart from the closing result object.
                object.insert(QStringLiteral("type"), QStringLiteral("record"));
                CliOutput::writeTo(stdout, CliOutput::jsonLine(object) + QLatin1Char('\n'));
            } else {
                // The + binds tighter than the ?:, so the newline is added to plainLine alone.
                // csvLine's text goes out unchanged, as it does for the header.
                CliOutput::writeTo(stdout, csv ? UpdateReport::csvLine(record.values()) : plainLine(record) + '\n');
            }
        },
        &error);
    if (!read)
        return out.result(historyCommand, ExitCode::recordsUnreadable, error);
    // Text and CSV output end without a summary, so stdout holds nothing but the records and the
    // CSV header.
    if (!out.isJson())
        return ExitCode::success;
    return out.result(historyCommand, ExitCode::success, QStringLiteral("%1 records.").arg(count),
        { { QStringLiteral("records"), count } });
}

int RecordsCommand::parseYield(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(yieldCommand,
        QStringLiteral("The yield of the unit records, a line per group: units, passed and failed (by each unit's "
                       "last record), first-pass yield (the share of units whose first record passed), units per "
                       "hour, and the median time of each phase. A unit is known by its radio identifier.")
            + readCodes);
    parser.addOption({ byOption, QStringLiteral("Group by slot, station, day (UTC) or image (default: day)."),
        QStringLiteral("slot|station|day|image") });
    parser.addOption({ sinceOption, QStringLiteral("Only records started at or after T."), QStringLiteral("T") });
    RecordOptions::addDatabaseOption(parser);
    const int parsed = parser.parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    if (!parser.positionals().isEmpty())
        return out.usageError(yieldCommand, QStringLiteral("yield takes no arguments."));
    const QString by = grouping(parser);
    // A closed list: the value is handed on to the store as the grouping, so an unknown word has
    // to stop here.
    if (!QStringList {
            QStringLiteral("slot"), QStringLiteral("station"), QStringLiteral("day"), QStringLiteral("image") }
             .contains(by))
        return out.usageError(yieldCommand, QStringLiteral("--by takes slot, station, day or image."));
    QString since;
    QString error;
    if (!timeOption(parser, sinceOption, false, &since, &error))
        return out.usageError(yieldCommand, error);
    return -1;
}

int RecordsCommand::yield(const SubcommandParser& parser, CliOutput& out)
{
    const QString by = grouping(parser);
    QString since;
    QString error;
    // Without --since the string stays empty and the store gets no lower limit.
    timeOption(parser, sinceOption, false, &since, &error);
    int code = 0;
    const std::unique_ptr<RecordStore> store = openForReading(parser, out, &code);
    if (!store)
        return code;
    QVector<YieldTable::Group> groups;
    if (!store->yield(by, since, &groups, &error))
        return out.result(yieldCommand, ExitCode::recordsUnreadable, error);
    QStringList lines;
    // JSON groups go out one by one, while the text lines are gathered and handed to the closing
    // result. qAsConst keeps the loop from detaching the container.
    for (const YieldTable::Group& group : qAsConst(groups)) {
        if (out.isJson())
            CliOutput::writeTo(stdout, CliOutput::jsonLine(groupJson(group)) + QLatin1Char('\n'));
        lines.append(groupLine(group));
    }
    if (groups.isEmpty())
        lines.append(QStringLiteral("No records."));
    return out.result(
        yieldCommand, ExitCode::success, QString(), { { QStringLiteral("groups"), groups.size() } }, lines);
}

int RecordsCommand::parseDb(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    // value(0) gives an empty string when there are no arguments, so a bare db ends in the usage
    // error below and does not read past the list.
    const QString action = arguments.value(0);
    const QString command = QStringLiteral("db ") + action;
    if (action != QLatin1String("init") && action != QLatin1String("status")) {
        // Help for db itself is answered here, since parser is not described until the action is
        // known. After init or status, the parser gets the remaining arguments.
        if (action == QLatin1String("--help") || action == QLatin1String("-h")) {
            out.help(QStringLiteral("Usage: tqnctl db init|status [--db FILE|URL]\n\n"
                                    "  init    create the unit database's tables, or bring them up to date\n"
                                    "  status  where records go, how many there are and how many wait\n"));
            return ExitCode::success;
        }
        return out.usageError(QStringLiteral("db"), QStringLiteral("give init or status."));
    }
    const bool init = action == QLatin1String("init");
    parser.describe(command,
        init ? QStringLiteral("Creates the unit database's tables in the --db database, or brings them up to the "
                              "version this tqnctl writes (each migration once, in order). For PostgreSQL the "
                              "role needs the right to create tables once; stations then only insert and read."
                              "\n\nExit codes: 0 success, 64 usage error, 73 the database cannot be made or "
                              "reached.")
             : QStringLiteral("Says where records go, the schema version, how many records there are and how many "
                              "wait in the spool for a server.")
                + readCodes);
    RecordOptions::addDatabaseOption(parser);
    // mid(1) drops the action, which would otherwise be parsed as a positional argument.
    const int parsed = parser.parse(arguments.mid(1), out);
    if (parsed >= 0)
        return parsed;
    RecordTarget target;
    QString error;
    // Checked here, unlike in history and yield, because db ignores the result when it parses the
    // target again.
    if (!RecordOptions::databaseTarget(parser, &target, &error))
        return out.usageError(command, error);
    return -1;
}

int RecordsCommand::db(const SubcommandParser& parser, CliOutput& out)
{
    const QString command = parser.command();
    // Relies on the command name that parseDb put together, "db " plus the action; the two
    // spellings must stay the same.
    const bool init = command == QLatin1String("db init");
    RecordTarget target;
    QString error;
    RecordOptions::databaseTarget(parser, &target, &error);
    RecordStore store(target);
    // The second argument is true for init and for openForReading, but false for status, which
    // goes on to ask the store itself whether it is reachable.
    const bool opened = store.open(&error, init);
    // The same failed open has two exit codes: recordsNotWritten for init, recordsUnreadable for
    // status.
    if (init) {
        if (!opened)
            return out.result(command, ExitCode::recordsNotWritten, error);
        return out.result(command, ExitCode::success,
            QStringLiteral("The records in %1 are at version %2.").arg(target.describe()).arg(store.schemaVersion()),
            { { QStringLiteral("version"), store.schemaVersion() } });
    }
    if (!opened)
        return out.result(command, ExitCode::recordsUnreadable, error);
    const int waiting = store.waiting();
    QStringList lines { QStringLiteral("Records go to %1.").arg(target.describe()) };
    QJsonObject fields { { QStringLiteral("database"), target.describe() }, { QStringLiteral("waiting"), waiting },
        { QStringLiteral("reachable"), store.reachable() } };
    // Version and count are asked only of a reachable store. Otherwise both are missing from the
    // JSON object, not zero, and the command still exits with success; scripts have to look at
    // reachable.
    if (store.reachable()) {
        lines.append(QStringLiteral("Schema version %1, %2 records.").arg(store.schemaVersion()).arg(store.count()));
        fields.insert(QStringLiteral("version"), store.schemaVersion());
        fields.insert(QStringLiteral("records"), store.count());
    } else {
        lines.append(QStringLiteral("The server cannot be reached: %1").arg(store.lastError()));
    }
    // Only a PostgreSQL target gets the spool line in the text, while the JSON fields carry
    // waiting for either kind.
    if (target.kind == RecordTarget::Kind::Postgres)
        lines.append(QStringLiteral("%1 records waiting in %2.").arg(waiting).arg(RecordTarget::spoolFile()));
    return out.result(command, ExitCode::success, QString(), fields, lines);
}
