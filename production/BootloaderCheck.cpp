/*
 * Sends one hardware-type request through an updater worker and looks up the identifier that comes
 * back. It leaves at the first step that fails, so variant is written only on success.
 */
#include "BootloaderCheck.h"

#include "KnownVariants.h"
#include "TALU_Updater_Worker.h"
#include "TaluBLMessage.h"

#include <QtEndian>

namespace {
constexpr quint8 hardwareTypeRequest = 0x0F;
constexpr quint8 hardwareTypeReply = 0x0E;
constexpr int hardwareIdBytes = 4;
} // namespace

bool BootloaderCheck::answers(const QString& port, QString* variant)
{
    TALU_Updater_Worker worker(port, QString());
    if (worker.openSerialPort())
        return false;
    TaluBLMessage request;
    request.command = hardwareTypeRequest;
    if (worker.sendBLmessage(request))
        return false;
    const TaluBLMessage reply = worker.receiveBLmessage();
    if (!reply.valid || reply.command != hardwareTypeReply || reply.payload.size() < hardwareIdBytes)
        return false;
    // The size check above covers this read of four bytes, low byte first: 01 02 00 00 gives
    // 0x0201.
    const int index = worker.findVariant(qFromLittleEndian<quint32>(reply.payload.constData()));
    if (index < 0 || index >= KnownVariants::count)
        return false;
    *variant = worker.hardwareVariants[index].name;
    return true;
}
