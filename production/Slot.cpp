#include "Slot.h"

#include <QFileInfo>

#include <utility>

namespace {
const QString noModule = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "No module"));
const QString noAnswer = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "No answer"));
const QString removeModule = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Remove the module"));
} // namespace

Slot::Slot(const QString& port, const UnitJob::Inputs& inputs, JobGate gate)
    : m_port(port)
    , m_inputs(inputs)
    , m_gate(std::move(gate))
    , m_probe(port)
{
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, &Slot::poll);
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
        if (m_step != noModule)
            setState(SlotState::Empty, noModule);
        return;
    }
    if (!m_present.isValid())
        m_present.start();
    if (m_present.elapsed() >= settleMs)
        probeIfDue();
}

void Slot::watchRemoval(bool exists)
{
    if (!exists) {
        removed();
        return;
    }
    probeIfDue();
}

void Slot::probeIfDue()
{
    if (m_probe.isRunning() || (m_lastProbe.isValid() && m_lastProbe.elapsed() < probeIntervalMs))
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
        const bool settled = m_present.isValid() && m_present.elapsed() >= settleMs;
        if (settled && QFileInfo::exists(m_port) && m_gate())
            startJob(answer);
        return;
    }
    if (m_state != SlotState::WaitingForRemoval)
        return;
    if (answered) {
        m_answered = true;
        m_lastAnswer.start();
    } else if (m_answered && m_lastAnswer.elapsed() >= removalSilenceMs) {
        // Only a unit that answered can stop answering: one that never came back after its
        // update must be unplugged, or it would be taken for a new unit.
        removed();
    }
}

void Slot::startJob(UnitProbe::Answer found)
{
    m_job = std::make_unique<UnitJob>(m_port, m_inputs, found);
    connect(m_job.get(), &UnitJob::stateChanged, this, &Slot::setState);
    connect(m_job.get(), &UnitJob::logLine, this, &Slot::logLine);
    connect(m_job.get(), &UnitJob::finished, this, &Slot::jobFinished);
    emit logLine(found == UnitProbe::Answer::Module
            ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "A module answered with firmware %1"))
                  .arg(m_probe.firmwareVersion())
            : QStringLiteral(QT_TRANSLATE_NOOP("Messages", "A %1 bootloader answered")).arg(m_probe.variant()));
    m_job->start();
}

void Slot::jobFinished()
{
    const UnitRecord& record = m_job->record();
    m_answered = m_job->answeredLast();
    m_lastAnswer.start();
    m_lastProbe.start();
    emit logLine(record.passed() ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Passed: %1")).arg(record.message)
                                 : QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Failed (code %1): %2"))
                                       .arg(record.code)
                                       .arg(record.message));
    setState(SlotState::Done, record.message, record.passed() ? 100 : -1);
    emit unitFinished(record);
    setState(SlotState::WaitingForRemoval, removeModule);
    if (m_stopped)
        emit idle();
}

void Slot::removed()
{
    m_present.invalidate();
    m_answered = false;
    emit logLine(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The module was removed")));
    setState(SlotState::Empty, noModule);
}

void Slot::setState(SlotState state, const QString& step, int progress)
{
    m_state = state;
    m_step = step;
    emit changed(state, step, progress);
}
