/*
 * Saves a module's configuration as a profile and writes such a profile to one or more modules.
 * check() judges the options; write() loads and checks the profile once, then handles the ports
 * one after another through writeModule(), which reads the module, plans the differences, writes
 * them and compares the read-back. Each port's result comes back as an Outcome, from which write()
 * makes the record, the output and the totals. A failing module does not stop the ones after it.
 */
#include "ProfileCommand.h"

#include "ConfigText.h"
#include "ConfigurationCommands.h"
#include "ConfigurationProfile.h"
#include "ConfiguratorSession.h"
#include "ExitCode.h"
#include "GuardedFile.h"
#include "PortChoice.h"
#include "PortDoctor.h"
#include "ProfilePlan.h"
#include "RecordOptions.h"
#include "SubcommandParser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace {
const QString command = QStringLiteral("write");
const QString dryRunOption = QStringLiteral("dry-run");
const QString withRadioIdOption = QStringLiteral("with-radio-id");
const QString forceOption = QStringLiteral("force");
} // namespace

const QString ProfileCommand::saveOption = QStringLiteral("save");
const QString ProfileCommand::fromOption = QStringLiteral("from");

void ProfileCommand::addSaveOption(SubcommandParser& parser)
{
    parser.addOption({ saveOption,
        QStringLiteral("Save the version, configuration version and parameters as a profile for 'write --from'."),
        QStringLiteral("PROFILE.json") });
}

void ProfileCommand::addWriteOptions(SubcommandParser& parser)
{
    parser.addOption({ fromOption,
        QStringLiteral("Give the module(s) the parameters of a profile saved by 'read --save'; only what differs "
                       "is written, then read back."),
        QStringLiteral("PROFILE.json") });
    PortChoice::addMatchOption(parser);
    parser.addOption({ dryRunOption, QStringLiteral("With --from: show what would change, write nothing.") });
    parser.addOption({ withRadioIdOption,
        QStringLiteral("With --from: write the profile's radio identifier too (one port only).") });
    parser.addOption(
        { forceOption, QStringLiteral("With --from: write a profile made on another major.minor firmware version.") });
}

// Gives the name of the first option that makes sense only with --from, in the order of the list,
// or an empty string when there is none. With both --dry-run and --force set it returns "dry-run".
// Several --port values without --match are reported as "port".
QString ProfileCommand::optionNeedingProfile(const SubcommandParser& parser)
{
    for (const QString& option : { dryRunOption, withRadioIdOption, forceOption, PortChoice::matchOption }) {
        if (parser.isSet(option))
            return option;
    }
    return PortChoice::wantsSeveral(parser) ? QStringLiteral("port") : QString();
}

bool ProfileCommand::save(const TALU_Configurator& configurator, const QString& path, QString* error)
{
    const QByteArray json = ConfigurationProfile::fromConfigurator(configurator).toJson();
    QString why;
    // error is set only on failure; on success the caller's string stays as it was.
    if (GuardedFile::replace(path, GuardedFile::Secrecy::Plain, json, &why))
        return true;
    *error = QStringLiteral("The profile was not saved: %1.").arg(why);
    return false;
}

int ProfileCommand::check(const SubcommandParser& parser, CliOutput& out)
{
    if (ConfigurationCommands::setsParameter(parser))
        return out.usageError(command,
            QStringLiteral("give either --from or %1, not both.")
                .arg(ConfigurationCommands::parameterOptions("/", "/")));
    const QString error = PortChoice::usageProblem(parser);
    if (!error.isEmpty())
        return out.usageError(command, error);
    QStringList named = parser.values(QStringLiteral("port"));
    // Empty names do not count, so an empty --port next to COM3 still leaves exactly one. --match
    // is refused outright, because how many ports it finds is not known at this point.
    named.removeAll(QString());
    if (parser.isSet(withRadioIdOption) && (named.size() > 1 || parser.isSet(PortChoice::matchOption)))
        return out.usageError(
            command, QStringLiteral("--with-radio-id gives one unit its identifier: give exactly one --port."));
    return -1;
}

