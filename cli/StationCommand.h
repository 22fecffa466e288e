#ifndef STATIONCOMMAND_H
#define STATIONCOMMAND_H

#include "CliOutput.h"

#include <QStringList>

// station: the production station on the command line. Each named slot waits for a
// module, handles it once (update, configuration, check, report row) and waits for it to
// be removed. Ctrl+C lets running jobs finish, then the summary; exit 0 when every unit
// passed, 13 otherwise.
class StationCommand {
public:
    static int run(const QStringList& arguments, CliOutput& out);
};

#endif // STATIONCOMMAND_H
