/*
 * Runs a firmware update over several modules, or over one when a report is wanted. check() judges
 * the options alone; run() then resolves the ports, checks the firmware file, opens the report and
 * the record store, and only after that starts ManyModuleRun. From there a local event loop
 * carries the run's signals to the ModuleBoard until finished quits it. The result is then built
 * from the records the run holds, one per module.
 */
#include "MultiUpdate.h"

#include "ExitCode.h"
#include "FirmwareFileCheck.h"
#include "Interrupt.h"
#include "ManyModuleRun.h"
#include "ModuleBoard.h"
#include "PortChoice.h"
#include "RecordOptions.h"
#include "RecordStore.h"
#include "SubcommandParser.h"
#include "Terminal.h"
#include "UpdateCommand.h"
#include "UpdateReport.h"

#include <QEventLoop>
#include <QJsonArray>

#include <memory>

namespace {
const QString command = QStringLiteral("update");
} // namespace

const QString MultiUpdate::reportOption = QStringLiteral("report");

void MultiUpdate::addOptions(SubcommandParser& parser)
{
    PortChoice::addMatchOption(parser);
    parser.addOption({ reportOption,
        QStringLiteral("Append one row per module to FILE (.csv or .jsonl) as each one finishes. With --report, "
                       "--match or several --port the modules update in parallel and the exit code is 0 when "
                       "every one succeeded, 13 when at least one failed; with one module it is that module's "
                       "status code."),
        QStringLiteral("FILE") });
    RecordOptions::add(parser);
}

bool MultiUpdate::applies(const SubcommandParser& parser)
{
    // --report alone is enough, so a single module can take this path too; with no --port given,
    // PortChoice::ports() falls back to the parser's own port.
    return PortChoice::wantsSeveral(parser) || parser.isSet(reportOption);
}

int MultiUpdate::check(const SubcommandParser& parser, CliOutput& out)
{
    const QString problem = PortChoice::usageProblem(parser);
    if (!problem.isEmpty())
        return out.usageError(command, problem);
    // Only whether the ending is accepted matters here; the format itself is not used further. The
    // -1 below is no exit code but tells the caller to go on.
    UpdateReport::Format format;
    if (parser.isSet(reportOption) && !UpdateReport::formatFor(parser.value(reportOption), &format))
        return out.usageError(command, QStringLiteral("the report must end in .csv or .jsonl."));
    return -1;
}

int MultiUpdate::run(const SubcommandParser& parser, const RecordTarget& records, CliOutput& out)
{
    QString error;
    const QStringList ports = PortChoice::ports(parser, &error);
    if (!error.isEmpty())
        return out.usageError(command, error);
    const QString reportPath = parser.value(reportOption);
    if (ports.isEmpty())
        return parser.noPort(out);

    // The file once, for every module, before any of them is touched.
    auto check = std::make_shared<const FirmwareFileCheck>(parser.firmwareFile());
    const QString refusal = check->refusal();
    // Refusals up to the start of the run concern no single module, so their port field is null.
    if (!refusal.isEmpty())
        return out.result(command, check->code(), refusal, { { QStringLiteral("port"), QJsonValue() } });
    const QString imageRefusal = UpdateCommand::imageRefusal(parser, *check, out);
    if (!imageRefusal.isEmpty())
        return out.result(command, ExitCode::fileUnusable, imageRefusal, { { QStringLiteral("port"), QJsonValue() } });
    // A report that cannot be opened ends the command before any module is started. A record store
    // that cannot be opened further down only prints a message, and the run goes on without
    // recording.
    UpdateReport report;
    if (parser.isSet(reportOption) && !report.open(reportPath, &error))
        return out.result(command, ExitCode::reportNotWritten, error, { { QStringLiteral("port"), QJsonValue() } });

    // Ctrl+C lands between two events, so every finished module's row is whole.
    Interrupt interrupt;
    // JSON is tested first, so it wins even when standard output is a terminal.
    const ModuleBoard::Style style = out.isJson() ? ModuleBoard::Style::Json
        : Terminal::standardOutputIsTerminal()    ? ModuleBoard::Style::Terminal
                                                  : ModuleBoard::Style::Plain;
    ModuleBoard board(ports, style, check->fileBytes().size());
    ManyModuleRun run(ports, check, &report);
    RecordStore store(records);
    if (records.kind != RecordTarget::Kind::None) {
        if (store.open(&error))
            run.setRecording(&store, RecordOptions::recordTemplate(parser));
        else
            CliOutput::writeTo(stderr, QStringLiteral("tqnctl: %1\n").arg(error));
    }
    run.setForceImage(parser.isSet(UpdateCommand::forceImageOption));
    // The loop is also the context object of the connections below, so their lambdas run in its
    // thread. Being declared after board and run, it is destroyed before them, and the connections
    // that hold references to board end with it.
    QEventLoop loop;
    QObject::connect(
        &run, &ManyModuleRun::status, &loop, [&board](int module, const QString& text) { board.status(module, text); });
    QObject::connect(
        &run, &ManyModuleRun::progress, &loop, [&board](int module, int percent) { board.progress(module, percent); });
    QObject::connect(&run, &ManyModuleRun::moduleFinished, &loop,
        [&board](int module, const moduleRecord_s& record) { board.finished(module, record); });
    QObject::connect(&run, &ManyModuleRun::finished, &loop, &QEventLoop::quit);
    // The board is closed first so that the message lands below the bars and not among them.
    QObject::connect(&interrupt, &Interrupt::arrived, &loop, [&] {
        // Rows are written between events, so every finished module's row is whole.
        board.close();
        CliOutput::writeTo(
            stderr, QStringLiteral("tqnctl: interrupted; the modules still updating are left as they are.\n"));
        interrupt.endProcess();
    });
    // Started only once the connections are in place, so no signal of the run is missed.
    run.start();
    loop.exec();
    board.close();

    const int succeeded = run.succeeded();
    QJsonArray failures;
    QStringList failureLines;
    // Failures are gathered twice, as JSON objects for the failed field and as indented lines for
    // the message. With three modules and one failing with code 5, the text reads "2 of 3 modules
    // updated. Failed:" and then that port with its code and message.
    for (int module = 0; module < run.size(); ++module) {
        const moduleRecord_s& record = run.record(module);
        if (record.code == 0)
            continue;
        failures.append(QJsonObject { { QStringLiteral("port"), record.port }, { QStringLiteral("code"), record.code },
            { QStringLiteral("message"), record.message } });
        failureLines.append(QStringLiteral("  %1: code %2, %3").arg(record.port).arg(record.code).arg(record.message));
    }
    QString message = QStringLiteral("%1 of %2 modules updated.").arg(succeeded).arg(ports.size());
    if (!failureLines.isEmpty())
        message += QStringLiteral(" Failed:\n") + failureLines.join(QLatin1Char('\n'));
    // Record and report trouble is added to the message independently of module failures, so a run
    // in which each module succeeded can still carry these notes.
    if (run.recordFailed())
        message += QStringLiteral("\nSome records were not stored in the database: %1.").arg(store.lastError());
    if (run.reportFailed())
        message += QStringLiteral("\nThe report %1 could not be written completely.").arg(reportPath);
    // The run decides the exit code; it is not derived from the failures collected above.
    const int code = run.exitCode();
    const QJsonObject fields { { QStringLiteral("port"), QJsonValue() },
        { QStringLiteral("ports"), QJsonArray::fromStringList(ports) }, { QStringLiteral("succeeded"), succeeded },
        { QStringLiteral("failed"), failures } };
    return out.result(command, code, message, fields);
}
