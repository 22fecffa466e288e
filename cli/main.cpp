#include "CommandLine.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqnctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQN_VERSION));
    return CommandLine::run(QCoreApplication::arguments());
}
