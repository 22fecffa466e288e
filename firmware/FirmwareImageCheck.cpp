/*
 * Judges from its first eight bytes alone whether a decoded file could be a Cortex-M image, and
 * puts the verdict into words. check() fills a result_s with the two words, a flag for each and
 * the address range. The text methods of result_s only read those fields, so they need a result
 * that check() has filled. The refusal texts are put together from names passed in and, for the
 * worker, from reason().
 */
#include "FirmwareImageCheck.h"

#include <QtEndian>

namespace {
QString hex(quint32 value)
{
    return QString::asprintf("0x%08X", unsigned(value));
}
} // namespace

QString FirmwareImageCheck::result_s::verdictWord() const
{
    return plausible() ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "plausible"))
                       : QStringLiteral(QT_TRANSLATE_NOOP("Messages", "implausible"));
}

QString FirmwareImageCheck::result_s::reason() const
{
    // Without both words the fields are still zero, so quoting them below would report values the
    // image never held.
    if (!hasWords)
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages",
                                  "it holds fewer than %1 bytes, too few for a stack pointer and a reset handler"))
            .arg(vectorBytes);
    QStringList clauses;
    if (!stackPointerPlausible)
        clauses << QStringLiteral(QT_TRANSLATE_NOOP("Messages",
                                      "its stack pointer %1 is not a 4-byte aligned address above %2 and at most %3"))
                       .arg(hex(stackPointer), hex(lowestStackPointer), hex(highestStackPointer));
    if (!resetHandlerPlausible)
        clauses << QStringLiteral(
            QT_TRANSLATE_NOOP("Messages", "its reset handler %1 is not an odd address inside the image (%2 to %3)"))
                       .arg(hex(resetHandler), hex(imageStart), hex(imageEnd - 1));
    // A plausible result has added no clause, so the join gives an empty text.
    return clauses.join(QStringLiteral(" and "));
}

QString FirmwareImageCheck::result_s::wordsText() const
{
    if (!hasWords)
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "fewer than %1 bytes")).arg(vectorBytes);
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "stack pointer %1, reset handler %2"))
        .arg(hex(stackPointer), hex(resetHandler));
}

FirmwareImageCheck::result_s FirmwareImageCheck::check(const QByteArray& image, quint32 flashAddress)
{
    result_s result;
    result.imageStart = flashAddress;
    // 64 bits, so that an image reaching the top of the address space cannot wrap.
    const quint64 end = quint64(flashAddress) + quint64(image.size());
    // The clamped value serves the texts; the reset handler is tested against the unclamped end.
    result.imageEnd = quint32(qMin<quint64>(end, 0xFFFFFFFFu));
    result.hasWords = image.size() >= vectorBytes;
    if (!result.hasWords)
        return result;
    result.stackPointer = qFromLittleEndian<quint32>(image.constData());
    result.resetHandler = qFromLittleEndian<quint32>(image.constData() + 4);
    result.stackPointerPlausible = result.stackPointer % 4 == 0 && result.stackPointer > lowestStackPointer
        && result.stackPointer <= highestStackPointer;
    // With 0x100 bytes at 0x08010000 the end is 0x08010100: 0x080100FF passes, while 0x08010101 is
    // odd but past the image.
    result.resetHandlerPlausible
        = result.resetHandler % 2 == 1 && result.resetHandler >= flashAddress && quint64(result.resetHandler) < end;
    return result;
}

QString FirmwareImageCheck::refusalMessage(const QString& fileName, const QStringList& variantNames)
{
    // Both arguments go in together, so a file name that contains %2 is not filled in again.
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages",
                              "%1 does not decode to a firmware image for %2.  The stored key is wrong, the file is "
                              "the wrong file, or it is damaged."))
        .arg(fileName, variantNames.join(QStringLiteral(" or ")));
}

QString FirmwareImageCheck::workerRefusal(const QString& variantName, const result_s& result)
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The file does not decode to a firmware image for %1: %2."))
        .arg(variantName, result.reason());
}
