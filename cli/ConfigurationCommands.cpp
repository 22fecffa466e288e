/*
 * Turns the arguments of three commands into exchanges with a module on a serial port. A parse
 * step registers options, checks the input and returns -1 when the matching run step may go ahead;
 * the parser carries the accepted input between them. A run step queues requests on a
 * ConfiguratorSession, runs them together and builds the result in finish(), while a write also
 * keeps a record and compares the values read back. ParameterTable::rows drives the options, their
 * help and the collected values, so these stay in step. A write with --from is passed to
 * ProfileCommand.
 */
#include "ConfigurationCommands.h"

#include "ConfigText.h"
#include "ConfigurationProfile.h"
#include "ConfiguratorSession.h"
#include "ExitCode.h"
#include "ParameterTable.h"
#include "PortDoctor.h"
#include "ProfileCommand.h"
#include "RecordOptions.h"
#include "SubcommandParser.h"

#include <QElapsedTimer>

namespace {
const QString allowOddOption = QStringLiteral("allow-odd-value");

// Ends in a comma and a space because describe() appends the next code directly to it.
const char* const exitCodeHelp = "\n\nExit codes: 0 success, 10 the exchange with the module failed (no answer, or the "
                                 "port could not be used), 11 the module's reply was not the expected one, 12 no "
                                 "serial port, ";

// "... given or in the profile: Power Level (dBm) outside -40 to 36, UART Baud Rate other than a standard rate."
QString allowOddHelp()
{
    // Built from the table, so the help follows a changed bound by itself. A row whose rule is of
    // neither kind adds nothing to the list.
    QStringList rules;
    for (const parameter_s& parameter : ParameterTable::rows) {
        const QString name = QLatin1String(parameter.name);
        if (parameter.odd.kind == oddValueRule_s::signedInterval)
            rules.append(
                QStringLiteral("%1 outside %2 to %3").arg(name).arg(parameter.odd.lowest).arg(parameter.odd.highest));
        else if (parameter.odd.kind == oddValueRule_s::standardRate)
            rules.append(QStringLiteral("%1 other than a standard rate").arg(name));
    }
    return QStringLiteral("Write a value the module hardly takes, given or in the profile: %1.")
        .arg(rules.join(QStringLiteral(", ")));
}

// The codes every configuration command shares, with a command's own in their places.
QString describe(const char* text, const char* belowUsage = "", const char* aboveUsage = "")
{
    // Keeps the codes in rising order around 64. The pieces are joined as they are, so belowUsage
    // has to end with ", " and aboveUsage has to begin with it: read passes only ", 73 ...", which
    // gives "12 no serial port, 64 usage error, 73 ...." with the closing full stop added here.
    return QString::fromLatin1(text) + QString::fromLatin1(exitCodeHelp) + QString::fromLatin1(belowUsage)
        + QStringLiteral("64 usage error") + QString::fromLatin1(aboveUsage) + QLatin1Char('.');
}
} // namespace

int ConfigurationCommands::parseRead(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(QStringLiteral("read"),
        describe("Reads the module's firmware version, power level, UART baud rate and radio identifier.", "",
            ", 73 the --save profile could not be written or its path is not a regular file of yours"));
    parser.addPortOption();
    ProfileCommand::addSaveOption(parser);
    const int parsed = parser.parse(arguments, out);
    // Zero or more is a finished command's exit code, for the caller to return as it is; a
    // negative value means that parsing goes on.
    if (parsed >= 0)
        return parsed;
    if (!parser.positionals().isEmpty())
        return out.usageError(parser.command(), QStringLiteral("read takes no arguments."));
    return -1;
}

int ConfigurationCommands::read(const SubcommandParser& parser, CliOutput& out)
{
    const QString port = parser.port();
    if (port.isEmpty())
        return parser.noPort(out);

    ConfiguratorSession session(port, out);
    const bool saving = parser.isSet(ProfileCommand::saveOption);
    // The extra version request is made only for --save and has to come before runQueued(), since
    // save() below takes its data from the same configurator.
    if (saving)
        session.configurator().getConfigVersion();
    session.queueRead();
    const int code = session.runQueued();
    QString error;
    // A profile is saved only after a complete read, so a failed exchange leaves the path alone.
    // When saving fails, its error replaces the normal result and the values read are not
    // reported.
    if (code == ExitCode::success && saving
        && !ProfileCommand::save(session.configurator(), parser.value(ProfileCommand::saveOption), &error))
        return out.result(parser.command(), ExitCode::reportNotWritten, error);
    return finish(parser.command(), code, session, out);
}

