/*
 * Examines one firmware file in the constructor and answers later questions from the stored
 * findings. The file is checked and read first; then each row of the variant table is judged by
 * file name, by key and, where both allow it, by a trial decode of the bytes. code() picks a
 * status from the file, name and key findings, and reasons() and refusal() put it into words. What
 * the decoded images look like does not change code(); imageRefused() reports on that separately.
 */
#include "FirmwareFileCheck.h"

#include "FirmwareImageDecoder.h"
#include "FirmwareKeyStore.h"
#include "GuardedFile.h"
#include "KnownVariants.h"
#include "SecretMemory.h"
#include "TALU_Updater_Worker.h"
#include "UpdateStatusMessage.h"

#include <utility>

namespace {
constexpr int fileUnusable = TALU_Updater_Worker::fileUnusable;
constexpr int fileForOtherVariant = TALU_Updater_Worker::fileForOtherVariant;
} // namespace

FirmwareFileCheck::FirmwareFileCheck(QString path)
    : m_path(std::move(path))
{
    // Must run before the loop, since judgeVariant() decodes the bytes that are read here.
    examineFile();
    for (int row = 0; row < KnownVariants::count; ++row)
        judgeVariant(row);
}

void FirmwareFileCheck::examineFile()
{
    const QFileInfo info(m_path);
    m_file.exists = info.exists();
    m_file.regularFile = info.isFile();
    m_file.suffixAccepted = hasFirmwareSuffix(info);
    m_file.size = info.size();
    m_file.notEmpty = m_file.size > 0;
    // Zero leaves no remainder, so an empty file passes this rule and it is notEmpty that marks
    // it.
    m_file.wholeWords = m_file.size % wordBytes == 0;
    m_file.withinLimit = m_file.size <= largestFileBytes;
    // Opened without waiting, so that a FIFO or device is refused at once.
    if (m_file.exists)
        m_file.opens = GuardedFile::opensForReading(m_path, &m_file.unreadable);
    // Read only when the update would read it, and then only once.
    if (m_file.usable() && !readFile(m_path, &m_fileBytes))
        m_file.opens = false;
}

void FirmwareFileCheck::judgeVariant(int row)
{
    const knownVariant_s& known = KnownVariants::rows[row];
    variantFindings_s variant;
    variant.name = KnownVariants::name(row);
    variant.namesRulingOut = namesRulingOut(m_path, row);
    variant.allowed = variant.namesRulingOut.isEmpty();
    QByteArray key = FirmwareKeyStore().key(variant.name);
    variant.keyConfigured = FirmwareKeyStore::decodesToKey(key);
    // An absent key sets neither flag; only stored text that does not decode to a key counts as
    // malformed, which missingKeyMessage() words differently.
    variant.keyMalformed = !variant.keyConfigured && !key.isEmpty();
    // The bytes are empty unless the file was usable and its read succeeded, so a rejected file is
    // never decoded.
    if (variant.allowed && variant.keyConfigured && !m_fileBytes.isEmpty()) {
        // Each variant brings its own key and CRC parameters, so a file whose name rules nothing
        // out is decoded once for each configured key.
        const decodedImage_s decoded
            = decode_firmware_image(m_fileBytes, key, known.crcPolynomial, known.crcInitialValue);
        variant.decoded = true;
        variant.image = decoded.image;
        variant.crc = decoded.crc;
        variant.imageCheck = FirmwareImageCheck::check(variant.image, known.flashAddress);
    }
    // Reached whether or not a decode took place. A return added above this line would leave the
    // key in memory.
    SecretMemory::wipe(key);
    // Appended once per row, so an index into m_variants is also the row in the variant table.
    m_variants.append(variant);
}

QStringList FirmwareFileCheck::allowedNames() const
{
    QStringList names;
    for (const variantFindings_s& variant : m_variants) {
        if (variant.allowed)
            names.append(variant.name);
    }
    return names;
}

// A key for a variant that the file name rules out does not count.
bool FirmwareFileCheck::keyForAllowedVariant() const
{
    for (const variantFindings_s& variant : m_variants) {
        if (variant.allowed && variant.keyConfigured)
            return true;
    }
    return false;
}

// The file is judged first, then its name, then the keys, so the code tells of the earliest
// obstacle. fileUnusable covers both a bad file and a missing key; message() tells them apart by
// asking usable() again.
int FirmwareFileCheck::code() const
{
    if (!m_file.usable())
        return fileUnusable;
    if (allowedNames().isEmpty())
        return fileForOtherVariant;
    return keyForAllowedVariant() ? 0 : fileUnusable;
}

QString FirmwareFileCheck::message() const
{
    const int status = code();
    if (status == 0)
        return QString();
    if (m_file.usable() && status == fileUnusable)
        return missingKeyMessage();
    return UpdateStatusMessage::forCode(status).text;
}

