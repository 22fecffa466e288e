/*
 * Runs a rig of emulated units in a single loop that waits for a stop signal, a command on
 * standard input or the next scheduled change. Commands and schedule both end in plug() and
 * unplug(), which print the change and, on a cycle, set the slot's next change time. Those times,
 * one per slot, are the state the loop shares: nextWakeMs() turns the earliest into the poll
 * timeout, and runSchedule() carries out those that are due.
 */
#include "RigSession.h"

#include "ModuleEmulator.h"

#include <QList>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
constexpr qint64 nsPerMs = 1000000;

qint64 nowNs()
{
    // The steady clock keeps the schedule in place when the system time is set.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void complain(const QString& message)
{
    std::fprintf(stderr, "tqn-emulator: %s\n", qPrintable(message));
}
} // namespace

RigSession::RigSession(int slotCount, const QString& linkPrefix, int cycleMs, EmulatorRig::UnitSetup setup)
    : m_rig(slotCount, linkPrefix)
    , m_cycleMs(cycleMs)
    , m_nextChangeNs(size_t(slotCount), 0)
{
    m_rig.setUnitSetup(std::move(setup));
}

int RigSession::run(const sigset_t& stopSignals)
{
    // The signals must be blocked already, or they would take their usual effect instead of
    // becoming readable here.
    const int stops = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (stops < 0) {
        complain(QStringLiteral("cannot wait for signals"));
        return 2;
    }
    const qint64 start = nowNs();
    for (int slot = 1; slot <= m_rig.slotCount(); ++slot) {
        if (!plug(slot)) {
            ::close(stops);
            return 2;
        }
        // With 4 slots and a cycle of 8000 ms the first changes fall 8000, 10000, 12000 and 14000
        // ms after the start. This replaces the time plug() has just set.
        if (m_cycleMs > 0)
            // Every first unit stays a whole cycle, time for its work, and the slots then take turns.
            m_nextChangeNs[size_t(slot - 1)]
                = start + qint64(m_cycleMs) * nsPerMs * (m_rig.slotCount() + slot - 1) / m_rig.slotCount();
    }
    for (;;) {
        // poll() skips a negative descriptor, so a closed input no longer wakes the loop.
        pollfd fds[2] = { { stops, POLLIN, 0 }, { m_inputOpen ? STDIN_FILENO : -1, POLLIN, 0 } };
        if (::poll(fds, 2, nextWakeMs(nowNs())) < 0 && errno != EINTR)
            break;
        // Looked at first, so a stop signal wins over commands that arrived with it.
        if (fds[0].revents & POLLIN)
            break;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            readCommands();
        runSchedule(nowNs());
    }
    ::close(stops);
    return 0;
}

bool RigSession::plug(int slot)
{
    QString error;
    if (!m_rig.plug(slot, &error)) {
        complain(error);
        // On a cycle the slot tries again, as an operator would with the next unit.
        if (m_cycleMs > 0 && slot >= 1 && slot <= m_rig.slotCount() && !m_rig.isPlugged(slot))
            m_nextChangeNs[size_t(slot - 1)] = nowNs() + cycleEmptyMs * nsPerMs;
        return false;
    }
    std::printf("PLUG %d %s %s\n", slot, qPrintable(m_rig.linkPath(slot)), qPrintable(m_rig.portName(slot)));
    std::fflush(stdout);
    if (m_cycleMs > 0)
        m_nextChangeNs[size_t(slot - 1)] = nowNs() + qint64(m_cycleMs) * nsPerMs;
    return true;
}

bool RigSession::unplug(int slot)
{
    if (!m_rig.unplug(slot)) {
        // Slot numbers come straight from the commands, so one out of range ends here, before it
        // is used as an index.
        complain(slot >= 1 && slot <= m_rig.slotCount()
                ? QStringLiteral("slot %1 is empty").arg(slot)
                : QStringLiteral("there is no slot %1 (1 to %2)").arg(slot).arg(m_rig.slotCount()));
        return false;
    }
    std::printf("UNPLUG %d %s\n", slot, qPrintable(m_rig.linkPath(slot)));
    std::fflush(stdout);
    // This holds for an unplug by command too: on a cycle the slot is filled again after
    // cycleEmptyMs.
    if (m_cycleMs > 0)
        m_nextChangeNs[size_t(slot - 1)] = nowNs() + cycleEmptyMs * nsPerMs;
    return true;
}

void RigSession::command(const QByteArray& line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    // Splitting an empty line still gives one empty word, so constFirst() has something to return.
    if (words.constFirst().isEmpty())
        return;
    bool isNumber = false;
    const int slot = words.size() == 2 ? words[1].toInt(&isNumber) : 0;
    if (isNumber && words[0] == "plug")
        plug(slot);
    else if (isNumber && words[0] == "unplug")
        unplug(slot);
    else
        complain(
            QStringLiteral("unknown command \"%1\" (plug N or unplug N)").arg(QString::fromLocal8Bit(line.trimmed())));
}

// Whole lines only; at the end of the input the schedule goes on alone.
void RigSession::readCommands()
{
    char buffer[1024];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        if (count == 0 || (errno != EINTR && errno != EAGAIN))
            m_inputOpen = false;
        // The last line may lack its line end; it is carried out all the same.
        if (!m_inputOpen && !m_input.isEmpty())
            command(m_input);
        return;
    }
    m_input.append(buffer, int(count));
    // Of "plug 3\nunpl" the first part is carried out, and "unpl" stays until the rest arrives.
    for (int end = m_input.indexOf('\n'); end >= 0; end = m_input.indexOf('\n')) {
        command(m_input.left(end));
        m_input.remove(0, end + 1);
    }
}

void RigSession::runSchedule(qint64 now)
{
    for (int slot = 1; slot <= m_rig.slotCount(); ++slot) {
        const qint64 due = m_nextChangeNs[size_t(slot - 1)];
        if (due == 0 || due > now)
            continue;
        // Cleared before the change, since plug() and unplug() set the next time themselves.
        m_nextChangeNs[size_t(slot - 1)] = 0;
        if (m_rig.isPlugged(slot))
            unplug(slot);
        else
            plug(slot);
    }
}

int RigSession::nextWakeMs(qint64 now) const
{
    qint64 earliest = -1;
    for (const qint64 due : m_nextChangeNs) {
        if (due > 0)
            earliest = earliest < 0 ? due : qMin(earliest, due);
    }
    if (earliest < 0)
        return -1;
    // Rounded up: 1.2 ms left gives 2, as waking early would find nothing due and poll again. A
    // time already past gives 0, because a negative timeout would wait without end.
    return int(qMax<qint64>(0, (earliest - now + nsPerMs - 1) / nsPerMs));
}
