#ifndef RECORDSCOMMAND_H
#define RECORDSCOMMAND_H

#include "CliOutput.h"

#include <QStringList>

// The unit database from the command line: history, yield, and db init/status.
class RecordsCommand {
public:
    static int history(const QStringList& arguments, CliOutput& out);
    static int yield(const QStringList& arguments, CliOutput& out);
    static int db(const QStringList& arguments, CliOutput& out);
};

#endif // RECORDSCOMMAND_H
