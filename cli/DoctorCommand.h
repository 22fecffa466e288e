#ifndef DOCTORCOMMAND_H
#define DOCTORCOMMAND_H

#include "CliOutput.h"

#include <QStringList>

// doctor: what keeps the listed ports (or the one given) from working, and the fix for each.
class DoctorCommand {
public:
    static int run(const QStringList& arguments, CliOutput& out);
};

#endif // DOCTORCOMMAND_H
