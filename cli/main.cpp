#include "CommandLine.h"

#include "SecretMemory.h"
#include "Terminal.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    Terminal::surviveClosedReader();
    // Before any key is read: a crash must not leave the keys in a core file.
    SecretMemory::keepOutOfCoreDumps();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqnctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQN_VERSION));
    return CommandLine::run(QCoreApplication::arguments());
}
