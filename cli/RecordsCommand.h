#ifndef RECORDSCOMMAND_H
#define RECORDSCOMMAND_H

#include "CliOutput.h"

#include <QStringList>

class SubcommandParser;

// The unit database from the command line: history, yield, and db init/status.
class RecordsCommand {
public:
    // Each command's parse step (arguments into parser, checked; -1 to run) and its run step.
    static int parseHistory(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int history(const SubcommandParser& parser, CliOutput& out);
    static int parseYield(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int yield(const SubcommandParser& parser, CliOutput& out);
    static int parseDb(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int db(const SubcommandParser& parser, CliOutput& out);
};

#endif // RECORDSCOMMAND_H
