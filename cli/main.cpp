#include "CommandLine.h"

#include "ExitCode.h"
#include "SecretMemory.h"
#include "Terminal.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    Terminal::surviveClosedReader();
    // Before any key is read: a crash must not leave the keys in a core file.
    if (!SecretMemory::keepOutOfCoreDumps()) {
        std::fprintf(stderr, "%s\n", qPrintable(SecretMemory::refusedMessage(QStringLiteral("tqnctl"))));
        return ExitCode::keysUnprotected;
    }
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqnctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQN_VERSION));
    return CommandLine::run(QCoreApplication::arguments());
}
