#ifndef INSPECTCOMMAND_H
#define INSPECTCOMMAND_H

#include "CliOutput.h"
#include "FirmwareFileCheck.h"

#include <QJsonObject>
#include <QStringList>

class SubcommandParser;

// inspect: what an update would make of a firmware file, without a module.
class InspectCommand {
public:
    // The parse step (arguments into parser, checked; -1 to run) and the run step.
    static int parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int run(const SubcommandParser& parser, CliOutput& out);

private:
    struct Findings {
        QStringList lines;
        QJsonObject fields;
    };
    static void reportFile(const QString& file, const FirmwareFileCheck::fileFindings_s& facts, Findings& findings);
    static void reportVariants(const FirmwareFileCheck& check, Findings& findings);
    static QJsonObject reportVariant(const FirmwareFileCheck::variantFindings_s& row, bool fileUsable, QString* line);
};

#endif // INSPECTCOMMAND_H
