#ifndef FAULTOPTION_H
#define FAULTOPTION_H

#include "ModuleEmulator.h"

#include <QString>

// A scripted fault written as text, as tqn-emulator --fault takes it: comma-separated
// key=value pairs, e.g. "kind=close-line,mode=bootloader,command=0x57,occurrence=100,slot=2".
//   kind        no-reply, reply-code, truncate, split-reply, extra-bytes, bad-start-marker,
//               bad-end-marker, delay, close-line, replace-payload, jam-line, renumber (required)
//   command     the request code it applies to, decimal or 0x-hexadecimal (required)
//   mode        config (default) or bootloader
//   occurrence  the Nth such request, from 1 (default 1); 0 or "every" for each one
//   value       the kind's number: a reply code, a byte count or milliseconds
//   payload     hexadecimal bytes, for replace-payload; for renumber the index each pair names
//   slot, unit  on a rig: only the slot numbered so (from 1), only its Nth unit plugged (from 1)
struct FaultOption {
    ModuleEmulator::Fault fault { ModuleEmulator::FaultKind::NoReply, 0, 1, 0, {},
        ModuleEmulator::Mode::Configuration };
    int slot = 0; // 0: every slot
    int unit = 0; // 0: every unit

    bool appliesTo(int slotNumber, int unitNumber) const;
    // False with a message naming the part that is wrong.
    static bool parse(const QString& text, FaultOption& option, QString& error);
    static QString kindNames(); // "no-reply, reply-code, ...", for help texts
};

#endif // FAULTOPTION_H