int ProfileCommand::write(const SubcommandParser& parser, const RecordTarget& records, CliOutput& out)
{
    QString error;
    const QStringList ports = PortChoice::ports(parser, &error);
    if (!error.isEmpty())
        return out.usageError(command, error);
    // The record template is completed further down with the profile's file name and hash, before
    // the first module copies it.
    Options options { parser.isSet(dryRunOption), parser.isSet(withRadioIdOption), parser.isSet(forceOption),
        RecordOptions::recordTemplate(parser) };

    // The whole profile is checked before any module is touched.
    const QString path = parser.value(fromOption);
    ConfigurationProfile profile;
    const int loaded = ConfigurationProfile::load(path, &profile, &error);
    if (loaded != ExitCode::success)
        return out.result(command, loaded, error);
    // Refusing here, before the loop, keeps a profile with odd values from reaching some modules
    // and not others. Whether the radio identifier is to be written is passed along to the check.
    const QString odd
        = ConfigurationCommands::allowsOddValues(parser) ? QString() : profile.oddValueRefusal(options.withRadioId);
    if (!odd.isEmpty())
        return out.result(
            command, ExitCode::oddValueRefused, QStringLiteral("The profile %1 is refused: %2").arg(path, odd));
    // Comes after the profile checks, so an unusable profile is reported even when there is no
    // port.
    if (ports.isEmpty())
        return parser.noPort(out);
    options.recordTemplate.profileFile = QFileInfo(path).fileName();
    // The file is read again for a hash of its raw bytes. If it cannot be opened now, the write
    // goes on and the record carries no hash from here.
    QFile profileBytes(path);
    if (profileBytes.open(QIODevice::ReadOnly))
        options.recordTemplate.profileSha256 = UnitRecord::sha256(profileBytes.readAll());

    // Each success adds to exactly one of changed and alreadyAsProfile, so the two always sum to
    // succeeded.
    int succeeded = 0;
    int changed = 0; // written, or with --dry-run to be written
    int alreadyAsProfile = 0;
    int lastCode = ExitCode::success;
    QJsonArray failures;
    QStringList failureLines;
    Outcome outcome;
    for (const QString& port : ports) {
        outcome = writeModule(port, profile, options, out);
        // The message is extended before it is recorded, printed and added to the failures, so all
        // of them carry the same text.
        if (outcome.code == ExitCode::exchangeFailed)
            outcome.message = PortDoctor::withHolders(outcome.message, port, QLatin1Char(' '));
        // A dry run acts on no module: nothing to record.
        if (!options.dryRun)
            RecordOptions::finish(records, outcome.record, outcome.code, outcome.message);
        if (out.isJson()) {
            const QJsonObject object { { QStringLiteral("type"), QStringLiteral("module") },
                { QStringLiteral("port"), port }, { QStringLiteral("code"), outcome.code },
                { QStringLiteral("ok"), outcome.code == ExitCode::success },
                { QStringLiteral("message"), outcome.message }, { QStringLiteral("changes"), outcome.changes },
                { QStringLiteral("written"), outcome.written } };
            CliOutput::writeTo(stdout, CliOutput::jsonLine(object) + QLatin1Char('\n'));
        } else {
            report(port, outcome.message, out);
        }
        // A success with planned changes counts as changed, in a dry run as well; one without
        // changes was already as the profile.
        if (outcome.code == ExitCode::success) {
            ++succeeded;
            changed += outcome.changes.isEmpty() ? 0 : 1;
            alreadyAsProfile += outcome.changes.isEmpty() ? 1 : 0;
            continue;
        }
        // Each failure overwrites the one before, which does no harm: lastCode is used only when
        // there is a single port.
        lastCode = outcome.code;
        failures.append(QJsonObject { { QStringLiteral("port"), port }, { QStringLiteral("code"), outcome.code },
            { QStringLiteral("message"), outcome.message } });
        failureLines.append(QStringLiteral("  %1: code %2, %3").arg(port).arg(outcome.code).arg(outcome.message));
    }
    // A dry run configures nothing: it counts the modules that a real run would change.
    QString message = options.dryRun
        ? QStringLiteral("%1 of %2 modules would change; nothing was written.").arg(changed).arg(ports.size())
        : summary(changed, alreadyAsProfile, ports.size());
    if (!failureLines.isEmpty())
        message += QStringLiteral(" Failed:\n") + failureLines.join(QLatin1Char('\n'));
    // One module keeps the exit codes of a plain write; several report 13 for any failure.
    const int code = ports.size() == 1 ? lastCode
        : failures.isEmpty()           ? ExitCode::success
                                       : ExitCode::someModulesFailed;
    // port names the module when there is exactly one and is null otherwise; ports lists them in
    // both cases.
    const QJsonObject fields { { QStringLiteral("port"),
                                   ports.size() == 1 ? QJsonValue(ports.constFirst()) : QJsonValue() },
        { QStringLiteral("ports"), QJsonArray::fromStringList(ports) }, { QStringLiteral("succeeded"), succeeded },
        { QStringLiteral("failed"), failures } };
    return out.result(command, code, message, fields);
}

