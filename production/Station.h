#ifndef STATION_H
#define STATION_H

#include "RecordTarget.h"
#include "SlotState.h"
#include "StationLimits.h"
#include "UnitRecord.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <memory>
#include <vector>

class RecordStore;
class RecordWriter;
class Slot;
class StationSetup;
class UpdateReport;

// A production station: slots that each wait for a module to be plugged in, then update,
// configure, check and record it, once per plug. Everything runs from the event loop of
// the owning thread; the blocking work of each unit runs on threads of its own.
class Station : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString firmwareFile;
        QString profileFile;
        QStringList ports;
        QString match;
        QString reportFile;
        int count = 0; // stop after this many units; 0 for no limit
        RecordTarget database; // where each unit's record goes, and the plugs handled are kept
        // Without a database: the plugs handled (slot to device node), kept by the caller
        // across stations, so that a unit left plugged is not handled again on a new Start.
        std::shared_ptr<QHash<QString, QString>> handledPlugs;
        QString stationName; // empty: the host name
        QString operatorName;
        QString workOrder;
        StationLimits limits;
    };
    // The failed units kept for the summary; more are counted only.
    static constexpr int keptFailures = 100;

    explicit Station(const Options& options, QObject* parent = nullptr);
    ~Station() override;

    // Checks file, key, profile and report before any port is touched, then starts
    // watching the slots. False with a message for the user when something is unusable.
    bool start(QString* error);
    // Running jobs finish and their rows are written, then finished().
    void stop();
    bool isRunning() const { return m_running; }
    bool isStopping() const { return m_stopping; }
    // As it goes into the records: the name given, or the host name.
    QString stationName() const { return m_stationName; }

    int passed() const { return m_passed; }
    int failed() const { return m_failed; }
    // The first failed units, at most keptFailures of them, in the order they finished.
    const QVector<UnitRecord>& failures() const { return m_failures; }
    // Records waiting for the database server.
    int recordsWaiting() const { return m_waiting; }
    // The slots watched so far; with a match, ports that appeared later are added.
    QStringList slotNames() const;
    // The slots whose unit is in a job now.
    QStringList busySlots() const;
    // After start() failed: the code tqnctl exits with.
    int startFailureCode() const { return m_startFailureCode; }
    // A finished unit's row could not be written whole.
    bool reportFailed() const { return m_reportFailed; }
    // A finished unit's record was stored nowhere.
    bool recordFailed() const { return m_recordFailed; }

signals:
    void slotChanged(const QString& slot, SlotState state, const QString& step, int progress);
    void unitFinished(const UnitRecord& record);
    // The number of records waiting for the database server changed; 0 once it has them all.
    void recordsWaitingChanged(int waiting);
    // A running unit's record as far as it is known, for the front ends.
    void unitChanged(const UnitRecord& record);
    void logLine(const QString& slot, const QString& text);
    void finished();

private:
    void addSlot(const QString& port);
    void watchMatches();
    bool mayStartJob();
    void unitDone(const UnitRecord& record);
    void storeRecord(const UnitRecord& record);
    bool handledAlready(const QString& slot) const;
    void showWaiting(int waiting);
    void finishIfIdle();

    const Options m_options;
    std::unique_ptr<StationSetup> m_setup;
    std::unique_ptr<UpdateReport> m_report;
    std::unique_ptr<RecordStore> m_plugs; // the plugs handled, looked up here
    std::unique_ptr<RecordWriter> m_writer; // the records, written on a thread of their own
    std::vector<std::unique_ptr<Slot>> m_slots;
    QVector<UnitRecord> m_failures;
    QString m_stationName;
    QTimer m_matchTimer;
    int m_done = 0;
    int m_waiting = 0;
    int m_started = 0;
    int m_startFailureCode = 0;
    int m_passed = 0;
    int m_failed = 0;
    bool m_running = false;
    bool m_stopping = false;
    bool m_finished = false;
    bool m_reportFailed = false;
    bool m_recordFailed = false;
};

#endif // STATION_H
