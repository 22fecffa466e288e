// The configurator's window attached to an emulated module, for trying the tool
// without a TQN Pro at hand. With --screenshots DIR it takes the README's pictures.

#include "DemoSession.h"
#include "MainWindow.h"
#include "Interrupt.h"
#include "ScreenshotTour.h"

#include "SecretMemory.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    // The application object comes first: without a display it ends the process,
    // which must happen before any temporary file exists. It reads no settings.
    // Before any key is read: a crash must not leave the keys in a core file.
    SecretMemory::keepOutOfCoreDumps();
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The TQN Pro Configurator on an emulated module."));
    parser.addHelpOption();
    const QCommandLineOption screenshots(QStringLiteral("screenshots"),
        QStringLiteral("Read, update the firmware, save a picture of each tab into <dir>, quit."),
        QStringLiteral("dir"));
    parser.addOption(screenshots);
    const QCommandLineOption foreignPort(QStringLiteral("foreign-port"),
        QStringLiteral("Also list a port on which a device that is no TQN Pro answers nothing."));
    parser.addOption(foreignPort);
    parser.process(application);

    DemoSession session;
    QString error;
    if (!session.start(&error, parser.isSet(foreignPort))) {
        std::fprintf(stderr, "tqn-demo: %s\n", qPrintable(error));
        return 1;
    }
    // Ctrl+C in the terminal still removes the temporary files.
    Interrupt interrupt(Interrupt::quitEventLoop());

    mainWindow = new MainWindow([&session] { return session.portNames(); });
    mainWindow->show();
    std::unique_ptr<ScreenshotTour> tour;
    if (parser.isSet(screenshots)) {
        const QString outputDirectory = QDir(session.startDirectory()).absoluteFilePath(parser.value(screenshots));
        tour = std::make_unique<ScreenshotTour>(mainWindow, session.firmwarePath(), outputDirectory);
        tour->start();
    }
    const int exitCode = application.exec();
    tour.reset();
    // Waits for a running update, so the emulated module outlives every exchange.
    delete mainWindow;
    mainWindow = nullptr;
    return exitCode;
}