// Handles one module from first read to verified result. Each early return leaves outcome complete
// for the caller: a code, a message, and the changes and record gathered so far. The order
// matters: the read supplies the version to compare and the current values for the plan, and
// nothing is written before both have been used.
ProfileCommand::Outcome ProfileCommand::writeModule(
    const QString& port, const ConfigurationProfile& profile, const Options& options, CliOutput& out)
{
    Outcome outcome;
    outcome.record = RecordOptions::begin(options.recordTemplate, port);
    QElapsedTimer phase;
    phase.start();
    ConfiguratorSession session(port, out);
    TALU_Configurator& configurator = session.configurator();
    session.queueRead();
    outcome.code = session.runQueued();
    // restart() returns the time so far and starts again from zero, so msConfigure later covers
    // planning, writing and reading back, but not this first read.
    outcome.record.msIdentify = phase.restart();
    if (outcome.code == ExitCode::success)
        RecordOptions::takeModule(&outcome.record, configurator, false);
    if (outcome.code != ExitCode::success) {
        outcome.message = session.failureMessage();
        return outcome;
    }
    const QString moduleVersion = ConfigText::firmwareVersion(
        configurator.versionMajor, configurator.versionMinor, configurator.versionPatch, configurator.versionBuild);
    // Checked before the plan is made, so a refused module reports no changes. --force skips only
    // this test; the plan and the read-back still follow.
    if (!options.force && !profile.fitsVersion(configurator)) {
        outcome.code = ExitCode::profileRefused;
        outcome.message = QStringLiteral("Refused: the profile was made on firmware %1, this module runs %2; "
                                         "--force writes it anyway.")
                              .arg(profile.versionText(), moduleVersion);
        return outcome;
    }
    // The plan compares the profile with the values just read, so only parameters that differ end
    // up in changes().
    const ProfilePlan plan(profile, configurator, options.withRadioId);
    // The changes are recorded and shown before the write, so they are also there for a dry run
    // and for a write that fails. They state what was planned; written tells whether the module
    // acknowledged it.
    for (const ProfilePlan::change_s& change : plan.changes()) {
        outcome.record.changedParameters.append(ProfilePlan::changeText(change));
        outcome.changes.append(QJsonObject { { QStringLiteral("name"), QLatin1String(change.parameter->key) },
            { QStringLiteral("current"), ConfigText::value(change.current).toLongLong() },
            { QStringLiteral("new"), ConfigText::value(change.next).toLongLong() } });
        if (!out.isJson())
            report(port,
                QStringLiteral("%1: %2 -> %3")
                    .arg(ConfigText::paramName(change.parameter->index), ConfigText::value(change.current),
                        ConfigText::value(change.next)),
                out);
    }
    // Tested before the dry run, so a module that already matches gives the same message with and
    // without --dry-run. The values just read serve as the final ones, hence the "matches" without
    // a second read.
    if (outcome.changes.isEmpty()) {
        RecordOptions::takeModule(&outcome.record, configurator, true);
        outcome.record.readBack = QStringLiteral("matches");
        outcome.message = QStringLiteral("No change; nothing written.");
        return outcome;
    }
    // The code is still success and the changes are not empty, which is how write() counts this
    // module as one that would change.
    if (options.dryRun) {
        outcome.message = QStringLiteral("Dry run; nothing written.");
        return outcome;
    }
    session.queueWriteAndReadBack(plan.writeChanges());
    outcome.code = session.runQueued();
    outcome.record.msConfigure = phase.elapsed();
    // Taken before the code is examined, so that a write acknowledged before a later step failed
    // is still reported as written.
    outcome.written = session.writeAcknowledged();
    if (outcome.code != ExitCode::success) {
        outcome.message = session.failureMessage();
        return outcome;
    }
    RecordOptions::takeModule(&outcome.record, configurator, true);
    // An empty mismatch means the read-back agrees. Otherwise its text serves as both message and
    // readBack entry, and the module counts as failed although the exchange itself succeeded.
    outcome.message = session.readBackMismatch();
    outcome.record.readBack = outcome.message.isEmpty() ? QStringLiteral("matches") : outcome.message;
    if (!outcome.message.isEmpty()) {
        outcome.code = ExitCode::unexpectedReply;
        return outcome;
    }
    outcome.message = QStringLiteral("Written, committed to flash and read back.");
    return outcome;
}

// A module that already holds the profile's values was left alone: it counts as such, not as configured.
QString ProfileCommand::summary(int written, int alreadyAsProfile, int modules)
{
    // Failed modules are in neither count, only in the total: of five modules with three written,
    // one matching and one failed, the text is "3 of 5 modules configured, 1 already as the
    // profile." With both counts 0 this first branch gives "0 of 5 modules configured."
    if (alreadyAsProfile == 0)
        return QStringLiteral("%1 of %2 modules configured.").arg(written).arg(modules);
    if (written == 0)
        return QStringLiteral("%1 of %2 modules already as the profile; nothing was written.")
            .arg(alreadyAsProfile)
            .arg(modules);
    return QStringLiteral("%1 of %2 modules configured, %3 already as the profile.")
        .arg(written)
        .arg(modules)
        .arg(alreadyAsProfile);
}

void ProfileCommand::report(const QString& port, const QString& text, CliOutput& out)
{
    // Silent with JSON, where plain lines would break the one-object-per-line output.
    if (!out.isJson())
        CliOutput::writeTo(stdout, port + QStringLiteral(": ") + text + QLatin1Char('\n'));
}
