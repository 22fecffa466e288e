#ifndef MANYMODULERUN_H
#define MANYMODULERUN_H

#include "ModuleRecord.h"
#include "UnitRecord.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class ModuleUpdate;
class FirmwareFileCheck;
class RecordStore;
class UpdateReport;

// An update on a production line: several modules at once, each with its own configurator
// for the jump and its own updater thread, sharing the file read and decrypted once. One
// module's failure or slowness leaves the others alone. Each module's row goes to the
// report as it finishes. Driven by the event loop of the owning thread.
class ManyModuleRun : public QObject {
    Q_OBJECT

public:
    // report may be null, or must outlive the run.
    ManyModuleRun(const QStringList& ports, const std::shared_ptr<const FirmwareFileCheck>& file, UpdateReport* report);
    ~ManyModuleRun() override;

    // Before start(): send the image even when it does not look like one.
    void setForceImage(bool force);
    // Before start(): each module's record, begun from recordTemplate, also goes to store
    // (null: to none; else it must outlive the run).
    void setRecording(RecordStore* store, const UnitRecord& recordTemplate);
    void start();
    int size() const { return int(m_modules.size()); }
    const moduleRecord_s& record(int module) const;
    int succeeded() const;
    bool reportFailed() const { return m_reportFailed; }
    // A module's record was stored nowhere.
    bool recordFailed() const { return m_recordFailed; }
    // 0 when every module succeeded, 13 when at least one failed, 73 when a row could not be
    // written; one module keeps the exit codes of a single-port update.
    int exitCode() const;

signals:
    void status(int module, const QString& text);
    void progress(int module, int percent);
    void moduleFinished(int module, const moduleRecord_s& record);
    void finished();

private:
    void moduleDone(int module);

    std::vector<std::unique_ptr<ModuleUpdate>> m_modules;
    UpdateReport* const m_report;
    RecordStore* m_store = nullptr;
    UnitRecord m_recordTemplate;
    std::vector<UnitRecord> m_units;
    int m_running = 0;
    bool m_reportFailed = false;
    bool m_recordFailed = false;
};

#endif // MANYMODULERUN_H
