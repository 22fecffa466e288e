/*
 * Decides which scripted faults hit a request and turns the module's reply into the timed chunks
 * to send. take must be called once per request, since it advances that request's count; its
 * result is what shape works from, changing the reply's code and payload first, then encoding it,
 * bending the encoded bytes and setting the delays. The order in which the kinds act is fixed
 * here, whatever their order in the script.
 */
#include "FaultScript.h"

namespace {
constexpr char extraByte = char(0xEE);
constexpr char badStartMarker = char(0xFE);
constexpr char badEndMarker = char(0xB2);

int countKey(ModuleEmulator::Mode mode, quint8 command)
{
    // Bit 8 keeps the modes apart: code 0x57 counts under 0x157 in bootloader mode and under 0x57
    // otherwise.
    return (mode == ModuleEmulator::Mode::Bootloader ? 0x100 : 0) | command;
}

// Each pair of index and value words names the index given for it; the value stays.
QByteArray renumbered(QByteArray payload, const QByteArray& indices)
{
    constexpr int pairSize = 8;
    // A pair cut short by the payload's end is left alone: with 20 bytes and three indices only
    // pairs 0 and 1 change.
    for (int pair = 0; pair < indices.size() && (pair + 1) * pairSize <= payload.size(); ++pair) {
        payload[pair * pairSize] = indices.at(pair);
        for (int byte = 1; byte < 4; ++byte)
            payload[pair * pairSize + byte] = 0;
    }
    return payload;
}

ModuleReply replaced(const QList<ModuleEmulator::Fault>& faults, ModuleEmulator::Mode mode, ModuleReply reply)
{
    for (const ModuleEmulator::Fault& fault : faults) {
        if (fault.kind == ModuleEmulator::FaultKind::ReplacePayload)
            reply.payload = fault.payload;
        else if (fault.kind == ModuleEmulator::FaultKind::ReplyCode)
            reply.code = quint8(fault.value);
    }
    // Runs after the replacements, so a replaced payload is renumbered too.
    for (const ModuleEmulator::Fault& fault : faults) {
        if (fault.kind == ModuleEmulator::FaultKind::Renumber && mode == ModuleEmulator::Mode::Configuration)
            reply.payload = renumbered(reply.payload, fault.payload);
    }
    return reply;
}

QByteArray bent(const QList<ModuleEmulator::Fault>& faults, ModuleEmulator::Mode mode, QByteArray bytes)
{
    // A configuration frame has no markers to spoil.
    for (const ModuleEmulator::Fault& fault : faults) {
        if (mode != ModuleEmulator::Mode::Bootloader)
            break;
        if (fault.kind == ModuleEmulator::FaultKind::BadStartMarker)
            bytes[0] = badStartMarker;
        else if (fault.kind == ModuleEmulator::FaultKind::BadEndMarker)
            bytes[bytes.size() - 1] = badEndMarker;
    }
    for (const ModuleEmulator::Fault& fault : faults) {
        if (fault.kind == ModuleEmulator::FaultKind::ExtraBytes)
            bytes.append(QByteArray(qMax(0, fault.value), extraByte));
    }
    // Cuts after the extra bytes are added, so they count: a 10-byte frame with 3 extra and a
    // limit of 12 keeps 2 of them.
    for (const ModuleEmulator::Fault& fault : faults) {
        if (fault.kind == ModuleEmulator::FaultKind::Truncate)
            bytes.truncate(qMax(0, fault.value));
    }
    return bytes;
}

int totalMs(const QList<ModuleEmulator::Fault>& faults, ModuleEmulator::FaultKind kind)
{
    int total = 0;
    for (const ModuleEmulator::Fault& fault : faults) {
        if (fault.kind == kind)
            total += qMax(0, fault.value);
    }
    return total;
}
} // namespace

void FaultScript::clear()
{
    m_faults.clear();
    m_counts.clear();
}

QList<FaultScript::Fault> FaultScript::take(Mode mode, quint8 command)
{
    // A new key starts at 0, so the first request counts as 1; requests that no fault matches are
    // counted too.
    const int occurrence = ++m_counts[countKey(mode, command)];
    QList<Fault> applying;
    for (const Fault& fault : m_faults) {
        if (fault.mode == mode && fault.command == command && (fault.occurrence == 0 || fault.occurrence == occurrence))
            applying << fault;
    }
    return applying;
}

bool FaultScript::contains(const QList<Fault>& faults, FaultKind kind)
{
    for (const Fault& fault : faults) {
        if (fault.kind == kind)
            return true;
    }
    return false;
}

QList<FaultScript::Chunk> FaultScript::shape(const QList<Fault>& faults, Mode mode, const ModuleReply& reply)
{
    const ModuleReply content = replaced(faults, mode, reply);
    const QByteArray bytes = bent(faults, mode, WireFormat::encode(mode, content.code, content.payload));
    const int delayMs = totalMs(faults, FaultKind::Delay);
    if (!contains(faults, FaultKind::SplitReply))
        return { { delayMs, bytes } };
    const int header = WireFormat::headerLength(mode);
    // With a Delay of 50 and a SplitReply of 20 the header is due at 50 ms and the rest at 70 ms.
    // A frame truncated to its header or less leaves the second chunk empty.
    return { { delayMs, bytes.left(header) }, { totalMs(faults, FaultKind::SplitReply), bytes.mid(header) } };
}
