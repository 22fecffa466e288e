#ifndef UPDATECOMMAND_H
#define UPDATECOMMAND_H

#include "CliOutput.h"

#include <QStringList>

// update: the window's Load sequence. Exits with the update's status code.
class UpdateCommand {
public:
    static int run(const QStringList& arguments, CliOutput& out);

private:
    static void jumpToBootloader(const QString& port, CliOutput& out);
    static int runUpdater(const QString& port, const QString& file, CliOutput& out);
};

#endif // UPDATECOMMAND_H
