/*
 * Maps the update's final status code, and a few situations around an update, to the text shown to
 * the user. forCode() handles success itself, asks failureText() for the known failures and falls
 * back to a general error for other numbers. QT_TRANSLATE_NOOP only marks a text for extraction
 * and leaves it unchanged, so these functions return the source text and translating is left to
 * the caller.
 */
#include "UpdateStatusMessage.h"

#include "TALU_Updater_Worker.h"

namespace {
using Status = TALU_Updater_Worker::updateStatus_e;

// The text of a failure; null for success. A switch without a default, so that a new
// status code without its text is a compiler warning.
const char* failureText(Status code)
{
    switch (code) {
    case TALU_Updater_Worker::updateSucceeded:
        return nullptr;
    case TALU_Updater_Worker::portOpenFailed:
        return QT_TRANSLATE_NOOP("Messages", "Error opening serial port.  Firmware update failed.");
    case TALU_Updater_Worker::bootloaderSilent:
        return QT_TRANSLATE_NOOP(
            "Messages", "Could not communicate with TQN Pro.  Verify that you are in bootloader mode and try again.");
    case TALU_Updater_Worker::fileUnusable:
        return QT_TRANSLATE_NOOP("Messages", "Error reading file.  Firmware update failed.");
    case TALU_Updater_Worker::sendFailed:
        return QT_TRANSLATE_NOOP("Messages", "Transmission failure.  Firmware update failed.");
    case TALU_Updater_Worker::unexpectedReply:
        return QT_TRANSLATE_NOOP("Messages", "Receive failure.  Firmware update failed.");
    case TALU_Updater_Worker::unknownHardware:
        return QT_TRANSLATE_NOOP("Messages", "Hardware type does not match TQN Pro.  Firmware update failed.");
    case TALU_Updater_Worker::fileForOtherVariant:
        return QT_TRANSLATE_NOOP("Messages", "The TQN Pro regional variant does not match firmware file.");
    case TALU_Updater_Worker::crcMismatch:
        return QT_TRANSLATE_NOOP("Messages", "Firmware failed CRC verification.");
    }
    // Reached when the value matches no enumerator, which the cast in forCode() makes possible.
    return nullptr; // no status code
}
} // namespace

UpdateStatusMessage UpdateStatusMessage::forCode(int code)
{
    // The enum has int as its fixed underlying type, so converting any int is well defined, even
    // one that names no status.
    const Status status = Status(code);
    // Success has to be handled first: failureText() returns null for it as well as for an unknown
    // code, and would send it to the unknown error below.
    if (status == TALU_Updater_Worker::updateSucceeded)
        return { QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Firmware update succeeded!")), true, 100 };
    if (const char* text = failureText(status))
        return { QString::fromLatin1(text), false, 0 };
    // A code of 42, for example, ends here.
    return { QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Unknown error occured!  Firmware update failed.")), false,
        0 };
}

QString UpdateStatusMessage::noPortSelected()
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "No COM Port selected"));
}

QString UpdateStatusMessage::jumpingToBootloader()
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Jumping device to bootloader mode"));
}

QString UpdateStatusMessage::moduleFirmware(const QString& version)
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "TQN Pro firmware %1")).arg(version);
}

QString UpdateStatusMessage::leftInBootloader()
{
    return QStringLiteral(QT_TRANSLATE_NOOP(
        "Messages", "The TQN Pro is now in its bootloader.  Load with the right file finishes the update."));
}
