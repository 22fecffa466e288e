#ifndef UNITJOB_H
#define UNITJOB_H

#include "ParameterWrite.h"
#include "SlotState.h"
#include "StationLimits.h"
#include "TALU_Configurator.h"
#include "UnitPlug.h"
#include "UnitProbe.h"
#include "UnitRecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class ConfigurationProfile;
class ModuleUpdate;
class ProfilePlan;
class FirmwareFileCheck;

// What a station does with one unit, once: identify it, update it when a file is given,
// wait for it to answer again, give it the profile when one is given (never the radio
// identifier), read back and compare, and fill its record. Driven by the event loop of the
// owning thread; the update runs on an updater thread, every exchange on a transaction
// thread, and every wait is bounded.
class UnitJob : public QObject {
    Q_OBJECT

public:
    // What the station gives every job.
    struct Inputs {
        std::shared_ptr<const FirmwareFileCheck> file; // null: no update
        std::shared_ptr<const ConfigurationProfile> profile; // null: no configuration
        QString profileFile;
        // What every unit's record starts with: the station, the operator, the work order,
        // the image's and the profile's names and digests.
        UnitRecord recordTemplate;
    };
    UnitJob(const QString& slot, const Inputs& inputs, const StationLimits& limits, UnitProbe::Answer found);
    ~UnitJob() override;

    void start();
    bool isFinished() const { return m_phase == Phase::Finished; }
    const UnitRecord& record() const { return m_record; }
    // The unit answered the job's last exchange: it is still there to be watched for removal.
    bool answeredLast() const { return m_answeredLast; }
    // The unit the job worked on, as it was last seen behind the port.
    const UnitPlug& unitPlug() const { return m_plug; }

signals:
    void stateChanged(SlotState state, const QString& step, int progress);
    // The record learnt something the operator sees: the versions, the radio identifier.
    void recordChanged(const UnitRecord& record);
    void logLine(const QString& text);
    void finished();

private:
    enum class Phase { Idle, Identifying, Updating, Restarting, Reading, Writing, Checking, Finished };

    void identify();
    void afterIdentify();
    void startUpdate();
    void updateFinished();
    void askAfterRestart();
    void configure();
    void valuesRead();
    void written();
    void checked();
    void configuratorDone();
    void configuratorFailed(TALU_Configurator::configFailure_e failure);
    void enter(Phase phase, SlotState state, const QString& step, int progress = -1);
    // Adds the time since the phase began to the record's time for it.
    void closePhase();
    QString radioId() const;
    void finish(int code, const QString& message);
    void pass();
    QString moduleVersion() const;

    const QString m_slot;
    const Inputs m_inputs;
    const StationLimits m_limits;
    const UnitProbe::Answer m_found;
    TALU_Configurator m_configurator;
    std::unique_ptr<ModuleUpdate> m_update;
    std::unique_ptr<ProfilePlan> m_plan;
    ParameterWrite m_write;
    UnitRecord m_record;
    Phase m_phase = Phase::Idle;
    QElapsedTimer m_restartClock;
    QElapsedTimer m_phaseClock;
    bool m_valuesFresh = false; // the parameters were read since the module last started
    QTimer m_sequenceLimit;
    QString m_step;
    UnitPlug m_plug; // the unit behind the port when the job began, or when it answered after its restart
    int m_progress = -1;
    bool m_answeredLast = false;
};

#endif // UNITJOB_H
