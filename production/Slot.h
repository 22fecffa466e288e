#ifndef SLOT_H
#define SLOT_H

#include "SlotState.h"
#include "StationLimits.h"
#include "UnitJob.h"
#include "UnitPlug.h"
#include "UnitProbe.h"
#include "UnitRecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// One named port of a station. It watches for a unit: the port exists for a second and a
// TQN Pro (or its bootloader) answers. Then one job runs; after it the slot only waits for
// the unit to go (its port vanishes, or it stops answering for a while) before it acts again.
// No timer ever starts a second job on a unit that stayed plugged.
class Slot : public QObject {
    Q_OBJECT

public:
    // Asked before a job starts; false keeps the unit waiting (the station is stopping or has counted enough).
    using JobGate = std::function<bool()>;
    // Asked before that: true when the unit plugged now was handled already (by this station
    // before it was started again); the slot then only waits for it to go.
    using HandledCheck = std::function<bool()>;

    Slot(const QString& port, const UnitJob::Inputs& inputs, const StationLimits& limits, JobGate gate,
        HandledCheck handled = nullptr);
    ~Slot() override;

    QString port() const { return m_port; }
    SlotState state() const { return m_state; }
    void start();
    // No new job; a running one finishes and is recorded.
    void stop();
    // A probe or a job is running.
    bool isBusy() const;

signals:
    void changed(SlotState state, const QString& step, int progress);
    // The running unit's record as far as it is known (versions, radio identifier).
    void unitChanged(const UnitRecord& record);
    void logLine(const QString& text);
    void unitFinished(const UnitRecord& record);
    // After stop(), once nothing runs any more.
    void idle();

private:
    void poll();
    void watchEmpty(bool exists);
    void watchRemoval(bool exists);
    void probeIfDue();
    void probed(UnitProbe::Answer answer);
    void startJob(UnitProbe::Answer found);
    void waitForRemovalOfHandled();
    void jobFinished();
    void removed();
    // The unit seen first is no longer behind the port: pulled, or swapped for another.
    bool unitLeft() const;
    void setState(SlotState state, const QString& step, int progress = -1);

    const QString m_port;
    const UnitJob::Inputs m_inputs;
    const StationLimits m_limits;
    const JobGate m_gate;
    const HandledCheck m_handled;
    UnitProbe m_probe;
    std::unique_ptr<UnitJob> m_job;
    QTimer m_poll;
    QTimer m_settle; // from the first sighting of the port to the first look at it
    UnitPlug m_plug; // the unit behind the port since its first sighting
    QElapsedTimer m_present; // since the port appeared; invalid while it is absent
    QElapsedTimer m_lastProbe;
    QElapsedTimer m_lastAnswer;
    SlotState m_state = SlotState::Empty;
    QString m_step;
    bool m_answered = false; // the unit answered since its job ended
    bool m_settled = false; // the port has been there for the settle time since its first sighting
    bool m_stopped = false;
    bool m_firstPlug = true; // no unit has been handled or removed since the slot started
};

#endif // SLOT_H
