#ifndef RIGSESSION_H
#define RIGSESSION_H

#include "EmulatorRig.h"

#include <QByteArray>

#include <csignal>
#include <vector>

// tqn-emulator --rig: the rig's units plugged and pulled on commands read from standard input
// ("plug 3", "unplug 3") and, with a cycle, on a schedule, until a stop signal. Every slot
// starts with a unit in it. Each change is one line on standard output: "PLUG 3 LINK PORT" or
// "UNPLUG 3 LINK".
class RigSession {
public:
    // On a cycle each unit stays for cycleMs, its slot then stays empty for this long; the
    // slots' first units stay cycleMs * slot / slots, so that plugs come one at a time.
    static constexpr int cycleEmptyMs = 1000;

    RigSession(int slotCount, const QString& linkPrefix, int cycleMs, EmulatorRig::UnitSetup setup);
    // Serves until one of stopSignals (blocked by the caller) arrives; the exit code.
    int run(const sigset_t& stopSignals);

private:
    bool plug(int slot);
    bool unplug(int slot);
    void command(const QByteArray& line);
    void readCommands();
    void runSchedule(qint64 now);
    int nextWakeMs(qint64 now) const;

    EmulatorRig m_rig;
    int m_cycleMs;
    std::vector<qint64> m_nextChangeNs; // by slot - 1; 0: nothing scheduled
    QByteArray m_input;
    bool m_inputOpen = true;
};

#endif // RIGSESSION_H
