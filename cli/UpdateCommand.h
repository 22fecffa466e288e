#ifndef UPDATECOMMAND_H
#define UPDATECOMMAND_H

#include "CliOutput.h"

#include <QStringList>

// update: the window's Load sequence. Exits with the update's status code.
class SubcommandParser;

class UpdateCommand {
public:
    static const QString forceImageOption;

    static int run(const QStringList& arguments, CliOutput& out);
    // Before any module is touched: why the file is refused because it decodes to no firmware
    // image, or empty when it may be sent. With --force-image it is sent, and the refusal is
    // said as a status line.
    static QString imageRefusal(const SubcommandParser& parser, const QString& file, CliOutput& out);

private:
    // Asks the firmware for its version; only when it answers is the jump sent and the pause kept.
    static bool jumpIfModuleAnswers(const QString& port, CliOutput& out);
    static int runUpdater(
        const QString& port, const QString& file, bool probeBootloaderFirst, bool forceImage, CliOutput& out);
};

#endif // UPDATECOMMAND_H
