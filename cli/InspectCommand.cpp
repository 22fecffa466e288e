#include "InspectCommand.h"

#include "ExitCode.h"
#include "FileProblems.h"
#include "FirmwareImageDecoder.h"
#include "SharedFirmwareFile.h"
#include "SubcommandParser.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {
const QString command = QStringLiteral("inspect");
} // namespace

int InspectCommand::run(const QStringList& arguments, CliOutput& out)
{
    SubcommandParser parser(command,
        QStringLiteral("Checks a firmware file as an update would, without a module: which variant its name "
                       "allows, its size and, for an allowed variant whose key is configured, the CRC-32 the "
                       "update would send. No key is shown.\n\nExit codes: 0 an update would accept the file "
                       "for at least one variant, 3 it would refuse the file (missing, wrong suffix, unreadable, "
                       "empty or not a multiple of 4 bytes, or it decodes under no allowed variant's key to a "
                       "firmware image), 7 the name rules out every variant, 64 usage error.\n\nFor each allowed "
                       "variant with a key, the image's first two words are shown: a plausible image starts with a "
                       "4-byte aligned stack pointer above 0x10000000 and at most 0x40000000, and an odd reset "
                       "handler inside the image at the variant's flash address."));
    const int parsed = parser.parseWithFirmwareFile(arguments, out);
    if (parsed >= 0)
        return parsed;

    const QString file = parser.firmwareFile();
    const FirmwarePreflight::findings_s preflight = FirmwarePreflight::examine(file);
    Findings findings;
    reportFile(file, preflight.file, findings);
    reportVariants(file, preflight, findings);

    if (!findings.problems.isEmpty())
        return out.result(
            command, ExitCode::fileUnusable, findings.problems.join(QLatin1Char(' ')), findings.fields, findings.lines);
    if (findings.variantsAllowed == 0)
        return out.result(command, ExitCode::fileForNoVariant, FileProblems::nameRulesOutEveryVariant(),
            findings.fields, findings.lines);
    if (findings.images.refused())
        return out.result(command, ExitCode::fileUnusable, findings.images.message(), findings.fields, findings.lines);
    return out.result(command, ExitCode::success, QString(), findings.fields, findings.lines);
}

void InspectCommand::reportFile(const QString& file, const FirmwarePreflight::fileFindings_s& facts, Findings& findings)
{
    findings.fields.insert(QStringLiteral("file"), file);
    findings.lines.append(QStringLiteral("File: ") + file);
    findings.fields.insert(QStringLiteral("exists"), facts.exists);
    findings.problems = FileProblems::of(facts);
    if (!facts.exists)
        return;
    findings.fields.insert(QStringLiteral("suffixAccepted"), facts.suffixAccepted);
    findings.fields.insert(QStringLiteral("size"), facts.size);
    findings.fields.insert(QStringLiteral("sizeMultipleOf4"), facts.wholeWords);
    findings.lines.append(
        QStringLiteral("Size: %1 bytes, %2a multiple of 4").arg(facts.size).arg(facts.wholeWords ? "" : "not "));
    findings.fields.insert(
        QStringLiteral("readable"), facts.regularFile && facts.withinLimit && facts.opens && facts.notEmpty);
}

void InspectCommand::reportVariants(
    const QString& file, const FirmwarePreflight::findings_s& preflight, Findings& findings)
{
    // The bytes only for a CRC: read as the update reads them, and only when it would.
    // A read that fails after all leaves the bytes empty, and no CRC is given.
    QByteArray fileBytes;
    if (preflight.file.usable())
        SharedFirmwareFile::readRegularFile(file, &fileBytes);
    QJsonArray variants;
    for (const FirmwarePreflight::variantFindings_s& row : preflight.variants) {
        QString line;
        variants.append(reportVariant(row, fileBytes, &line, &findings.images));
        if (row.allowed)
            ++findings.variantsAllowed;
        findings.lines.append(line);
    }
    findings.fields.insert(QStringLiteral("variants"), variants);
    findings.images.fileName = QFileInfo(file).fileName();
}

QJsonObject InspectCommand::reportVariant(const FirmwarePreflight::variantFindings_s& row, const QByteArray& fileBytes,
    QString* line, FirmwareImageCheck::fileCheck_s* images)
{
    const HardwareVariant& variant = row.variant;
    QJsonObject result { { QStringLiteral("name"), variant.name }, { QStringLiteral("allowed"), row.allowed },
        { QStringLiteral("keyConfigured"), row.keyConfigured } };
    if (!row.allowed) {
        *line = QStringLiteral("%1: refused, the file name contains \"%2\"")
                    .arg(variant.name, row.namesRulingOut.join(QStringLiteral("\", \"")));
        return result;
    }
    if (fileBytes.isEmpty()) {
        // The name allows the variant, but the file itself is refused: nothing here may read as allowed.
        *line = QStringLiteral("%1: the name fits; the file is refused").arg(variant.name);
        return result;
    }
    if (!row.keyConfigured) {
        *line = row.keyMalformed
            ? QStringLiteral("%1: allowed; no CRC, the stored key is malformed").arg(variant.name)
            : QStringLiteral("%1: allowed; no CRC, the variant's key is not configured").arg(variant.name);
        return result;
    }
    const decodedImage_s decoded
        = decode_firmware_image(fileBytes, variant.key, variant.crcPolynomial, variant.crcInitialValue);
    const QString crc = QString::asprintf("0x%08X", unsigned(decoded.crc));
    result.insert(QStringLiteral("crc"), crc);
    const FirmwareImageCheck::result_s image = FirmwareImageCheck::check(decoded.image, variant.flashAddress);
    images->variants.append({ variant.name, image });
    QJsonObject imageFields { { QStringLiteral("plausible"), image.plausible() } };
    if (image.hasWords) {
        imageFields.insert(QStringLiteral("stackPointer"), QString::asprintf("0x%08X", unsigned(image.stackPointer)));
        imageFields.insert(QStringLiteral("resetHandler"), QString::asprintf("0x%08X", unsigned(image.resetHandler)));
    }
    if (!image.plausible())
        imageFields.insert(QStringLiteral("reason"), image.reason());
    result.insert(QStringLiteral("image"), imageFields);
    *line = QStringLiteral("%1: allowed, CRC-32 %2, image %3 (%4)")
                .arg(variant.name, crc, image.verdictWord(), image.wordsText());
    if (!image.plausible())
        *line += QStringLiteral(": ") + image.reason();
    return result;
}
