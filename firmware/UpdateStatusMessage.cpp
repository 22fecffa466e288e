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
        return "Error opening serial port.  Firmware update failed.";
    case TALU_Updater_Worker::bootloaderSilent:
        return "Could not communicate with TQN Pro.  Verify that you are in bootloader mode and try again.";
    case TALU_Updater_Worker::fileUnusable:
        return "Error reading file.  Firmware update failed.";
    case TALU_Updater_Worker::sendFailed:
        return "Transmission failure.  Firmware update failed.";
    case TALU_Updater_Worker::unexpectedReply:
        return "Receive failure.  Firmware update failed.";
    case TALU_Updater_Worker::unknownHardware:
        return "Hardware type does not match TQN Pro.  Firmware update failed.";
    case TALU_Updater_Worker::fileForOtherVariant:
        return "The TQN Pro regional variant does not match firmware file.";
    case TALU_Updater_Worker::crcMismatch:
        return "Firmware failed CRC verification.";
    }
    return nullptr; // no status code
}
} // namespace

UpdateStatusMessage UpdateStatusMessage::forCode(int code)
{
    const Status status = Status(code);
    if (status == TALU_Updater_Worker::updateSucceeded)
        return { QStringLiteral("Firmware update succeeded!"), true, 100 };
    if (const char* text = failureText(status))
        return { QString::fromLatin1(text), false, 0 };
    return { QStringLiteral("Unknown error occured!  Firmware update failed."), false, 0 };
}

QString UpdateStatusMessage::noPortSelected()
{
    return QStringLiteral("No COM Port selected");
}

QString UpdateStatusMessage::jumpingToBootloader()
{
    return QStringLiteral("Jumping device to bootloader mode");
}

QString UpdateStatusMessage::moduleFirmware(const QString& version)
{
    return QStringLiteral("TQN Pro firmware ") + version;
}

QString UpdateStatusMessage::leftInBootloader()
{
    return QStringLiteral("The TQN Pro is now in its bootloader.  Load with the right file finishes the update.");
}
