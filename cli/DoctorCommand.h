#ifndef DOCTORCOMMAND_H
#define DOCTORCOMMAND_H

#include "CliOutput.h"

#include <QStringList>

class SubcommandParser;

// doctor: what keeps the listed ports (or the one given) from working, and the fix for each.
class DoctorCommand {
public:
    // The parse step (arguments into parser, checked; -1 to run) and the run step.
    static int parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int run(const SubcommandParser& parser, CliOutput& out);
};

#endif // DOCTORCOMMAND_H
