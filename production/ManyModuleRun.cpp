/*
 * Runs one ModuleUpdate per port side by side and gathers the outcomes. The constructor ties each
 * module's signals to its index, which is also its place in m_units. start() gives each module a
 * unit copied from the template, so setRecording() has to come before it. As each module finishes,
 * moduleDone() completes its unit, writes the report row and the record, and the last one emits
 * finished().
 */
#include "ManyModuleRun.h"

#include "ExitCode.h"
#include "ModuleUpdate.h"
#include "PortIdentity.h"
#include "RecordStore.h"
#include "FirmwareFileCheck.h"
#include "UpdateReport.h"

#include <QFileInfo>

ManyModuleRun::ManyModuleRun(
    const QStringList& ports, const std::shared_ptr<const FirmwareFileCheck>& file, UpdateReport* report)
    : m_report(report)
{
    m_recordTemplate.imageFile = QFileInfo(file->fileName()).fileName();
    m_recordTemplate.imageSha256 = UnitRecord::sha256(file->fileBytes());
    for (int index = 0; index < ports.size(); ++index) {
        m_modules.push_back(std::make_unique<ModuleUpdate>(ports.at(index), file));
        ModuleUpdate* module = m_modules.back().get();
        connect(
            module, &ModuleUpdate::statusText, this, [this, index](const QString& text) { emit status(index, text); });
        connect(module, &ModuleUpdate::progress, this, [this, index](int percent) { emit progress(index, percent); });
        connect(module, &ModuleUpdate::finished, this, [this, index] { moduleDone(index); });
    }
}

// Defined here because the header only declares ModuleUpdate, and the unique_ptr members need the
// whole type to delete it.
ManyModuleRun::~ManyModuleRun() = default;

void ManyModuleRun::setForceImage(bool force)
{
    for (const auto& module : m_modules)
        module->setForceImage(force);
}

void ManyModuleRun::setRecording(RecordStore* store, const UnitRecord& recordTemplate)
{
    m_store = store;
    // The caller's template replaces everything but the image's name and hash, which the
    // constructor took from the file.
    const UnitRecord image = m_recordTemplate;
    m_recordTemplate = recordTemplate;
    m_recordTemplate.imageFile = image.imageFile;
    m_recordTemplate.imageSha256 = image.imageSha256;
}

void ManyModuleRun::start()
{
    // The count and the units are complete before the first module starts, so an early finish
    // finds its unit and cannot bring the count to zero while others wait. finished() needs at
    // least one module.
    m_running = size();
    m_units.assign(m_modules.size(), m_recordTemplate);
    for (size_t index = 0; index < m_modules.size(); ++index) {
        UnitRecord& unit = m_units.at(index);
        // The units are copies of one template, so each needs an identifier of its own.
        unit.newRecordId();
        unit.slot = m_modules.at(index)->record().port;
        unit.byPath = PortIdentity::byPath(unit.slot);
        unit.usbSerial = PortIdentity::usbSerial(unit.slot);
        m_modules.at(index)->start();
    }
}

const moduleRecord_s& ManyModuleRun::record(int module) const
{
    return m_modules.at(size_t(module))->record();
}

int ManyModuleRun::succeeded() const
{
    int count = 0;
    for (const auto& module : m_modules)
        count += module->record().code == ExitCode::success;
    return count;
}

int ManyModuleRun::exitCode() const
{
    // A report failure outranks the modules' results, while a failed record shows only in
    // recordFailed().
    if (m_reportFailed)
        return ExitCode::reportNotWritten;
    if (size() == 1)
        return record(0).code;
    return succeeded() == size() ? ExitCode::success : ExitCode::someModulesFailed;
}

void ManyModuleRun::moduleDone(int module)
{
    UnitRecord& unit = m_units.at(size_t(module));
    const moduleRecord_s& update = record(module);
    // The unit is filled before its trace values are taken for the row and before it is stored.
    update.fillUnit(&unit);
    unit.start = update.start;
    unit.end = update.start.addMSecs(update.durationMs);
    // Rows are written between events, so every finished module's row is whole.
    QJsonObject object = update.toJson();
    unit.addTraceJson(&object);
    // A null or closed report is skipped and does not count as a failure.
    if (m_report && m_report->isOpen() && !m_report->append(update.values() + unit.traceValues(), object))
        m_reportFailed = true;
    if (m_store && !m_store->write(unit, QString()))
        m_recordFailed = true;
    emit moduleFinished(module, record(module));
    if (--m_running == 0)
        emit finished();
}