int ConfigurationCommands::parseWrite(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(QStringLiteral("write"),
        describe("Reads the module's values, sends only the given changes, commits them to flash and reads them "
                 "back. Values are decimal 32-bit numbers. The radio identifier is sent only with --from and "
                 "--with-radio-id, after reading it again: only to the module it was read from. Exit 11 also when "
                 "a value reads back otherwise than written, or when the module on the port is not the one that "
                 "was read.",
            "13 --from with several modules: at least one failed, ",
            ", 65 the --from profile is malformed or made on other firmware (see --force), or a value the module "
            "hardly takes without --allow-odd-value, 66 the profile cannot "
            "be read or is not a regular file"));
    parser.addPortOption();
    // Options come from the editable rows and must be registered before parse() runs. A new
    // editable row gets its option, its help and its place in changesFrom() without a change here.
    for (const parameter_s& parameter : ParameterTable::rows) {
        if (parameter.editable)
            parser.addOption(
                { QLatin1String(parameter.option), QLatin1String(parameter.optionHelp), QStringLiteral("N") });
    }
    ProfileCommand::addWriteOptions(parser);
    RecordOptions::add(parser);
    parser.addOption({ allowOddOption, allowOddHelp() });
    const int parsed = parser.parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    RecordTarget records;
    QString recordsError;
    // Checked ahead of the --from branch, so that a bad record option is refused for a profile
    // write too.
    if (!RecordOptions::target(parser, &records, &recordsError))
        return out.usageError(parser.command(), recordsError);
    // From here a profile write has its own checks, and their return value decides whether it
    // runs. write() repeats this very condition; the two must stay alike, or a command checked in
    // one way would run in the other. With a stray argument the branch is skipped and the usage
    // errors below apply.
    if (parser.isSet(ProfileCommand::fromOption) && parser.positionals().isEmpty())
        return ProfileCommand::check(parser, out);
    const QString needsProfile = ProfileCommand::optionNeedingProfile(parser);
    if (!needsProfile.isEmpty())
        return out.usageError(parser.command(), QStringLiteral("--%1 needs --from PROFILE.json.").arg(needsProfile));
    if (!parser.positionals().isEmpty())
        return out.usageError(
            parser.command(), QStringLiteral("write takes no arguments; use %1.").arg(parameterOptions(" and ")));
    Changes changes;
    QString error;
    // The changes collected here serve the checks alone and are dropped on return; write()
    // collects them again from the same parser.
    if (!changesFrom(parser, &changes, &error))
        return out.usageError(parser.command(), error);
    // Refused before any port is opened.
    for (const auto& change : changes) {
        // The result of find() is used without a null test because every index in changes was
        // copied from a row of this same table.
        const parameter_s& parameter = *ParameterTable::find(change.first);
        if (!parser.isSet(allowOddOption) && ParameterTable::isOdd(parameter, change.second))
            return out.result(parser.command(), ExitCode::oddValueRefused,
                QStringLiteral("--%1: ").arg(QLatin1String(parameter.option))
                    + ConfigurationProfile::oddValueRefusal(parameter, change.second));
    }
    return -1;
}

int ConfigurationCommands::write(const SubcommandParser& parser, CliOutput& out)
{
    // The parse step has accepted the record options and the values.
    RecordTarget records;
    QString error;
    // The results of target() and changesFrom() are not tested in this method, so it must run only
    // after parseWrite() returned -1. Otherwise a malformed value would end the collection early
    // and the changes before it would still be sent.
    RecordOptions::target(parser, &records, &error);
    if (parser.isSet(ProfileCommand::fromOption) && parser.positionals().isEmpty())
        return ProfileCommand::write(parser, records, out);
    Changes changes;
    changesFrom(parser, &changes, &error);
    const QString port = parser.port();
    if (port.isEmpty())
        return parser.noPort(out);
    return writeChanges(parser.command(), port, changes, records, RecordOptions::recordTemplate(parser), out);
}

