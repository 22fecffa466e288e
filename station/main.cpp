#include "QuitOnSignal.h"
#include "StationWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <memory>

namespace {
struct StartOptions {
    QString firmwareFile;
    QString profileFile;
    QString reportFile;
    QStringList ports;
};

void describe(QCoreApplication& application)
{
    application.setApplicationName(QStringLiteral("tqn-station"));
    application.setApplicationVersion(QStringLiteral(TQN_VERSION));
}

// --help and --version print and exit before any window exists, so that they work without a
// display (the man page is made from them at build time).
StartOptions parseCommandLine(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    describe(application);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The TQN Pro production station in a window: each module plugged into a ticked slot is\n"
                       "identified, updated, configured from a profile, checked and recorded, once per plug.\n"
                       "The options fill in the window; Start is pressed in it."));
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
    parser.addOptions({ firmware, profile, report, port });
    parser.process(application);
    return { parser.value(firmware), parser.value(profile), parser.value(report), parser.values(port) };
}
} // namespace

int main(int argc, char* argv[])
{
    const StartOptions options = parseCommandLine(argc, argv);
    QApplication application(argc, argv);
    describe(application);
    auto window = std::make_unique<StationWindow>();
    window->setFiles(options.firmwareFile, options.profileFile, options.reportFile);
    window->addNamedPorts(options.ports);
    // SIGINT and SIGTERM close the window as its close button does: the running units
    // finish and their rows are written first. A second signal ends the process at once.
    QuitOnSignal quitOnSignal([&window] { window->close(); });
    window->show();
    const int exitCode = application.exec();
    window.reset();
    return exitCode;
}
