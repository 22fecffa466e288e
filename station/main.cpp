/*
 * Turns the command line into a running station window. Options are parsed under a short-lived
 * console application object, so a bad command line ends the process before the graphical one
 * exists. The window then gets its files, ports and record target before it is shown. Core dump
 * protection is tried first, but its failure is acted on only after parsing, so --help and
 * --version work without it.
 */
#include "Interrupt.h"
#include "RecordTarget.h"
#include "SecretMemory.h"
#include "StartRefusal.h"
#include "StationWindow.h"
#include "Translation.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
struct StartOptions {
    QString firmwareFile;
    QString profileFile;
    QString reportFile;
    // In command-line order: --port a --port b gives a, then b.
    QStringList ports;
    // Keeps its default-constructed state with --no-db, as parse is then not called.
    RecordTarget records;
    QString stationName;
    bool start = false;
};

// Takes the base class so that it serves both the console object used for parsing and the later
// QApplication.
void describe(QCoreApplication& application)
{
    application.setApplicationName(QStringLiteral("tqn-station"));
    application.setApplicationVersion(QStringLiteral(TQN_VERSION));
}

// --help and --version print and exit before any window exists, so that they work without a
// display (the man page is made from them at build time).
StartOptions parseCommandLine(int argc, char* argv[])
{
    // Destroyed on return, which it must be before main makes its QApplication: Qt allows one
    // application object at a time. argc is this function's own copy, so main's count stays as it
    // was.
    QCoreApplication application(argc, argv);
    describe(application);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The TQN Pro production station in a window: each module plugged into a ticked slot is\n"
                       "identified, updated, configured from a profile, checked and recorded, once per plug.\n"
                       "The options fill in the window; Start is pressed in it, or with --start at once."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption firmware(
        QStringLiteral("firmware"), QStringLiteral("The firmware file (.enc)."), QStringLiteral("file"));
    const QCommandLineOption profile(
        QStringLiteral("profile"), QStringLiteral("The configuration profile (.json)."), QStringLiteral("file"));
    const QCommandLineOption report(QStringLiteral("report"),
        QStringLiteral("The report file (.csv or .jsonl), appended to."), QStringLiteral("file"));
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("A slot, listed first and ticked, also while no module is plugged (any number of times)."),
        QStringLiteral("path"));
    const QCommandLineOption start(QStringLiteral("start"), QStringLiteral("Press Start once the window is shown."));
    const QCommandLineOption db(QStringLiteral("db"),
        QStringLiteral("The unit records: an SQLite file, or postgresql://user@host/dbname (the password from "
                       "~/.pgpass or PGPASSFILE). Default: %1.")
            .arg(RecordTarget::defaultFile()),
        QStringLiteral("file|url"));
    const QCommandLineOption noDb(QStringLiteral("no-db"),
        QStringLiteral("Record nothing in a database. Stop and Start leave a unit that stayed plugged alone, but a\n"
                       "new tqn-station handles it again, and the day's counts begin at its first Start."));
    const QCommandLineOption stationName(QStringLiteral("station-name"),
        QStringLiteral("The station's name in the records (default: the host name)."), QStringLiteral("name"));
    parser.addOptions({ firmware, profile, report, port, start, db, noDb, stationName });
    // Also exits on an unknown option or a missing value, so what follows sees only a well-formed
    // command line.
    parser.process(application);
    // Filled by position: the order must match the fields of StartOptions, and swapping two of the
    // file names would still compile.
    StartOptions options { parser.value(firmware), parser.value(profile), parser.value(report), parser.values(port),
        RecordTarget(), parser.value(stationName), parser.isSet(start) };
    QString error;
    // Only the error text decides below; the result of parse is not looked at. With --db x --no-db
    // the target is never parsed.
    if (parser.isSet(db) && parser.isSet(noDb))
        error = QStringLiteral("give either --db or --no-db, not both.");
    else if (!parser.isSet(noDb))
        RecordTarget::parse(parser.value(db), &options.records, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "tqn-station: %s\n", qPrintable(error));
        std::exit(64);
    }
    return options;
}
} // namespace

int main(int argc, char* argv[])
{
    // Before any key is read: a crash must not leave the keys in a core file.
    const bool keysProtected = SecretMemory::keepOutOfCoreDumps();
    const StartOptions options = parseCommandLine(argc, argv);
    QApplication application(argc, argv);
    // The window speaks the system's language where it has a translation; --help stays English.
    Translation::install(QLocale::system());
    // Leaves before the window is built, with the refusal's result as the exit code.
    if (!keysProtected)
        return StartRefusal::keysUnprotectedFor(QStringLiteral("tqn-station"));
    describe(application);
    auto window = std::make_unique<StationWindow>();
    window->setFiles(options.firmwareFile, options.profileFile, options.reportFile);
    window->addNamedPorts(options.ports);
    window->setRecords(options.records, options.stationName);
    // SIGINT and SIGTERM close the window as its close button does: the running units
    // finish and their rows are written first. A second signal ends the process at once.
    Interrupt interrupt([&window] { window->close(); });
    window->show();
    // Runs from the event loop, so only once exec has begun and all settings are in. With the
    // window as context, the call is dropped if the window is gone.
    if (options.start)
        QTimer::singleShot(0, window.get(), &StationWindow::start);
    const int exitCode = application.exec();
    // Destroys the window while the application object still exists, which widgets must not
    // outlive.
    window.reset();
    return exitCode;
}
