#ifndef INSPECTCOMMAND_H
#define INSPECTCOMMAND_H

#include "CliOutput.h"
#include "FirmwareImageCheck.h"
#include "FirmwarePreflight.h"

#include <QJsonObject>
#include <QStringList>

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
        FirmwareImageCheck::fileCheck_s images; // each allowed variant with a key
    };
    static void reportFile(const QString& file, const FirmwarePreflight::fileFindings_s& facts, Findings& findings);
    static void reportVariants(const QString& file, const FirmwarePreflight::findings_s& preflight, Findings& findings);
    static QJsonObject reportVariant(const FirmwarePreflight::variantFindings_s& row, const QByteArray& fileBytes,
        QString* line, FirmwareImageCheck::fileCheck_s* images);
};

#endif // INSPECTCOMMAND_H
