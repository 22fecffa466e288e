#include "UpdateStatusMessage.h"

UpdateStatusMessage UpdateStatusMessage::forCode(int code)
{
    static const char* const failures[] = {
        "Error opening serial port.  Firmware update failed.",
        "Could not communicate with TQN Pro.  Verify that you are in bootloader mode and try again.",
        "Error reading file.  Firmware update failed.",
        "Transmission failure.  Firmware update failed.",
        "Receive failure.  Firmware update failed.",
        "Hardware type does not match TQN Pro.  Firmware update failed.",
        "The TQN Pro regional variant does not match firmware file.",
        "Firmware failed CRC verification.",
    };
    if (code == 0)
        return { QStringLiteral("Firmware update succeeded!"), true, 100 };
    if (code >= 1 && code <= 8)
        return { QString::fromLatin1(failures[code - 1]), false, 0 };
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