// Several rules can be broken at once: a readable 10-byte file named fw.bin gives both the suffix
// and the size sentence.
QStringList FirmwareFileCheck::problems() const
{
    if (!m_file.exists)
        return { QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The file does not exist.")) };
    QStringList problems;
    if (!m_file.suffixAccepted)
        problems.append(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The suffix is not \"enc\".")));
    if (!m_file.wholeWords)
        problems.append(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The size is not a multiple of 4.")));
    // The limit, a specific read error and the general sentence exclude each other, in that order,
    // so the most precise cause is the one given.
    if (!m_file.withinLimit)
        problems.append(tooLargeMessage());
    else if (!m_file.unreadable.isEmpty())
        problems.append(m_file.unreadable + QLatin1Char('.'));
    else if (!(m_file.regularFile && m_file.opens && m_file.notEmpty))
        problems.append(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The file cannot be read or is empty.")));
    return problems;
}

QStringList FirmwareFileCheck::reasons() const
{
    const QStringList fileProblems = problems();
    if (!fileProblems.isEmpty())
        return fileProblems;
    if (allowedNames().isEmpty())
        return { nameRulesOutEveryVariant() };
    return {};
}

QString FirmwareFileCheck::refusal() const
{
    if (ready())
        return QString();
    const QStringList why = reasons();
    // No reason here means that the file and its name passed, so message() supplies the text, as
    // for a missing key.
    if (why.isEmpty())
        return message();
    return UpdateStatusMessage::forCode(code()).text + QLatin1Char(' ') + why.join(QLatin1Char(' '));
}

// One plausible image is enough to accept the file: with two variants decoded and one plausible,
// the result is false. It is also false when nothing was decoded, because then there is no image
// to judge.
bool FirmwareFileCheck::imageRefused() const
{
    bool anyDecoded = false;
    for (const variantFindings_s& variant : m_variants) {
        if (!variant.decoded)
            continue;
        if (variant.imageCheck.plausible())
            return false;
        anyDecoded = true;
    }
    return anyDecoded;
}

QString FirmwareFileCheck::imageRefusal() const
{
    if (!imageRefused())
        return QString();
    QStringList tried;
    for (const variantFindings_s& variant : m_variants) {
        if (variant.decoded)
            tried.append(variant.name);
    }
    // Names only the variants whose key was really tried, not those skipped for their name or a
    // missing key.
    return FirmwareImageCheck::refusalMessage(QFileInfo(m_path).fileName(), tried);
}

QString FirmwareFileCheck::missingKeyMessage() const
{
    // A stored text that is no key is named as such: "no key is stored" would be false.
    for (const variantFindings_s& variant : m_variants) {
        // The first malformed key in table order decides the message, even if other allowed
        // variants have no key at all.
        if (variant.allowed && variant.keyMalformed)
            return FirmwareKeyStore::malformedKeyMessage(variant.name);
    }
    const QStringList allowed = allowedNames();
    // A command that can be pasted as it is: one variant in it, the others named after it.
    const QString names = allowed.join(QStringLiteral(" or "));
    if (allowed.size() == 1)
        return QStringLiteral(
            QT_TRANSLATE_NOOP(
                "Messages", "No firmware key is stored for %1.  Set it with: tqnctl keys set %1 --from-file FILE"))
            .arg(names);
    // With A, B and C allowed, %1 becomes "A or B or C", %2 becomes "A" and %3 becomes "B or C".
    return QStringLiteral(
        QT_TRANSLATE_NOOP(
            "Messages", "No firmware key is stored for %1.  Set one with: tqnctl keys set %2 --from-file FILE (or %3)"))
        .arg(names, allowed.value(0), allowed.mid(1).join(QStringLiteral(" or ")));
}

// Only the text after the last dot counts, in either case: fw.v2.ENC passes, fw.enc.bak does not.
bool FirmwareFileCheck::hasFirmwareSuffix(const QFileInfo& fileInfo)
{
    return fileInfo.suffix().compare(QLatin1String("enc"), Qt::CaseInsensitive) == 0;
}

// Splits at both separators on every platform, so C:\dir/fw.enc gives fw.enc. A split yields at
// least one part, so last() is valid even for an empty path.
QString FirmwareFileCheck::baseName(const QString& path)
{
    const QString afterBackslash = path.split(QLatin1Char('\\')).last();
    return afterBackslash.split(QLatin1Char('/')).last();
}

// A variant is ruled out by any other variant's name in the file name, even when its own is there
// too. With A and B both in the name, each rules out the other; with no variant name in it, all
// rows stay allowed.
QStringList FirmwareFileCheck::namesRulingOut(const QString& path, int row)
{
    const QString name = baseName(path);
    QStringList names;
    for (int other = 0; other < KnownVariants::count; ++other) {
        const QString otherName = KnownVariants::name(other);
        // Matched with case, and only in the base name, so a folder named after a variant has no
        // effect.
        if (other != row && name.indexOf(otherName, 0, Qt::CaseSensitive) >= 0)
            names.append(otherName);
    }
    return names;
}

bool FirmwareFileCheck::readFile(const QString& path, QByteArray* bytes)
{
    // Only a regular file: a pipe or device could block the open or never end.
    QByteArray read;
    if (!GuardedFile::read(path, largestFileBytes, &read, nullptr))
        return false;
    *bytes = read;
    // An empty read counts as a failure, so true promises at least one byte.
    return !bytes->isEmpty();
}

QString FirmwareFileCheck::nameRulesOutEveryVariant()
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The file name rules out every variant."));
}

QString FirmwareFileCheck::tooLargeMessage()
{
    return QStringLiteral(
        QT_TRANSLATE_NOOP("Messages", "The file is larger than %1 bytes, the most an update can hold."))
        .arg(largestFileBytes);
}
