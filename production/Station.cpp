/*
 * Owns the slots of a station and everything they share: the loaded inputs, the report, the record
 * writer and the counters. start() checks and opens all of that before it adds the first slot.
 * Slots ask back through two callbacks, whether their unit was handled already and whether another
 * job may start, and hand each finished record to unitDone(), which counts, stores and reports it.
 * A stop, by the caller or by the unit count, ends in finishIfIdle(), which waits until no slot is
 * busy.
 */
#include "Station.h"

#include "DeviceNode.h"
#include "ExitCode.h"
#include "PortIdentity.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "Slot.h"
#include "StationSetup.h"
#include "UpdateReport.h"

#include <QSysInfo>

Station::Station(const Options& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_setup(std::make_unique<StationSetup>())
{
    // Queued signal connections can carry these types only once they are registered with Qt's
    // meta-type system.
    qRegisterMetaType<SlotState>();
    qRegisterMetaType<UnitRecord>();
    m_matchTimer.setInterval(options.limits.matchIntervalMs);
    connect(&m_matchTimer, &QTimer::timeout, this, &Station::watchMatches);
    m_stationName = options.stationName.isEmpty() ? QSysInfo::machineHostName() : options.stationName;
}

Station::~Station() = default;

bool Station::start(QString* error)
{
    // A station runs once. A start() that failed leaves both flags clear, so it can be called
    // again.
    if (m_running || m_finished) {
        *error = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The station has been started already."));
        return false;
    }
    QStringList named;
    if (!m_options.ports.isEmpty() && !m_options.match.isEmpty()) {
        m_startFailureCode = ExitCode::usage;
        *error = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Give either ports or a match, not both."));
        return false;
    }
    if (m_options.ports.isEmpty() && m_options.match.isEmpty()) {
        m_startFailureCode = ExitCode::noPort;
        *error = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "No slot is named: give ports or a match."));
        return false;
    }
    // With a match and no ports this passes and leaves the list empty; the slots then come from
    // watchMatches().
    if (!StationSetup::slotsFor(m_options.ports, &named, error)) {
        m_startFailureCode = ExitCode::usage;
        return false;
    }
    UnitRecord recordTemplate;
    recordTemplate.station = m_stationName;
    recordTemplate.operatorName = m_options.operatorName;
    recordTemplate.workOrder = m_options.workOrder;
    if (!m_setup->prepare(m_options.firmwareFile, m_options.profileFile, recordTemplate, error)) {
        m_startFailureCode = m_setup->failureCode();
        return false;
    }
    if (!m_options.reportFile.isEmpty()) {
        m_report = std::make_unique<UpdateReport>();
        if (!m_report->open(m_options.reportFile, UnitRecord::fieldNames(), error)) {
            m_startFailureCode = ExitCode::reportNotWritten;
            return false;
        }
    }
    if (m_options.database.kind != RecordTarget::Kind::None) {
        m_plugs = std::make_unique<RecordStore>(m_options.database);
        m_writer = std::make_unique<RecordWriter>(m_options.database);
        connect(m_writer.get(), &RecordWriter::waitingChanged, this, &Station::showWaiting);
        connect(m_writer.get(), &RecordWriter::writeFailed, this, [this](const QString& slot, const QString& why) {
            m_recordFailed = true;
            emit logLine(slot, QStringLiteral("The record was not stored: %1.").arg(why));
        });
        if (!m_plugs->open(error) || !m_writer->start(error)) {
            m_startFailureCode = ExitCode::recordsNotWritten;
            // The two pointers are either both set or both null, since handledAlready() and
            // storeRecord() each choose their path by testing one of them.
            m_writer.reset();
            m_plugs.reset();
            return false;
        }
    }
    // Set before the first slot starts, because slots emit signals from their start() and stop()
    // does nothing while this is false.
    m_running = true;
    for (const QString& slot : qAsConst(named))
        addSlot(slot);
    if (!m_options.match.isEmpty()) {
        // The first look is made now, as the timer fires only after a full interval.
        watchMatches();
        m_matchTimer.start();
    }
    return true;
}

void Station::stop()
{
    if (!m_running || m_stopping)
        return;
    // Must be set before the slots are stopped: an idle slot emits idle from within its stop(),
    // and finishIfIdle() ignores that unless the station is stopping.
    m_stopping = true;
    m_matchTimer.stop();
    for (const auto& slot : m_slots)
        slot->stop();
    // Needed when there are no slots, as with a match that has found no port yet: no idle signal
    // would ever come.
    finishIfIdle();
}

