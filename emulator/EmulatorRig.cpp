/*
 * Keeps a row of slots, each holding at most one live emulated unit that is reached through a
 * symbolic link of fixed name. plug builds a unit, gives it its identity, lets the setup callback
 * alter it, starts it and only then makes the link; unplug takes the link away first and then
 * stops the unit. A pulled unit stays in its slot until the next plug replaces it, so its records
 * can still be read; its port events are then carried over to the slot.
 */
#include "EmulatorRig.h"

#include "ModuleEmulator.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr int radioIdHighIndex = 3;
constexpr int radioIdLowIndex = 4;
constexpr quint32 radioIdLowBase = 0x5A000000;
} // namespace

struct EmulatorRig::Slot {
    std::unique_ptr<ModuleEmulator> unit;
    bool plugged = false;
    int units = 0;
    QList<PortOpenRecord::Event> pulledOpens; // of the units pulled before `unit`
};

quint32 EmulatorRig::radioIdHigh(int slot)
{
    return quint32(slot);
}

// Serial 3 gives 0x5A000003, whichever slot the unit goes into.
quint32 EmulatorRig::radioIdLow(int serial)
{
    return radioIdLowBase + quint32(serial);
}

EmulatorRig::EmulatorRig(int count, const QString& linkPrefix)
    : m_linkPrefix(linkPrefix)
{
    for (int k = 0; k < count; ++k)
        m_slots.push_back(std::make_unique<Slot>());
}

EmulatorRig::~EmulatorRig()
{
    for (int slot = 1; slot <= slotCount(); ++slot)
        unplug(slot);
}

QString EmulatorRig::linkPath(int slot) const
{
    return m_linkPrefix + QString::number(slot);
}

EmulatorRig::Slot* EmulatorRig::find(int slot) const
{
    // Slot 1 is element 0; zero, negative numbers and numbers past the last slot give nullptr,
    // which the callers test.
    return slot >= 1 && slot <= slotCount() ? m_slots[size_t(slot - 1)].get() : nullptr;
}

bool EmulatorRig::plug(int slot, QString* error)
{
    Slot* place = find(slot);
    QString problem;
    if (!place)
        problem = QStringLiteral("there is no slot %1 (1 to %2)").arg(slot).arg(slotCount());
    else if (place->plugged)
        problem = QStringLiteral("slot %1 holds a unit already").arg(slot);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    // Must come before the next assignment, which destroys the old unit together with its record.
    if (place->unit)
        place->pulledOpens += place->unit->openRecord().events();
    place->unit = std::make_unique<ModuleEmulator>();
    ModuleEmulator& unit = *place->unit;
    // Both running numbers go up before the start, so a plug that fails later has used one of
    // each.
    const int number = ++place->units;
    unit.setFactoryParam(radioIdHighIndex, radioIdHigh(slot));
    unit.setFactoryParam(radioIdLowIndex, radioIdLow(++m_serials));
    unit.setFirmwareVersion(oldPatch, oldMinor, oldMajor, oldBuild);
    unit.setUpdatedFirmwareVersion(updatedPatch, updatedMinor, updatedMajor, updatedBuild);
    // The callback runs after the defaults, so what it sets wins, and before the unit starts.
    if (m_setup)
        m_setup(slot, number, unit);
    if (!unit.start())
        problem = QStringLiteral("slot %1: cannot start a unit: %2").arg(slot).arg(unit.errorString());
    const QString link = linkPath(slot);
    // A link left behind by a rig that was killed would block the slot for good.
    if (problem.isEmpty() && QFileInfo(link).isSymLink())
        QFile::remove(link);
    // QFile::link does not overwrite, so a regular file of that name, which the step above leaves
    // alone, makes the plug fail.
    if (problem.isEmpty() && !QFile::link(unit.portName(), link))
        problem = QStringLiteral("slot %1: cannot make the link %2").arg(slot).arg(link);
    if (!problem.isEmpty()) {
        unit.stop();
        if (error)
            *error = problem;
        return false;
    }
    place->plugged = true;
    return true;
}

bool EmulatorRig::unplug(int slot)
{
    Slot* place = find(slot);
    if (!place || !place->plugged)
        return false;
    // The link goes with the device, as udev removes it, and the line hangs up.
    const QString link = linkPath(slot);
    // The target is compared so that a link since pointed at another port stays.
    if (QFileInfo(link).isSymLink() && QFile::symLinkTarget(link) == place->unit->portName())
        QFile::remove(link);
    place->unit->stop();
    place->plugged = false;
    return true;
}

bool EmulatorRig::isPlugged(int slot) const
{
    const Slot* place = find(slot);
    return place && place->plugged;
}

ModuleEmulator* EmulatorRig::unit(int slot) const
{
    const Slot* place = find(slot);
    return place ? place->unit.get() : nullptr;
}

int EmulatorRig::unitsPlugged(int slot) const
{
    const Slot* place = find(slot);
    return place ? place->units : 0;
}

QString EmulatorRig::portName(int slot) const
{
    // isPlugged is checked first because unit() also returns a pulled unit, or nullptr.
    return isPlugged(slot) ? unit(slot)->portName() : QString();
}

QList<PortOpenRecord::Event> EmulatorRig::opens(int slot) const
{
    const Slot* place = find(slot);
    if (!place)
        return {};
    QList<PortOpenRecord::Event> all = place->pulledOpens;
    if (place->unit)
        all += place->unit->openRecord().events();
    return all;
}

int EmulatorRig::openCount(int slot) const
{
    int count = 0;
    for (const PortOpenRecord::Event& event : opens(slot))
        count += event.kind == PortOpenRecord::EventKind::Opened ? 1 : 0;
    return count;
}
