#include "CommandLine.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char* argv[])
{
    // A reader that goes away (tqnctl update | head) must not kill an update halfway
    // through the transfer; the output is simply lost.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqnctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQN_VERSION));
    return CommandLine::run(QCoreApplication::arguments());
}
