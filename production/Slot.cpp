/*
 * Watches one port with a poll timer and turns what it sees into slot states. A new port must
 * outlast the settle timer before the probe asks it anything; an answer, the handled check and the
 * gate then lead to a job. While the job runs its signals set the state and polls do nothing.
 * Afterwards polling and probing go on only to notice that the unit has left, which resets the
 * slot for the next one. After stop() the slot emits idle once its probe or job has ended.
 */
#include "Slot.h"

#include <QFileInfo>

#include <utility>

namespace {
// These texts are also compared with m_step, so that a poll or probe that finds nothing new does
// not emit the same state again.
const QString noModule = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "No module"));
const QString plugged = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Unit plugged in"));
const QString noAnswer = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "No TQN Pro answered"));
const QString removeModule = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Remove the unit"));
} // namespace

Slot::Slot(
    const QString& port, const UnitJob::Inputs& inputs, const StationLimits& limits, JobGate gate, HandledCheck handled)
    : m_port(port)
    , m_inputs(inputs)
    , m_limits(limits)
    , m_gate(std::move(gate))
    , m_handled(std::move(handled))
    , m_probe(port)
{
    m_poll.setInterval(m_limits.pollMs);
    connect(&m_poll, &QTimer::timeout, this, &Slot::poll);
    m_settle.setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 percent, which is 50 ms on a settle time of
    // 1000 ms.
    m_settle.setTimerType(Qt::PreciseTimer);
    m_settle.setInterval(m_limits.settleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        // The first probe follows at once and does not wait for the next poll tick.
        m_settled = true;
        poll();
    });
    connect(&m_probe, &UnitProbe::finished, this, &Slot::probed);
}

Slot::~Slot() = default;

void Slot::start()
{
    setState(SlotState::Empty, noModule);
    m_poll.start();
    poll();
}

void Slot::stop()
{
    m_stopped = true;
    m_poll.stop();
    m_settle.stop();
    // If a probe or job still runs, probed() or jobFinished() emits idle later.
    if (!isBusy())
        emit idle();
}

bool Slot::isBusy() const
{
    return m_probe.isRunning() || (m_job && !m_job->isFinished());
}

void Slot::poll()
{
    const bool exists = QFileInfo::exists(m_port);
    if (m_state == SlotState::Empty)
        watchEmpty(exists);
    else if (m_state == SlotState::WaitingForRemoval)
        watchRemoval(exists);
}

void Slot::watchEmpty(bool exists)
{
    if (!exists) {
        // A port that went again before its second was up is never opened.
        m_present.invalidate();
        // The wait starts over with each sighting: a port seen at 0 ms, gone at 600 and back at
        // 900 is settled at 1900, not at 1000.
        m_settle.stop();
        m_settled = false;
        if (m_step != noModule)
            setState(SlotState::Empty, noModule);
        return;
    }
    if (!m_present.isValid()) {
        // The settle second counts from this first sighting, not from the next poll after it.
        m_present.start();
        m_plug = UnitPlug::of(m_port);
        m_settle.start();
        setState(SlotState::Empty, plugged);
        return;
    }
    if (m_settled)
        probeIfDue();
}

void Slot::watchRemoval(bool exists)
{
    // A path that exists is not enough: one unit may have been swapped for another between two
    // polls, which only the plug comparison shows.
    if (!exists || unitLeft()) {
        removed();
        return;
    }
    probeIfDue();
}

void Slot::probeIfDue()
{
    // The interval counts from the start of the last probe or the end of a job. With 500 ms, a
    // probe begun at 0 makes the polls at 100 to 400 ms return here.
    if (m_probe.isRunning() || (m_lastProbe.isValid() && m_lastProbe.elapsed() < m_limits.probeIntervalMs))
        return;
    m_lastProbe.start();
    m_probe.start();
}

