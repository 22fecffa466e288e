#include "MainWindow.h"
#include "QuitOnSignal.h"

#include "SecretMemory.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Before any key is read: a crash must not leave the keys in a core file.
    SecretMemory::keepOutOfCoreDumps();
    QApplication application(argc, argv);
    // SIGTERM and SIGINT end the event loop, so that the window and its threads are taken
    // down in order; a running update is waited for, a second signal ends at once.
    QuitOnSignal quitOnSignal;
    mainWindow = new MainWindow();
    mainWindow->show();
    const int exitCode = application.exec();
    // Deleted here, while the application object still exists, so that no update or
    // configuration thread outlives the objects it reports to.
    delete mainWindow;
    mainWindow = nullptr;
    return exitCode;
}
