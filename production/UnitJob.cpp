/*
 * Takes one unit through identifying, updating, restarting, configuring and checking as a chain of
 * phases, each started from the event loop and ended by a signal. Requests go to m_configurator;
 * its answer arrives in configuratorDone, where m_phase decides what follows, and failures and
 * time-outs arrive in configuratorFailed. The firmware update reports to updateFinished instead.
 * Without a file or a profile the steps for it are skipped. Each outcome passes through finish,
 * which completes m_record before it signals.
 */
#include "UnitJob.h"

#include "ConfigText.h"
#include "ConfigurationProfile.h"
#include "ExitCode.h"
#include "FirmwareFileCheck.h"
#include "ModuleUpdate.h"
#include "ParameterIndex.h"
#include "PortDoctor.h"
#include "PortIdentity.h"
#include "ProfilePlan.h"
#include "TALU_Updater_Worker.h"

namespace {
const QString matches = QStringLiteral("matches");

// Singular and plural are separate whole texts so that each can be translated: 1 gives "1
// parameter", 3 gives "3 parameters".
QString parameterCount(int count)
{
    return count == 1 ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "1 parameter"))
                      : QStringLiteral(QT_TRANSLATE_NOOP("Messages", "%1 parameters")).arg(count);
}
} // namespace

UnitJob::UnitJob(const QString& slot, const Inputs& inputs, const StationLimits& limits, UnitProbe::Answer found)
    : m_slot(slot)
    , m_inputs(inputs)
    , m_limits(limits)
    , m_found(found)
{
    m_configurator.portName = slot;
    connect(&m_configurator, &TALU_Configurator::updateConfigValues, this, &UnitJob::configuratorDone);
    connect(&m_configurator, &TALU_Configurator::configFailure, this, &UnitJob::configuratorFailed);
    // One timer bounds a whole sequence of requests, not each request. Running out counts as a
    // transaction error, so it takes the same path as a failed exchange, including the retry while
    // the module restarts.
    m_sequenceLimit.setSingleShot(true);
    m_sequenceLimit.setInterval(m_limits.sequenceLimitMs);
    connect(&m_sequenceLimit, &QTimer::timeout, this,
        [this] { configuratorFailed(TALU_Configurator::CONFIG_FAILURE_TRANSACTION_ERROR); });
}

// Defined here because the header only forward-declares ModuleUpdate and ProfilePlan, and
// unique_ptr needs the complete types to delete them.
UnitJob::~UnitJob() = default;

