#include "BootloaderProbe.h"

#include "TALU_Updater_Worker.h"

#include <utility>

BootloaderProbe::result_s BootloaderProbe::probe(const QString& portName, PortLock::Shared sequenceLock)
{
    result_s result;
    // The worker's link: the same port settings, lock and time-outs as the update that may follow.
    TALU_Updater_Worker link(portName, QString());
    link.sequenceLock = std::move(sequenceLock);
    if (link.openSerialPort()) {
        result.outcome = outcome_e::portNotOpened;
        return result;
    }
    const bool answered = link.exchangeHardwareType(&result.hardwareId) == TALU_Updater_Worker::stepProceeds;
    link.closeSerialPort();
    if (!answered)
        return result;
    result.variantIndex = link.findVariant(result.hardwareId);
    if (result.variantIndex < 0) {
        result.outcome = outcome_e::unknownHardware;
        return result;
    }
    result.variantName = link.hardwareVariants[result.variantIndex].name;
    result.outcome = outcome_e::knownModule;
    return result;
}

QString BootloaderProbe::alreadyInBootloaderText()
{
    return QStringLiteral("The TQN Pro is already in its bootloader; updating it.");
}

QString BootloaderProbe::noModuleText(const QString& portName)
{
    return QStringLiteral("No TQN Pro answered on %1: neither its firmware nor its bootloader.").arg(portName);
}
