#include "MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    mainWindow = new MainWindow();
    mainWindow->show();
    const int exitCode = application.exec();
    // Deleted here, while the application object still exists, so that no update or
    // configuration thread outlives the objects it reports to.
    delete mainWindow;
    mainWindow = nullptr;
    return exitCode;
}
