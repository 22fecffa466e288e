#include "Interrupt.h"
#include "MainWindow.h"

#include "SecretMemory.h"
#include "StartRefusal.h"
#include "Translation.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {
const char helpText[] = "Usage: tqn-configurator [Qt options]\n"
                        "Opens the TQN Pro Configurator window, which reads and changes the configuration\n"
                        "of a TQN Pro radio module and updates its firmware. Firmware keys are set with\n"
                        "tqnctl keys set.\n"
                        "\n"
                        "Options:\n"
                        "  -h, --help     Displays this help.\n"
                        "  -v, --version  Displays version information.\n"
                        "Qt's own options (such as -platform) are passed on to Qt.\n";
constexpr int outputNotWritten = 74;

// --help and --version are answered before Qt starts, so that they work without a display.
bool answersInformationOption(int argc, char* argv[])
{
    for (int k = 1; k < argc; ++k) {
        const char* argument = argv[k];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(helpText, stdout);
            return true;
        }
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
            std::fputs("tqn-configurator " TQN_VERSION "\n", stdout);
            return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char* argv[])
{
    if (answersInformationOption(argc, argv))
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : outputNotWritten;
    // Before any key is read: a crash must not leave the keys in a core file.
    const bool keysProtected = SecretMemory::keepOutOfCoreDumps();
    QApplication application(argc, argv);
    // The window speaks the system's language where it has a translation, else English.
    Translation::install(QLocale::system());
    if (!keysProtected)
        return StartRefusal::keysUnprotectedFor(QStringLiteral("tqn-configurator"));
    // SIGTERM and SIGINT end the event loop, so that the window and its threads are taken
    // down in order; a running update is waited for, a second signal ends at once.
    Interrupt interrupt(Interrupt::quitEventLoop());
    mainWindow = new MainWindow();
    mainWindow->fitIntoScreen();
    mainWindow->show();
    const int exitCode = application.exec();
    // Deleted here, while the application object still exists, so that no update or
    // configuration thread outlives the objects it reports to.
    delete mainWindow;
    mainWindow = nullptr;
    return exitCode;
}
