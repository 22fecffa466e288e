/*
 * Puts one question to the module over a bootloader link and sorts the answer into an outcome. The
 * result starts as noModule and changes only when the port cannot be opened or a valid hardware
 * type reply arrives, whose identifier is then looked up in the variant table.
 */
#include "BootloaderProbe.h"

#include "BootloaderLink.h"
#include "KnownVariants.h"
#include "PortLock.h"

#include <QSerialPort>
#include <QtEndian>

#include <utility>

BootloaderProbe::result_s BootloaderProbe::probe(const QString& portName, PortLock::Shared sequenceLock)
{
    result_s result;
    // The update's link, with the same port settings, lock and time-outs as the update that may
    // follow, but no update: nothing reads a key for a question about the hardware.
    QSerialPort port;
    PortLock lock;
    // The link keeps references to the port and the lock, so both must be declared before it.
    BootloaderLink link(port, lock);
    if (link.open(portName, sequenceLock.get())) {
        result.outcome = outcome_e::portNotOpened;
        return result;
    }
    TaluBLMessage reply;
    // send() returns true on failure, so a failed request skips the wait for a reply.
    if (!link.send(BootloaderLink::hardwareTypeRequest, nullptr, 0))
        reply = link.receive();
    // Closed before the reply is judged, so each return below leaves the lock released.
    link.close();
    if (!reply.valid || reply.command != BootloaderLink::hardwareTypeReply
        || reply.payload.size() < BootloaderLink::hardwareIdBytes)
        return result;
    // The lowest byte comes first: payload bytes 01 02 00 00 give 0x00000201.
    result.hardwareId = qFromLittleEndian<quint32>(reply.payload.constData());
    result.variantIndex = KnownVariants::rowOf(result.hardwareId);
    if (result.variantIndex < 0) {
        result.outcome = outcome_e::unknownHardware;
        return result;
    }
    result.variantName = KnownVariants::name(result.variantIndex);
    result.outcome = outcome_e::knownModule;
    return result;
}

QString BootloaderProbe::alreadyInBootloaderText()
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The TQN Pro is already in its bootloader; updating it."));
}

QString BootloaderProbe::noModuleText(const QString& portName)
{
    return QStringLiteral(
        QT_TRANSLATE_NOOP("Messages", "No TQN Pro answered on %1: neither its firmware nor its bootloader."))
        .arg(portName);
}
