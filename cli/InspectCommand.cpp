/*
 * Reports what an update would decide about a firmware file, with no module involved.
 * FirmwareFileCheck does the examining; the code here turns its findings into text lines and JSON
 * fields, first for the file and then for each variant. The Findings object gathers both forms
 * through the report methods, and run() adds the verdict last, so a refusal still carries all that
 * was found.
 */
#include "InspectCommand.h"

#include "ExitCode.h"
#include "FirmwareFileCheck.h"
#include "SubcommandParser.h"

#include <QJsonArray>

namespace {
const QString command = QStringLiteral("inspect");
} // namespace

int InspectCommand::parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(command,
        QStringLiteral("Checks a firmware file as an update would, without a module: which variant its name "
                       "allows, its size and, for an allowed variant whose key is configured, the CRC-32 the "
                       "update would send. No key is shown.\n\nExit codes: 0 an update would accept the file "
                       "for at least one variant, 3 it would refuse the file (missing, wrong suffix, unreadable, "
                       "empty or not a multiple of 4 bytes, no key stored for any variant its name allows, or it "
                       "decodes under no allowed variant's key to a firmware image), 7 the name rules out every "
                       "variant, 64 usage error.\n\nFor each allowed "
                       "variant with a key, the image's first two words are shown: a plausible image starts with a "
                       "4-byte aligned stack pointer above 0x10000000 and at most 0x40000000, and an odd reset "
                       "handler inside the image at the variant's flash address."));
    // Positional handling is left to the parser here, and run() fetches the accepted path with
    // firmwareFile().
    return parser.parseWithFirmwareFile(arguments, out);
}

int InspectCommand::run(const SubcommandParser& parser, CliOutput& out)
{
    const QString file = parser.firmwareFile();
    const FirmwareFileCheck check(file);
    Findings findings;
    reportFile(file, check.file(), findings);
    reportVariants(check, findings);

    // The update's verdict: a file it would refuse for a missing key is refused here too, in its words.
    if (!check.ready()) {
        // The detailed reasons are joined into one message when there are some; otherwise the
        // check's general message is used. The exit code comes from the check, which tells an
        // unusable file from a name that rules out every variant.
        const QStringList reasons = check.reasons();
        const QString message = reasons.isEmpty() ? check.message() : reasons.join(QLatin1Char(' '));
        return out.result(command, check.code(), message, findings.fields, findings.lines);
    }
    // Reached only when the check is ready, so this refusal concerns the decoded content and not
    // the file's name, size or keys.
    if (check.imageRefused())
        return out.result(command, ExitCode::fileUnusable, check.imageRefusal(), findings.fields, findings.lines);
    return out.result(command, ExitCode::success, QString(), findings.fields, findings.lines);
}

void InspectCommand::reportFile(const QString& file, const FirmwareFileCheck::fileFindings_s& facts, Findings& findings)
{
    findings.fields.insert(QStringLiteral("file"), file);
    findings.lines.append(QStringLiteral("File: ") + file);
    findings.fields.insert(QStringLiteral("exists"), facts.exists);
    // For a missing file the fields end with "exists": false. Size and the other facts are left
    // out, so a reader of the JSON must not expect them.
    if (!facts.exists)
        return;
    findings.fields.insert(QStringLiteral("suffixAccepted"), facts.suffixAccepted);
    findings.fields.insert(QStringLiteral("size"), facts.size);
    findings.fields.insert(QStringLiteral("sizeMultipleOf4"), facts.wholeWords);
    // The second placeholder touches the word after it, so "not " brings its own space: 10 bytes
    // give "not a multiple of 4", 8 bytes give "a multiple of 4".
    findings.lines.append(
        QStringLiteral("Size: %1 bytes, %2a multiple of 4").arg(facts.size).arg(facts.wholeWords ? "" : "not "));
    // All four facts have to hold, so an empty file also counts as not readable. The suffix and
    // the multiple of 4 have their own fields and do not enter here.
    findings.fields.insert(
        QStringLiteral("readable"), facts.regularFile && facts.withinLimit && facts.opens && facts.notEmpty);
}

void InspectCommand::reportVariants(const FirmwareFileCheck& check, Findings& findings)
{
    QJsonArray variants;
    for (const FirmwareFileCheck::variantFindings_s& row : check.variants()) {
        QString line;
        // The JSON entry and the text line come from one call, which keeps both lists in the same
        // order.
        variants.append(reportVariant(row, check.file().usable(), &line));
        findings.lines.append(line);
    }
    findings.fields.insert(QStringLiteral("variants"), variants);
}

QJsonObject InspectCommand::reportVariant(
    const FirmwareFileCheck::variantFindings_s& row, bool fileUsable, QString* line)
{
    // The tests below run from the name to the file to the key, and each return sets *line first.
    // The fields "crc" and "image" appear only for a variant that passes all three.
    QJsonObject result { { QStringLiteral("name"), row.name }, { QStringLiteral("allowed"), row.allowed },
        { QStringLiteral("keyConfigured"), row.keyConfigured } };
    if (!row.allowed) {
        *line = QStringLiteral("%1: refused, the file name contains \"%2\"")
                    .arg(row.name, row.namesRulingOut.join(QStringLiteral("\", \"")));
        return result;
    }
    if (!fileUsable) {
        // The name allows the variant, but the file itself is refused: nothing here may read as allowed.
        *line = QStringLiteral("%1: the name fits; the file is refused").arg(row.name);
        return result;
    }
    // Without a decoded image there is no CRC to show. A malformed key is told apart from an
    // absent one because the user has to act differently.
    if (!row.decoded) {
        *line = row.keyMalformed
            ? QStringLiteral("%1: allowed; no CRC, the stored key is malformed").arg(row.name)
            : QStringLiteral("%1: allowed; no CRC, the variant's key is not configured").arg(row.name);
        return result;
    }
    // Padded to eight digits, so a CRC of 0x1A2B is shown as 0x00001A2B.
    const QString crc = QString::asprintf("0x%08X", unsigned(row.crc));
    result.insert(QStringLiteral("crc"), crc);
    const FirmwareImageCheck::result_s& image = row.imageCheck;
    QJsonObject imageFields { { QStringLiteral("plausible"), image.plausible() } };
    // The two words are left out when the image check has none, so that no made-up value appears
    // in the JSON.
    if (image.hasWords) {
        imageFields.insert(QStringLiteral("stackPointer"), QString::asprintf("0x%08X", unsigned(image.stackPointer)));
        imageFields.insert(QStringLiteral("resetHandler"), QString::asprintf("0x%08X", unsigned(image.resetHandler)));
    }
    if (!image.plausible())
        imageFields.insert(QStringLiteral("reason"), image.reason());
    result.insert(QStringLiteral("image"), imageFields);
    *line = QStringLiteral("%1: allowed, CRC-32 %2, image %3 (%4)")
                .arg(row.name, crc, image.verdictWord(), image.wordsText());
    if (!image.plausible())
        *line += QStringLiteral(": ") + image.reason();
    return result;
}
