#ifndef PORTSCOMMAND_H
#define PORTSCOMMAND_H

#include "CliOutput.h"

#include <QStringList>

class SubcommandParser;

// ports: the serial ports as the window lists them, marking its preselection.
class PortsCommand {
public:
    // The parse step (arguments into parser, checked; -1 to run) and the run step.
    static int parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int run(const SubcommandParser& parser, CliOutput& out);
};

#endif // PORTSCOMMAND_H