int ConfigurationCommands::writeChanges(const QString& command, const QString& port, const Changes& changes,
    const RecordTarget& records, const UnitRecord& recordTemplate, CliOutput& out)
{
    // The record is started before the port is used, and each way out of this method calls
    // RecordOptions::finish() before it reports. A new early return needs the same call, or that
    // attempt would leave no finished record.
    UnitRecord record = RecordOptions::begin(recordTemplate, port);
    QElapsedTimer phase;
    phase.start();
    ConfiguratorSession session(port, out);
    session.queueRead();
    const int readCode = session.runQueued();
    // restart() returns the time so far and starts again from zero, so msConfigure below counts
    // from the end of this read and not from the start of the method.
    record.msIdentify = phase.restart();
    if (readCode != ExitCode::success) {
        RecordOptions::finish(records, record, readCode, session.failureMessage());
        return finish(command, readCode, session, out);
    }
    // Called with false for the values as found and with true for the values as left. When nothing
    // changes, both calls see the same read.
    RecordOptions::takeModule(&record, session.configurator(), false);
    // Must run before the write is queued: params still holds the values just read, and the
    // read-back would replace them. A value going from 20 to 30 is noted as "NAME: 20 -> 30".
    for (const auto& change : changes)
        record.changedParameters.append(QStringLiteral("%1: %2 -> %3")
                                            .arg(ConfigText::paramName(change.first))
                                            .arg(ConfigText::value(session.configurator().params[change.first].value))
                                            .arg(ConfigText::value(change.second)));
    // Without changes the method stops after the read, so no commit to flash is requested. The
    // values are still returned, with writeAcknowledged set to false, which a script can tell from
    // a real write.
    if (changes.isEmpty()) {
        RecordOptions::takeModule(&record, session.configurator(), true);
        RecordOptions::finish(records, record, ExitCode::success, QStringLiteral("No change; nothing written."));
        QJsonObject fields = session.valuesJson();
        fields.insert(QStringLiteral("writeAcknowledged"), false);
        return out.result(
            command, ExitCode::success, QStringLiteral("No change; nothing written."), fields, session.valueLines());
    }
    session.queueWriteAndReadBack(changes);
    const int code = session.runQueued();
    record.msConfigure = phase.elapsed();
    // A value the module did not take must not pass for written.
    const QString mismatch = code == ExitCode::success ? session.readBackMismatch() : QString();
    // After a failed exchange the final values are unknown, so the record keeps just what was
    // taken before the write.
    if (code == ExitCode::success)
        RecordOptions::takeModule(&record, session.configurator(), true);
    // Three outcomes: empty when the exchange failed and nothing could be compared, "matches" when
    // the values agree, and otherwise the text of the difference.
    record.readBack = code != ExitCode::success ? QString() : mismatch.isEmpty() ? QStringLiteral("matches") : mismatch;
    // A failed exchange leaves mismatch empty, so its own code goes into the record. Only a
    // successful exchange with differing values is turned into unexpectedReply, the same code the
    // command returns below. The int cast gives both branches one type.
    RecordOptions::finish(records, record, mismatch.isEmpty() ? code : int(ExitCode::unexpectedReply),
        code != ExitCode::success ? session.failureMessage()
            : mismatch.isEmpty()  ? QStringLiteral("Written, committed to flash and read back.")
                                  : mismatch);
    // finish() would report success here, since code covers the exchange alone. The
    // acknowledgement is reported beside the mismatch because the two can disagree.
    if (!mismatch.isEmpty())
        return out.result(command, ExitCode::unexpectedReply, mismatch,
            QJsonObject { { QStringLiteral("writeAcknowledged"), session.writeAcknowledged() } });
    return finish(command, code, session, out);
}

int ConfigurationCommands::parsePreset(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(QStringLiteral("preset"),
        describe("Loads a preset on the module, reads the values and commits them to flash. PRESET is 1 for "
                 "\"1 - Brenn Config\" or 2 for \"2 - Sotra Config\"."));
    parser.addPortOption();
    parser.addPositional(QStringLiteral("PRESET"), QStringLiteral("1 or 2."));
    const int parsed = parser.parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    const QStringList positionals = parser.positionals();
    // value(0) yields an empty string for an empty list, so a missing argument reaches the usage
    // error and not an out-of-range access.
    const QString choice = positionals.value(0);
    if (positionals.size() != 1 || (choice != QLatin1String("1") && choice != QLatin1String("2")))
        return out.usageError(parser.command(), QStringLiteral("give the preset as 1 or 2."));
    return -1;
}