QStringList Station::slotNames() const
{
    QStringList names;
    for (const auto& slot : m_slots)
        names.append(slot->port());
    return names;
}

QStringList Station::busySlots() const
{
    QStringList names;
    for (const auto& slot : m_slots) {
        if (slot->isBusy())
            names.append(slot->port());
    }
    return names;
}

void Station::addSlot(const QString& port)
{
    m_slots.push_back(std::make_unique<Slot>(
        port, m_setup->inputs(), m_options.limits, [this] { return mayStartJob(); },
        [this, port] { return handledAlready(port); }));
    Slot* slot = m_slots.back().get();
    connect(slot, &Slot::changed, this, [this, port](SlotState state, const QString& step, int progress) {
        emit slotChanged(port, state, step, progress);
    });
    connect(slot, &Slot::logLine, this, [this, port](const QString& text) { emit logLine(port, text); });
    connect(slot, &Slot::unitFinished, this, &Station::unitDone);
    connect(slot, &Slot::unitChanged, this, &Station::unitChanged);
    connect(slot, &Slot::idle, this, &Station::finishIfIdle);
    // Comes after the connections, because start() emits the first state at once.
    slot->start();
}

void Station::watchMatches()
{
    // A port that appears later and matches becomes a slot; nothing else is ever opened.
    const QStringList known = slotNames();
    const QStringList matching = PortIdentity::matching(m_options.match);
    for (const QString& name : matching) {
        const QString slot = StationSetup::slotName(name);
        if (!known.contains(slot))
            addSlot(slot);
    }
}

bool Station::mayStartJob()
{
    // Starts are counted here and finished units in unitDone(). With a count of 2 and two jobs
    // running, a third unit is refused although m_done is still 0. Failed units use up the count
    // too.
    if (m_stopping || (m_options.count > 0 && m_started >= m_options.count))
        return false;
    // The slot asks handledAlready() first, so a unit left plugged in does not use up a start.
    ++m_started;
    return true;
}

bool Station::handledAlready(const QString& slot) const
{
    if (!m_plugs && !m_options.handledPlugs)
        return false;
    // A port whose node cannot be told gives an empty identity, which must not match an equally
    // empty stored value. The database is preferred to the caller's table when there is one.
    const QString node = DeviceNode::identity(slot);
    const QString handled = m_plugs ? m_plugs->handledNode(m_stationName, slot) : m_options.handledPlugs->value(slot);
    return !node.isEmpty() && node == handled;
}

void Station::storeRecord(const UnitRecord& record)
{
    // The plug as it is now, after any restart of the module: the one to wait for the removal of.
    if (m_writer)
        m_writer->write(record, DeviceNode::identity(record.slot));
    else if (m_options.handledPlugs)
        m_options.handledPlugs->insert(record.slot, DeviceNode::identity(record.slot));
}

void Station::showWaiting(int waiting)
{
    m_waiting = waiting;
    emit recordsWaitingChanged(waiting);
}

void Station::unitDone(const UnitRecord& record)
{
    ++m_done;
    if (record.passed()) {
        ++m_passed;
    } else {
        ++m_failed;
        // With 130 failures m_failed says 130 while the list keeps the first 100.
        if (m_failures.size() < keptFailures)
            m_failures.append(record);
    }
    // The record is handed over before the stop() at the end of this method, which can lead to
    // finishing the writer.
    storeRecord(record);
    if (m_report && !m_report->append(record.values(), record.toJson())) {
        m_reportFailed = true;
        emit logLine(record.slot,
            QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The report %1 could not be written."))
                .arg(m_options.reportFile));
    }
    emit unitFinished(record);
    // Compares finished units, not started ones, so jobs still running when the last start was
    // granted are not cut short.
    if (m_options.count > 0 && m_done >= m_options.count)
        stop();
}

void Station::finishIfIdle()
{
    // Slots may report idle one after another or more than once; m_finished lets finished() be
    // sent a single time.
    if (!m_stopping || m_finished)
        return;
    for (const auto& slot : m_slots) {
        if (slot->isBusy())
            return;
    }
    m_finished = true;
    m_running = false;
    // Every record written before the station says it has finished; what waits for a server
    // stays in the spool for the next run or command.
    if (m_writer)
        m_writer->finish();
    // After the caller's own work: stop() may be called from a handler of our signals.
    QTimer::singleShot(0, this, &Station::finished);
}
