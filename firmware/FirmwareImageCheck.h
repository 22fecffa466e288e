#ifndef FIRMWAREIMAGECHECK_H
#define FIRMWAREIMAGECHECK_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// Whether a decoded firmware file looks like an application image. The image is written at the
// variant's flash address of a Cortex-M part, so its first two little-endian words are the
// initial stack pointer and the reset handler. A matching CRC proves nothing here: the host and
// the module decode a file under a wrong key alike. The reset handler carries the weight: random
// bytes pass both words about once in a million files.
class FirmwareImageCheck {
public:
    static constexpr quint32 lowestStackPointer = 0x10000000; // exclusive: where RAM starts on these parts
    static constexpr quint32 highestStackPointer = 0x40000000; // inclusive: just past the top of RAM is valid
    static constexpr int vectorBytes = 8; // stack pointer and reset handler

    struct result_s {
        bool hasWords = false; // the image holds both words
        quint32 stackPointer = 0;
        quint32 resetHandler = 0;
        bool stackPointerPlausible = false; // 4-byte aligned, in (0x10000000, 0x40000000]
        bool resetHandlerPlausible = false; // odd (Thumb), in [flash address, flash address + length)
        quint32 imageStart = 0;
        quint32 imageEnd = 0; // one past the last byte, as far as 32 bits reach

        bool plausible() const { return hasWords && stackPointerPlausible && resetHandlerPlausible; }
        // "plausible" or "implausible".
        QString verdictWord() const;
        // Why the image is not plausible, as a clause ("its reset handler ... is not ..."); empty when it is.
        QString reason() const;
        // Both words, for inspect: "stack pointer 0x20020000, reset handler 0x08010101".
        QString wordsText() const;
    };

    static result_s check(const QByteArray& image, quint32 flashAddress);
    // The refusal: names the file and the variants, and the three causes.
    static QString refusalMessage(const QString& fileName, const QStringList& variantNames);
    // The worker's status text when the image decoded for the identified variant is refused.
    static QString workerRefusal(const QString& variantName, const result_s& result);
};

#endif // FIRMWAREIMAGECHECK_H
