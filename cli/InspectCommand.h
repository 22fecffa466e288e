#ifndef INSPECTCOMMAND_H
#define INSPECTCOMMAND_H

#include "CliOutput.h"

#include <QJsonArray>
#include <QStringList>

class TALU_Updater_Worker;
struct HardwareVariant;

// inspect: what an update would make of a firmware file, without a module.
class InspectCommand {
public:
    static int run(const QStringList& arguments, CliOutput& out);

private:
    struct Findings {
        QStringList problems; // why the update would refuse the file (code 3)
        QStringList lines;
        QJsonObject fields;
        int variantsAllowed = 0;
    };
    static void checkFile(const QString& file, TALU_Updater_Worker& worker, Findings& findings);
    static void checkVariants(const TALU_Updater_Worker& worker, bool fileUsable, Findings& findings);
    static QJsonObject checkVariant(const TALU_Updater_Worker& worker, int index, bool fileUsable, QString* line);
    // The names of the variants other than row index that the file name contains.
    static QStringList namesRulingOut(const TALU_Updater_Worker& worker, int index);
};

#endif // INSPECTCOMMAND_H
