#ifndef MULTIUPDATE_H
#define MULTIUPDATE_H

#include "CliOutput.h"
#include "RecordTarget.h"

#include <QStringList>

class SubcommandParser;

// update on a production line: several modules at once, each on its own updater thread
// with its own configurator for the jump, sharing the file read and decrypted once.
// Exits 0 when every module succeeded, 13 when at least one failed; with one module, that
// module's status code, as a single-port update does.
class MultiUpdate {
public:
    static const QString reportOption;

    // Adds --match, --report and the record options to the update command's parser.
    static void addOptions(SubcommandParser& parser);
    // Several ports, --match or --report: the run is a production run.
    static bool applies(const SubcommandParser& parser);
    // The usage errors of the options alone: -1 when the run may start.
    static int check(const SubcommandParser& parser, CliOutput& out);
    static int run(const SubcommandParser& parser, const RecordTarget& records, CliOutput& out);
};

#endif // MULTIUPDATE_H