void UnitJob::start()
{
    // The template replaces the whole record, so it must be copied before any field of this unit
    // is set.
    m_record = m_inputs.recordTemplate;
    m_record.newRecordId();
    m_record.slot = m_slot;
    m_record.byPath = PortIdentity::byPath(m_slot);
    m_record.usbSerial = PortIdentity::usbSerial(m_slot);
    m_record.start = QDateTime::currentDateTimeUtc();
    m_phaseClock.start();
    // Taken before the first exchange, so that a failed update can tell whether this same unit is
    // still plugged in.
    m_plug = UnitPlug::of(m_slot);
    if (m_inputs.file)
        m_record.imageFile = QFileInfo(m_inputs.file->fileName()).fileName();
    if (m_inputs.profile)
        m_record.profileFile = QFileInfo(m_inputs.profileFile).fileName();
    // The probe has already had its answer from the bootloader, so the version and parameter
    // requests are skipped and m_valuesFresh stays false. The phase is still entered, for the
    // state shown and the time recorded.
    if (m_found == UnitProbe::Answer::Bootloader) {
        enter(Phase::Identifying, SlotState::Identifying,
            QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The module is in its bootloader")));
        m_answeredLast = true;
        afterIdentify();
        return;
    }
    identify();
}

void UnitJob::identify()
{
    enter(Phase::Identifying, SlotState::Identifying,
        QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Reading the versions")));
    // Started before the requests are made, so that the limit covers all three of them together.
    m_sequenceLimit.start();
    m_configurator.getTALUVersion();
    m_configurator.getConfigVersion();
    // The radio identifier, for the record; a profile starts from these values too.
    m_configurator.readParam(ParameterIndex::first, ParameterIndex::count);
}

void UnitJob::afterIdentify()
{
    // A file leads to the update from either state. Without one, only a running module can go on,
    // since the configuration is read from and written to its firmware.
    if (m_inputs.file) {
        startUpdate();
        return;
    }
    if (m_found == UnitProbe::Answer::Bootloader) {
        finish(ExitCode::unexpectedReply,
            QStringLiteral(QT_TRANSLATE_NOOP(
                "Messages", "The module is in its bootloader; a firmware file is needed to finish its update.")));
        return;
    }
    configure();
}

void UnitJob::startUpdate()
{
    // Starting at 0 rather than the default -1 shows progress at once; a first report of 0 percent
    // is then dropped as unchanged.
    enter(Phase::Updating, SlotState::Updating, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Updating")), 0);
    // The port must be free for the jump and the update.
    if (m_configurator.currentTransaction)
        m_configurator.currentTransaction->wait();
    m_update = std::make_unique<ModuleUpdate>(m_slot, m_inputs.file);
    m_update->setBootloaderStartMs(m_limits.bootloaderStartMs);
    // Text and percentage arrive separately but are shown together: each handler keeps its own
    // part in m_step or m_progress and sends it with the last value of the other.
    connect(m_update.get(), &ModuleUpdate::statusText, this, [this](const QString& text) {
        emit logLine(text);
        m_step = text;
        emit stateChanged(SlotState::Updating, text, m_progress);
    });
    connect(m_update.get(), &ModuleUpdate::progress, this, [this](int percent) {
        if (percent == m_progress)
            return;
        m_progress = percent;
        emit stateChanged(SlotState::Updating, m_step, percent);
    });
    connect(m_update.get(), &ModuleUpdate::finished, this, &UnitJob::updateFinished);
    if (m_found == UnitProbe::Answer::Bootloader)
        m_update->startInBootloader();
    else
        m_update->start();
}

void UnitJob::updateFinished()
{
    const moduleRecord_s& update = m_update->record();
    // Done before the outcome is looked at, so that a failed update leaves its details in the
    // record too.
    update.fillUnit(&m_record);
    if (update.code != TALU_Updater_Worker::updateSucceeded) {
        // A bootloader that answered stays until the unit is taken away.
        m_answeredLast = update.code != TALU_Updater_Worker::portOpenFailed
            && update.code != TALU_Updater_Worker::bootloaderSilent;
        // Once the updater has started, a unit no longer behind the port was pulled out. The
        // update's code is kept, but the message tells the operator what to do, and m_answeredLast
        // is cleared because there is no unit left to watch.
        if (m_update->updaterStarted() && !m_plug.isBehind(m_slot)) {
            m_answeredLast = false;
            finish(update.code,
                QStringLiteral("Removed during the update: it has no firmware now. Plug it in again to finish."));
            return;
        }
        finish(update.code, update.message);
        return;
    }
    // What was read before the update belongs to the old firmware, and nothing has answered since
    // the restart. Both flags are set again by the first answer in configuratorDone.
    m_answeredLast = false;
    m_valuesFresh = false;
    enter(Phase::Restarting, SlotState::Restarting,
        QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Waiting for the module to restart")), 100);
    // Runs across all the attempts, while m_sequenceLimit starts afresh with each one.
    m_restartClock.start();
    askAfterRestart();
}

void UnitJob::askAfterRestart()
{
    // Also called after a retry pause, during which a late answer may have moved the job on;
    // asking again would then disturb the next phase.
    if (m_phase != Phase::Restarting)
        return;
    m_sequenceLimit.start();
    m_configurator.getTALUVersion();
    m_configurator.getConfigVersion();
    m_configurator.readParam(ParameterIndex::first, ParameterIndex::count);
}

void UnitJob::configure()
{
    if (!m_inputs.profile) {
        pass();
        return;
    }
    // Identifying and restarting both read all the parameters, so their values serve here without
    // another exchange. The Reading phase is entered all the same, so that the time counts as
    // configuration.
    if (m_valuesFresh) {
        enter(Phase::Reading, SlotState::Configuring,
            QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Reading the configuration")));
        valuesRead();
        return;
    }
    enter(Phase::Reading, SlotState::Configuring,
        QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Reading the configuration")));
    m_sequenceLimit.start();
    m_configurator.readParam(ParameterIndex::first, ParameterIndex::count);
}

void UnitJob::valuesRead()
{
    m_record.radioIdAfter = radioId();
    emit recordChanged(m_record);
    const ConfigurationProfile& profile = *m_inputs.profile;
    // Checked before the plan is made, so a refused profile leaves the module's configuration
    // untouched.
    if (!profile.fitsVersion(m_configurator)) {
        finish(ExitCode::profileRefused,
            QStringLiteral(
                QT_TRANSLATE_NOOP("Messages", "Refused: the profile was made on firmware %1, this module runs %2."))
                .arg(profile.versionText(), moduleVersion()));
        return;
    }
    m_plan = std::make_unique<ProfilePlan>(profile, m_configurator, false);
    // Listed before anything is written: a job that fails while writing still shows what it set
    // out to change, and pass takes its count from this list.
    for (const ProfilePlan::change_s& change : m_plan->changes())
        m_record.changedParameters.append(ProfilePlan::changeText(change));
    // The values just read already agree with the profile, so there is nothing to write or read
    // back, and the verdict is the same as after a successful comparison.
    if (m_plan->isEmpty()) {
        m_record.readBack = matches;
        pass();
        return;
    }
    enter(Phase::Writing, SlotState::Configuring,
        QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Writing %1")).arg(parameterCount(m_plan->changes().size())));
    for (const QString& text : qAsConst(m_record.changedParameters))
        emit logLine(text);
    m_sequenceLimit.start();
    // The end of the write comes back as configuratorDone in the Writing phase, which calls
    // written.
    m_write.queue(m_configurator, m_plan->writeChanges());
}

void UnitJob::written()
{
    enter(Phase::Checking, SlotState::Checking, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Reading back")));
    m_sequenceLimit.start();
    // Asks the module itself for its values again, so that checked compares what it now holds and
    // not what was sent.
    m_configurator.readParam(ParameterIndex::first, ParameterIndex::count);
}

void UnitJob::checked()
{
    // An empty text means that all is as written; otherwise the text serves both as the recorded
    // verdict and as the job's message.
    const QString mismatch = m_write.readBackMismatch(m_configurator);
    if (!mismatch.isEmpty()) {
        m_record.readBack = mismatch;
        finish(ExitCode::unexpectedReply, mismatch);
        return;
    }
    m_record.readBack = matches;
    pass();
}

// Takes an answer as the end of the current sequence. The limit is stopped first, because the next
// step may start it again.
void UnitJob::configuratorDone()
{
    m_sequenceLimit.stop();
    m_answeredLast = true;
    switch (m_phase) {
    case Phase::Identifying:
        m_record.firmwareVersion = moduleVersion();
        m_record.configVersion = QString::number(m_configurator.configVersion);
        m_record.radioIdBefore = radioId();
        // Without an update there is no restart to read the identifier after, so the one just read
        // stands for both.
        if (!m_inputs.file)
            m_record.radioIdAfter = m_record.radioIdBefore;
        m_valuesFresh = true;
        emit recordChanged(m_record);
        afterIdentify();
        break;
    case Phase::Restarting:
        m_record.firmwareVersionAfter = moduleVersion();
        m_record.configVersionAfter = QString::number(m_configurator.configVersion);
        m_record.radioIdAfter = radioId();
        m_valuesFresh = true;
        emit logLine(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Restarted with firmware %1"))
                         .arg(m_record.firmwareVersionAfter));
        // A port made anew by the restart still leads to this unit: it has just answered there.
        m_plug = UnitPlug::of(m_slot);
        emit recordChanged(m_record);
        configure();
        break;
    case Phase::Reading:
        valuesRead();
        break;
    case Phase::Writing:
        written();
        break;
    case Phase::Checking:
        // Taken from the values read back, and before checked, which ends the job and signals that
        // the record is complete.
        m_record.radioIdAfter = radioId();
        checked();
        break;
    // A late answer in these phases must not start a step.
    case Phase::Idle:
    case Phase::Updating:
    case Phase::Finished:
        break;
    }
}

// A failure during the restart is expected and leads to another attempt until the time is used up;
// in the other phases that wait for an answer it ends the job.
void UnitJob::configuratorFailed(TALU_Configurator::configFailure_e failure)
{
    m_sequenceLimit.stop();
    if (m_phase == Phase::Restarting) {
        // Its port may be gone for a while: asked again after a pause.
        if (m_restartClock.elapsed() + m_limits.restartRetryMs < m_limits.restartLimitMs) {
            // Tied to this object, so the call is dropped if the job is destroyed during the
            // pause.
            QTimer::singleShot(m_limits.restartRetryMs, this, &UnitJob::askAfterRestart);
            return;
        }
        finish(ExitCode::exchangeFailed,
            QStringLiteral(
                QT_TRANSLATE_NOOP("Messages", "The module did not answer within %1 s of its update; replug it."))
                .arg(m_limits.restartLimitMs / 1000));
        return;
    }
    if (m_phase == Phase::Idle || m_phase == Phase::Updating || m_phase == Phase::Finished)
        return;
    // A reply that does not fit still came from the unit.
    m_answeredLast = failure == TALU_Configurator::CONFIG_FAILURE_INVALID_RESPONSE;
    const QString message = ConfigText::failureMessage(failure);
    // An unfitting reply proves that the port works, so only a failure without a reply gets the
    // text about the port's holders.
    if (m_answeredLast)
        finish(ExitCode::unexpectedReply, message);
    else
        finish(ExitCode::exchangeFailed, PortDoctor::withHolders(message, m_slot, QLatin1Char(' ')));
}

void UnitJob::enter(Phase phase, SlotState state, const QString& step, int progress)
{
    // Must come before m_phase changes, or the time would be added to the phase being entered.
    closePhase();
    m_phase = phase;
    m_step = step;
    m_progress = progress;
    emit stateChanged(state, step, progress);
}

void UnitJob::finish(int code, const QString& message)
{
    m_record.code = code;
    m_record.message = message;
    m_record.end = QDateTime::currentDateTimeUtc();
    closePhase();
    // Set before the signal, so that a receiver sees isFinished as true and late answers or
    // failures are ignored.
    m_phase = Phase::Finished;
    emit finished();
}

// One whole sentence for each outcome, so that a window can show it in the user's language.
void UnitJob::pass()
{
    const QString version = m_record.firmwareVersionAfter;
    // The list is empty when the plan was, which selects the "already as the profile" wording.
    // With a file and two changes the message ends in "2 parameters written and read back."
    const bool unchanged = m_record.changedParameters.isEmpty();
    const QString written = parameterCount(m_record.changedParameters.size());
    QString message;
    if (!m_inputs.profile)
        message = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Updated to %1.")).arg(version);
    else if (!m_inputs.file)
        message = unchanged ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Configuration already as the profile."))
                            : QStringLiteral(QT_TRANSLATE_NOOP("Messages", "%1 written and read back.")).arg(written);
    else
        message = unchanged
            ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Updated to %1; configuration already as the profile."))
                  .arg(version)
            : QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Updated to %1; %2 written and read back."))
                  .arg(version, written);
    finish(ExitCode::success, message);
}

// Formats whatever version m_configurator read last, so the same call gives the old version while
// identifying and the new one after the restart.
QString UnitJob::moduleVersion() const
{
    return ConfigText::firmwareVersion(m_configurator.versionMajor, m_configurator.versionMinor,
        m_configurator.versionPatch, m_configurator.versionBuild);
}

void UnitJob::closePhase()
{
    // Reading the clock also restarts it, so each phase is timed from the end of the one before.
    // Times are added up because phases share a field: 200 ms of reading and 300 ms of writing
    // make 500 ms in msConfigure.
    const qint64 ms = m_phaseClock.isValid() ? m_phaseClock.restart() : 0;
    switch (m_phase) {
    case Phase::Identifying:
        m_record.msIdentify += ms;
        break;
    case Phase::Restarting:
        m_record.msRestart += ms;
        break;
    case Phase::Reading:
    case Phase::Writing:
        m_record.msConfigure += ms;
        break;
    case Phase::Checking:
        m_record.msCheck += ms;
        break;
    case Phase::Idle:
    case Phase::Updating: // the update's own phases come with its record
    case Phase::Finished:
        break;
    }
}

// Joins the two parameters that hold the identifier's halves, as last read; call it only once the
// parameters have been read.
QString UnitJob::radioId() const
{
    return ConfigText::radioId(m_configurator.params[ParameterIndex::radioIdHigh].value,
        m_configurator.params[ParameterIndex::radioIdLow].value);
}
