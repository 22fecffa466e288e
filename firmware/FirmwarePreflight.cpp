/*
 * Collects what stands between a firmware file and an update, then reduces it to one status code
 * and message. examine() gathers facts about the file and about each variant row without stopping
 * at the first problem; verdict() then weighs them in a fixed order: file, name, keys. check()
 * does both in one call, while a caller that wants the single findings can keep the result of
 * examine() and pass it to verdict() itself.
 */
#include "FirmwarePreflight.h"

#include "FirmwareKeyStore.h"
#include "GuardedFile.h"
#include "TALU_Updater_Worker.h"
#include "UpdateStatusMessage.h"

#include <QFileInfo>

namespace {
FirmwarePreflight::Verdict refusal(int code)
{
    return { code, UpdateStatusMessage::forCode(code).text };
}
} // namespace

QStringList FirmwarePreflight::findings_s::allowedNames() const
{
    QStringList names;
    for (const variantFindings_s& row : variants) {
        if (row.allowed)
            names.append(row.variant.name);
    }
    return names;
}

bool FirmwarePreflight::findings_s::keyForAllowedVariant() const
{
    for (const variantFindings_s& row : variants) {
        // Both must hold for the same row: a key stored for a ruled-out variant does not count.
        if (row.allowed && row.keyConfigured)
            return true;
    }
    return false;
}

FirmwarePreflight::findings_s FirmwarePreflight::examine(const QString& filePath)
{
    findings_s findings;
    findings.file = examineFile(filePath);
    // Only the variant table, its keys and the name rule are used; no port is opened.
    const TALU_Updater_Worker worker(QString(), filePath);
    // The same index addresses the worker's row, its name rule and its key, so the findings stay
    // in table order.
    for (int index = 0; index < KnownVariants::count; ++index) {
        variantFindings_s row;
        row.variant = worker.hardwareVariants[index];
        row.namesRulingOut = worker.namesRulingOut(index);
        row.allowed = row.namesRulingOut.isEmpty();
        row.keyConfigured = worker.hasVariantKey(index);
        row.keyMalformed = !row.keyConfigured && !row.variant.key.isEmpty();
        findings.variants.append(row);
    }
    return findings;
}

FirmwarePreflight::Verdict FirmwarePreflight::check(const QString& filePath)
{
    return verdict(examine(filePath));
}

FirmwarePreflight::Verdict FirmwarePreflight::verdict(const findings_s& findings)
{
    if (!findings.file.usable())
        return refusal(TALU_Updater_Worker::fileUnusable);
    const QStringList allowed = findings.allowedNames();
    if (allowed.isEmpty())
        return refusal(TALU_Updater_Worker::fileForOtherVariant);
    if (findings.keyForAllowedVariant())
        return { 0, QString() };
    // Shares its code with an unusable file, so only the message tells a missing key apart.
    return { TALU_Updater_Worker::fileUnusable, missingKeyMessage(findings) };
}

QString FirmwarePreflight::tooLargeMessage()
{
    return QStringLiteral("The file is larger than %1 bytes, the most an update can hold.")
        .arg(TALU_Updater_Worker::largestFileBytes);
}

QString FirmwarePreflight::missingKeyMessage(const findings_s& findings)
{
    // A stored text that is no key is named as such: "no key is stored" would be false.
    for (const variantFindings_s& row : findings.variants) {
        if (row.allowed && row.keyMalformed)
            return FirmwareKeyStore::malformedKeyMessage(row.variant.name);
    }
    const QStringList allowed = findings.allowedNames();
    // A command that can be pasted as it is: one variant in it, the others named after it.
    const QString names = allowed.join(QStringLiteral(" or "));
    // verdict() has already refused an empty list, so what is not one name here is two or more.
    if (allowed.size() == 1)
        return QStringLiteral("No firmware key is stored for %1.  Set it with: tqnctl keys set %1 --from-file FILE")
            .arg(names);
    // For allowed variants A, B and C, %1 becomes "A or B or C", %2 "A" and %3 "B or C".
    return QStringLiteral(
        "No firmware key is stored for %1.  Set one with: tqnctl keys set %2 --from-file FILE (or %3)")
        .arg(names, allowed.value(0), allowed.mid(1).join(QStringLiteral(" or ")));
}

FirmwarePreflight::fileFindings_s FirmwarePreflight::examineFile(const QString& filePath)
{
    const QFileInfo info(filePath);
    fileFindings_s file;
    file.exists = info.exists();
    file.regularFile = info.isFile();
    file.suffixAccepted = TALU_Updater_Worker::hasFirmwareSuffix(info);
    file.size = info.size();
    // Zero divides evenly by the word size, so an empty file passes the next rule and needs this
    // one of its own.
    file.notEmpty = file.size > 0;
    file.wholeWords = file.size % TALU_Updater_Worker::wordBytes == 0;
    file.withinLimit = file.size <= TALU_Updater_Worker::largestFileBytes;
    // Opened without waiting, so that a FIFO or device is refused at once.
    if (file.exists)
        file.opens = GuardedFile::opensForReading(filePath, &file.unreadable);
    return file;
}
