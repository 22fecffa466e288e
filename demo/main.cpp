// The configurator's window attached to an emulated module, for trying the tool
// without a TQN Pro at hand. With --screenshots DIR it takes the README's pictures.

#include "DemoSession.h"
#include "Interrupt.h"
#include "MainWindow.h"
#include "ScreenshotTour.h"

#include "SecretMemory.h"
#include "Translation.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
struct Options {
    QCommandLineOption screenshots { QStringLiteral("screenshots"),
        QStringLiteral("Read, update the firmware, save a picture of each tab into <dir>, quit."),
        QStringLiteral("dir") };
    QCommandLineOption foreignPort { QStringLiteral("foreign-port"),
        QStringLiteral("Also list a port on which a device that is no TQN Pro answers nothing.") };
};

void describe(QCommandLineParser& parser, const Options& options)
{
    parser.setApplicationDescription(QStringLiteral("The TQN Pro Configurator on an emulated module."));
    parser.addHelpOption();
    parser.addOption(options.screenshots);
    parser.addOption(options.foreignPort);
}

bool asksForHelp(int argc, char* argv[])
{
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0
            || std::strcmp(argv[k], "--help-all") == 0)
            return true;
    }
    return false;
}

// Pull, plug in again and swap the emulated module, so that what the window does when its
// module goes away or is replaced can be tried by hand.
void addDemoMenu(MainWindow* window, DemoSession& session)
{
    QMenu* menu = window->menuBar()->addMenu(QCoreApplication::translate("DemoMenu", "&Demo"));
    QAction* unplug = menu->addAction(QCoreApplication::translate("DemoMenu", "&Unplug the Module"));
    QAction* plug = menu->addAction(QCoreApplication::translate("DemoMenu", "&Plug the Module In"));
    QAction* swap = menu->addAction(QCoreApplication::translate("DemoMenu", "&Swap for Another Module"));
    const auto showPlugged = [=, &session] {
        unplug->setEnabled(session.isPlugged());
        plug->setEnabled(!session.isPlugged());
        swap->setEnabled(session.isPlugged());
    };
    const auto report = [window](bool done, const QString& error) {
        if (!done)
            QMessageBox::warning(window, QCoreApplication::translate("DemoMenu", "Demo"), Translation::shown(error));
    };
    QObject::connect(unplug, &QAction::triggered, window, [=, &session] {
        session.unplug();
        showPlugged();
    });
    QObject::connect(plug, &QAction::triggered, window, [=, &session] {
        QString error;
        report(session.plug(&error), error);
        showPlugged();
    });
    QObject::connect(swap, &QAction::triggered, window, [=, &session] {
        QString error;
        report(session.swap(&error), error);
        showPlugged();
    });
    showPlugged();
}
} // namespace

int main(int argc, char* argv[])
{
    // Before any key is read: a crash must not leave the keys in a core file.
    SecretMemory::keepOutOfCoreDumps();
    const Options options;
    if (asksForHelp(argc, argv)) {
        // Answered without a display: only a window needs one.
        QCoreApplication core(argc, argv);
        QCommandLineParser parser;
        describe(parser, options);
        parser.process(core);
        return 0;
    }
    // The application object comes first: without a display it ends the process,
    // which must happen before any temporary file exists. It reads no settings.
    QApplication application(argc, argv);
    Translation::install(QLocale::system());
    QCommandLineParser parser;
    describe(parser, options);
    parser.process(application);

    DemoSession session;
    QString error;
    if (!session.start(&error, parser.isSet(options.foreignPort))) {
        std::fprintf(stderr, "tqn-demo: %s\n", qPrintable(error));
        return 1;
    }
    // Ctrl+C in the terminal still removes the temporary files.
    Interrupt interrupt(Interrupt::quitEventLoop());

    mainWindow = new MainWindow([&session] { return session.portNames(); });
    // The emulated module's backups go with the session's folder.
    mainWindow->setBackupFolder(QFileInfo(session.firmwarePath()).dir().filePath(QStringLiteral("backups")));
    addDemoMenu(mainWindow, session);
    // As the product's window starts: the pictures at a scale of 2 show what its users see.
    mainWindow->fitIntoScreen();
    mainWindow->show();
    std::unique_ptr<ScreenshotTour> tour;
    if (parser.isSet(options.screenshots)) {
        const QString outputDirectory
            = QDir(session.startDirectory()).absoluteFilePath(parser.value(options.screenshots));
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