int ConfigurationCommands::preset(const SubcommandParser& parser, CliOutput& out)
{
    // constFirst() needs a non-empty list, which parsePreset() has ensured by accepting exactly
    // one argument.
    const QString choice = parser.positionals().constFirst();
    const QString port = parser.port();
    if (port.isEmpty())
        return parser.noPort(out);

    ConfiguratorSession session(port, out);
    TALU_Configurator& configurator = session.configurator();
    // The configurator counts presets from 0, so "1" becomes 0 and "2" becomes 1. The order
    // matters: load the preset, read the values, then commit them, all requested before
    // runQueued().
    configurator.presetParam(choice.toInt() - 1);
    session.queueRead();
    configurator.writeParam();
    return finish(parser.command(), session.runQueued(), session, out);
}

int ConfigurationCommands::finish(const QString& command, int code, const ConfiguratorSession& session, CliOutput& out)
{
    // Every command but read reports writeAcknowledged, on failure as well, so the caller can see
    // whether a write was acknowledged before things went wrong.
    QJsonObject fields;
    if (command != QLatin1String("read"))
        fields.insert(QStringLiteral("writeAcknowledged"), session.writeAcknowledged());
    // Kept apart from other failures because here the port itself may be the cause, so the message
    // goes through PortDoctor with the port's name.
    if (code == ExitCode::exchangeFailed)
        return out.result(command, code, PortDoctor::withHolders(session.failureMessage(), session.portName()), fields);
    if (code != ExitCode::success)
        return out.result(command, code, session.failureMessage(), fields);
    // Held in a variable so that begin() and end() belong to one object; two calls of valuesJson()
    // would give iterators into different ones.
    const QJsonObject values = session.valuesJson();
    for (auto value = values.begin(); value != values.end(); ++value)
        fields.insert(value.key(), value.value());
    return out.result(command, code, QString(), fields, session.valueLines());
}

bool ConfigurationCommands::changesFrom(const SubcommandParser& parser, Changes* changes, QString* error)
{
    // Changes are appended in table order, whatever the order on the command line, and at most
    // once per row. At the first bad value the loop stops, with the earlier changes still in the
    // list.
    for (const parameter_s& parameter : ParameterTable::rows) {
        if (parameter.editable && !takeChange(parser, parameter, changes, error))
            return false;
    }
    return true;
}

bool ConfigurationCommands::takeChange(
    const SubcommandParser& parser, const parameter_s& parameter, Changes* changes, QString* error)
{
    const QString option = QLatin1String(parameter.option);
    // An option not given is no error: the parameter gets no entry and is left out of the write.
    if (!parser.isSet(option))
        return true;
    const QString text = parser.value(option);
    bool ok = false;
    // One unsigned type serves signed and unsigned parameters, hence the joined range in the
    // message. As a quint32, -40 is 4294967256.
    const quint32 value = ConfigText::parseValueStrict(text, &ok);
    if (ok)
        changes->append({ parameter.index, value });
    else
        *error = QStringLiteral("--%1: \"%2\" is not a decimal 32-bit number (-2147483648 to 4294967295).")
                     .arg(option, text);
    return ok;
}

QString ConfigurationCommands::parameterOptions(const char* lastSeparator, const char* separator)
{
    QStringList options;
    for (const parameter_s& parameter : ParameterTable::rows) {
        if (parameter.editable)
            options.append(QStringLiteral("--") + QLatin1String(parameter.option));
    }
    // takeLast() needs at least one editable row in the table. With options a, b and c and " and "
    // the text is "--a, --b and --c"; a single option stands alone, without a separator.
    const QString last = options.takeLast();
    return options.isEmpty() ? last : options.join(QLatin1String(separator)) + QLatin1String(lastSeparator) + last;
}

QString ConfigurationCommands::parameterUsage()
{
    QStringList usage;
    for (const parameter_s& parameter : ParameterTable::rows) {
        if (parameter.editable)
            usage.append(QStringLiteral("[--%1 N]").arg(QLatin1String(parameter.option)));
    }
    return usage.join(QLatin1Char(' '));
}

bool ConfigurationCommands::setsParameter(const SubcommandParser& parser)
{
    // Looks at whether an option was given, not at its value, so a malformed number counts as
    // well.
    for (const parameter_s& parameter : ParameterTable::rows) {
        if (parameter.editable && parser.isSet(QLatin1String(parameter.option)))
            return true;
    }
    return false;
}

bool ConfigurationCommands::allowsOddValues(const SubcommandParser& parser)
{
    // Lets other code ask about the option, whose name is local to this source file.
    return parser.isSet(allowOddOption);
}
