#ifndef STATIONCOMMAND_H
#define STATIONCOMMAND_H

#include "CliOutput.h"

#include <QStringList>

class SubcommandParser;

// station: the production station on the command line. Each named slot waits for a
// module, handles it once (update, configuration, check, report row) and waits for it to
// be removed. Ctrl+C lets running jobs finish, then the summary; exit 0 when every unit
// passed, 13 otherwise.
class StationCommand {
public:
    // The parse step (arguments into parser, checked; -1 to run) and the run step.
    static int parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int run(const SubcommandParser& parser, CliOutput& out);
};

#endif // STATIONCOMMAND_H
