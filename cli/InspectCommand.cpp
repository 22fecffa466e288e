#include "InspectCommand.h"

#include "ExitCode.h"
#include "FirmwareImageDecoder.h"
#include "FirmwareKeyStore.h"
#include "KnownVariants.h"
#include "SubcommandParser.h"
#include "TALU_Updater_Worker.h"

#include <QFileInfo>

namespace {
const QString command = QStringLiteral("inspect");
constexpr qint64 wordBytes = 4;
} // namespace

int InspectCommand::run(const QStringList& arguments, CliOutput& out)
{
    SubcommandParser parser(command,
        QStringLiteral("Checks a firmware file as an update would, without a module: which variant its name "
                       "allows, its size and, for an allowed variant whose key is configured, the CRC-32 the "
                       "update would send. No key is shown.\n\nExit codes: 0 an update would accept the file "
                       "for at least one variant, 3 it would refuse the file (missing, wrong suffix, unreadable, "
                       "empty or not a multiple of 4 bytes), 7 the name rules out every variant, 64 usage error."));
    parser.addPositional(QStringLiteral("FILE"), QStringLiteral("The firmware file."));
    const int parsed = parser.parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    if (parser.positionals().size() != 1)
        return out.usageError(command, QStringLiteral("give exactly one firmware file."));

    const QString file = parser.positionals().constFirst();
    TALU_Updater_Worker worker(QString(), file);
    Findings findings;
    checkFile(file, worker, findings);
    checkVariants(worker, findings.problems.isEmpty(), findings);

    if (!findings.problems.isEmpty())
        return out.result(
            command, ExitCode::fileUnusable, findings.problems.join(QLatin1Char(' ')), findings.fields, findings.lines);
    if (findings.variantsAllowed == 0)
        return out.result(command, ExitCode::fileForNoVariant, QStringLiteral("The file name rules out every variant."),
            findings.fields, findings.lines);
    return out.result(command, ExitCode::success, QString(), findings.fields, findings.lines);
}

void InspectCommand::checkFile(const QString& file, TALU_Updater_Worker& worker, Findings& findings)
{
    const QFileInfo info(file);
    findings.fields.insert(QStringLiteral("file"), file);
    findings.lines.append(QStringLiteral("File: ") + file);
    findings.fields.insert(QStringLiteral("exists"), info.exists());
    if (!info.exists()) {
        findings.problems.append(QStringLiteral("The file does not exist."));
        return;
    }
    const bool suffixAccepted = TALU_Updater_Worker::hasFirmwareSuffix(info);
    findings.fields.insert(QStringLiteral("suffixAccepted"), suffixAccepted);
    if (!suffixAccepted)
        findings.problems.append(QStringLiteral("The suffix is not \"enc\"."));

    const qint64 size = info.size();
    const bool wholeWords = size % wordBytes == 0;
    findings.fields.insert(QStringLiteral("size"), size);
    findings.fields.insert(QStringLiteral("sizeMultipleOf4"), wholeWords);
    findings.lines.append(QStringLiteral("Size: %1 bytes, %2a multiple of 4").arg(size).arg(wholeWords ? "" : "not "));
    if (!wholeWords)
        findings.problems.append(QStringLiteral("The size is not a multiple of 4."));

    const bool readable = !worker.copyFileBytes(file);
    findings.fields.insert(QStringLiteral("readable"), readable);
    if (!readable)
        findings.problems.append(QStringLiteral("The file cannot be read or is empty."));
}

void InspectCommand::checkVariants(const TALU_Updater_Worker& worker, bool fileUsable, Findings& findings)
{
    QJsonArray variants;
    for (int index = 0; index < KnownVariants::count; ++index) {
        QString line;
        const QJsonObject variant = checkVariant(worker, index, fileUsable, &line);
        if (variant.value(QStringLiteral("allowed")).toBool())
            ++findings.variantsAllowed;
        variants.append(variant);
        findings.lines.append(line);
    }
    findings.fields.insert(QStringLiteral("variants"), variants);
}

QJsonObject InspectCommand::checkVariant(const TALU_Updater_Worker& worker, int index, bool fileUsable, QString* line)
{
    const HardwareVariant& variant = worker.hardwareVariants[index];
    const bool allowed = worker.fileNameFitsVariant(index);
    const bool keyConfigured = FirmwareKeyStore::isWellFormedKey(variant.key);
    QJsonObject result { { QStringLiteral("name"), variant.name }, { QStringLiteral("allowed"), allowed },
        { QStringLiteral("keyConfigured"), keyConfigured } };
    if (!allowed) {
        *line = QStringLiteral("%1: refused, the file name contains \"%2\"")
                    .arg(variant.name, namesRulingOut(worker, index).join(QStringLiteral("\", \"")));
        return result;
    }
    if (!keyConfigured) {
        *line = QStringLiteral("%1: allowed; no CRC, the variant's key is not configured").arg(variant.name);
        return result;
    }
    if (!fileUsable) {
        *line = QStringLiteral("%1: allowed").arg(variant.name);
        return result;
    }
    const decodedImage_s decoded
        = decode_firmware_image(worker.fileBytes, variant.key, variant.crcPolynomial, variant.crcInitialValue);
    const QString crc = QString::asprintf("0x%08X", unsigned(decoded.crc));
    result.insert(QStringLiteral("crc"), crc);
    *line = QStringLiteral("%1: allowed, CRC-32 %2").arg(variant.name, crc);
    return result;
}

QStringList InspectCommand::namesRulingOut(const TALU_Updater_Worker& worker, int index)
{
    const QString baseName = TALU_Updater_Worker::baseName(worker.fileName);
    QStringList names;
    for (int row = 0; row < KnownVariants::count; ++row) {
        const QString& name = worker.hardwareVariants[row].name;
        if (row != index && baseName.contains(name, Qt::CaseSensitive))
            names.append(name);
    }
    return names;
}