void Slot::probed(UnitProbe::Answer answer)
{
    if (m_stopped) {
        if (!isBusy())
            emit idle();
        return;
    }
    const bool answered = answer != UnitProbe::Answer::None;
    if (m_state == SlotState::Empty) {
        if (!answered) {
            if (m_step != noAnswer)
                setState(SlotState::Empty, noAnswer);
            return;
        }
        // The port may have vanished while the probe was out, and an answer from before that must
        // not start a job.
        if (!m_settled || !QFileInfo::exists(m_port))
            return;
        // Only the unit found plugged when the slot started can be one handled before; after
        // that the slot sees every removal itself.
        if (m_firstPlug && m_handled && m_handled())
            waitForRemovalOfHandled();
        else if (m_gate())
            startJob(answer);
        return;
    }
    if (m_state != SlotState::WaitingForRemoval)
        return;
    if (answered) {
        m_answered = true;
        // Each answer restarts the silence: with a limit of 2000 ms and the last answer at 10000,
        // a failed probe at 11900 changes nothing and one at 12100 counts as removal.
        m_lastAnswer.start();
    } else if (m_answered && m_lastAnswer.elapsed() >= m_limits.removalSilenceMs) {
        // Only a unit that answered can stop answering: one that never came back after its
        // update must be unplugged, or it would be taken for a new unit.
        removed();
    }
}

void Slot::startJob(UnitProbe::Answer found)
{
    m_firstPlug = false;
    // Replaces the previous unit's job, which stays alive until here; isBusy() therefore asks the
    // job whether it has finished and not just whether it exists.
    m_job = std::make_unique<UnitJob>(m_port, m_inputs, m_limits, found);
    connect(m_job.get(), &UnitJob::stateChanged, this, &Slot::setState);
    connect(m_job.get(), &UnitJob::recordChanged, this, &Slot::unitChanged);
    connect(m_job.get(), &UnitJob::logLine, this, &Slot::logLine);
    connect(m_job.get(), &UnitJob::finished, this, &Slot::jobFinished);
    emit logLine(found == UnitProbe::Answer::Module
            ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "A module answered with firmware %1"))
                  .arg(m_probe.firmwareVersion())
            : QStringLiteral(QT_TRANSLATE_NOOP("Messages", "A %1 bootloader answered")).arg(m_probe.variant()));
    m_job->start();
}

void Slot::waitForRemovalOfHandled()
{
    // The unit has just answered the probe, so its later silence may count as removal, just as
    // after a job.
    m_answered = true;
    m_lastAnswer.start();
    emit logLine(QStringLiteral("This unit was handled already and has stayed plugged in"));
    setState(SlotState::WaitingForRemoval, removeModule);
}

void Slot::jobFinished()
{
    // The reference points into m_job, so the job must not be replaced before this method is done
    // with the record.
    const UnitRecord& record = m_job->record();
    m_answered = m_job->answeredLast();
    // Both clocks start afresh, so the time the job took counts neither as silence nor towards the
    // next probe.
    m_lastAnswer.start();
    m_lastProbe.start();
    emit logLine(record.passed() ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Passed: %1")).arg(record.message)
                                 : QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Failed (code %1): %2"))
                                       .arg(record.code)
                                       .arg(record.message));
    setState(SlotState::Done, record.message, record.passed() ? 100 : -1);
    emit unitFinished(record);
    // A unit pulled or swapped during its job is gone: whatever is there now is a new unit.
    m_plug = m_job->unitPlug();
    if (unitLeft())
        removed();
    else
        setState(SlotState::WaitingForRemoval, removeModule);
    // Read last, because a handler of unitFinished may have called stop() in the meantime.
    if (m_stopped)
        emit idle();
}

bool Slot::unitLeft() const
{
    return !m_plug.isBehind(m_port);
}

void Slot::removed()
{
    // Everything known about the unit is dropped, so even a port that never vanished has to be
    // sighted, settled and probed again.
    m_firstPlug = false;
    m_present.invalidate();
    m_settle.stop();
    m_settled = false;
    m_answered = false;
    emit logLine(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The module was removed")));
    setState(SlotState::Empty, noModule);
}

void Slot::setState(SlotState state, const QString& step, int progress)
{
    // Stored before the signal, so that a handler calling state() reads the new value.
    m_state = state;
    m_step = step;
    emit changed(state, step, progress);
}
