#ifndef EMULATORRIG_H
#define EMULATORRIG_H

#include "PortOpenRecord.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ModuleEmulator;

// A test rig of emulated modules that come and go behind fixed links, DIR/slot1 ... DIR/slotN,
// as units are plugged into and pulled from the slots of a hub. Each plug is a new unit on a new
// pseudo-terminal: a radio identifier of its own, the old firmware version (and the updated one
// once an update has booted). Pulling it removes the link and hangs the line up, as a USB
// device's port vanishes: a host that holds the port sees it die. Slots count from 1.
// Belongs to the thread that made it; the units serve on threads of their own.
class EmulatorRig {
public:
    // Called for each new unit before it is plugged, to script it: slot from 1, and which unit
    // of that slot it is, from 1.
    using UnitSetup = std::function<void(int slot, int unit, ModuleEmulator& module)>;

    // A unit's radio identifier: its slot as the high word (parameter 3), the rig's running
    // number of the unit, from 1, in the low word (parameter 4). Then the firmware version every
    // unit is plugged with, and the one it reports once an update has booted.
    static quint32 radioIdHigh(int slot);
    static quint32 radioIdLow(int serial); // serial: the rig's Nth unit, from 1
    static constexpr quint16 oldPatch = 3;
    static constexpr quint8 oldMinor = 2;
    static constexpr quint8 oldMajor = 1;
    static constexpr quint32 oldBuild = 0x5A17C0DE;
    static constexpr quint16 updatedPatch = 0;
    static constexpr quint8 updatedMinor = 3;
    static constexpr quint8 updatedMajor = 1;
    static constexpr quint32 updatedBuild = 0x5A18D00D;

    EmulatorRig(int count, const QString& linkPrefix); // count slots
    ~EmulatorRig(); // pulls every unit
    EmulatorRig(const EmulatorRig&) = delete;
    EmulatorRig& operator=(const EmulatorRig&) = delete;

    int slotCount() const { return int(m_slots.size()); }
    QString linkPath(int slot) const;
    void setUnitSetup(UnitSetup setup) { m_setup = std::move(setup); }

    // A new unit into an empty slot; false with a message when the slot is taken or does not
    // exist, or the unit or its link cannot be made.
    bool plug(int slot, QString* error = nullptr);
    bool unplug(int slot); // false when the slot is empty or does not exist
    bool isPlugged(int slot) const;
    // The unit plugged in, or after unplug the one last pulled (its transcript and record are
    // kept until the next plug); nullptr before the first plug.
    ModuleEmulator* unit(int slot) const;
    int unitsPlugged(int slot) const; // how many units the slot has had
    QString portName(int slot) const; // the plugged unit's pseudo-terminal, empty when empty
    // Every open of the port of any unit this slot has had, in order.
    QList<PortOpenRecord::Event> opens(int slot) const;
    int openCount(int slot) const;

private:
    struct Slot;
    Slot* find(int slot) const;

    QString m_linkPrefix;
    std::vector<std::unique_ptr<Slot>> m_slots;
    UnitSetup m_setup;
    int m_serials = 0;
};

#endif // EMULATORRIG_H
