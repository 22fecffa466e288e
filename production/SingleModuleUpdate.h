#ifndef SINGLEMODULEUPDATE_H
#define SINGLEMODULEUPDATE_H

#include "ModuleRecord.h"
#include "PortLock.h"
#include "StatusSink.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

class FirmwareFileCheck;

// One module's update from a command line, each step said as it comes: the firmware is
// asked for its version, and only when it answers are the jump and its pause sent; then the
// update on a thread of its own (looking first for a module waiting in its bootloader when
// the firmware was silent). The port's lock is held from the version request to the end, so
// that no other program gets the port in the pause. Blocks the calling thread in local event
// loops until the end.
class SingleModuleUpdate {
public:
    struct outcome_s {
        int code = -1; // the update's status code
        bool noModuleFound = false; // neither the firmware nor a bootloader answered
        // What the exchange learned on its way, and nothing asked for it: the firmware's
        // version before, the hardware, the bootloader's version, the image's size and CRC, and
        // the time of the version request, of the jump and its pause, and of the update.
        moduleRecord_s record;
    };

    // The file as judged before: the update sends what was checked.
    static outcome_s run(
        const QString& port, std::shared_ptr<const FirmwareFileCheck> file, bool forceImage, StatusSink& out);

private:
    static bool jumpIfModuleAnswers(const QString& port, const PortLock::Shared& lock, StatusSink& out,
        const QElapsedTimer& clock, moduleRecord_s* record);
    static void runUpdater(const QString& port, std::shared_ptr<const FirmwareFileCheck> file, PortLock::Shared lock,
        bool probeBootloaderFirst, bool forceImage, StatusSink& out, const QElapsedTimer& clock, outcome_s* outcome);
};

#endif // SINGLEMODULEUPDATE_H
