#ifndef PORTSCOMMAND_H
#define PORTSCOMMAND_H

#include "CliOutput.h"

#include <QStringList>

// ports: the serial ports as the window lists them, marking its preselection.
class PortsCommand {
public:
    static int run(const QStringList& arguments, CliOutput& out);
};

#endif // PORTSCOMMAND_H
