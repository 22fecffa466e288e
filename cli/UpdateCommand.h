#ifndef UPDATECOMMAND_H
#define UPDATECOMMAND_H

#include "CliOutput.h"
#include "SingleModuleUpdate.h"

#include <QStringList>

// update: the window's Load sequence. Exits with the update's status code.
class FirmwareFileCheck;
class SubcommandParser;

class UpdateCommand {
public:
    static const QString forceImageOption;

    // The parse step (arguments into parser, checked; -1 to run) and the run step.
    static int parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int run(const SubcommandParser& parser, CliOutput& out);
    // Before any module is touched: why the file is refused because it decodes to no firmware
    // image, or empty when it may be sent. With --force-image it is sent, and the refusal is
    // said as a status line.
    static QString imageRefusal(const SubcommandParser& parser, const FirmwareFileCheck& check, CliOutput& out);

private:
    // The result of a single-port update, in its words.
    static int finish(const QString& port, const SingleModuleUpdate::outcome_s& outcome, CliOutput& out);
};

#endif // UPDATECOMMAND_H
