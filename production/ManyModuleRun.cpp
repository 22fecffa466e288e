#include "ManyModuleRun.h"

#include "ExitCode.h"
#include "ModuleUpdate.h"
#include "UpdateReport.h"

ManyModuleRun::ManyModuleRun(
    const QStringList& ports, const std::shared_ptr<const FirmwareFileCheck>& file, UpdateReport* report)
    : m_report(report)
{
    for (int index = 0; index < ports.size(); ++index) {
        m_modules.push_back(std::make_unique<ModuleUpdate>(ports.at(index), file));
        ModuleUpdate* module = m_modules.back().get();
        connect(
            module, &ModuleUpdate::statusText, this, [this, index](const QString& text) { emit status(index, text); });
        connect(module, &ModuleUpdate::progress, this, [this, index](int percent) { emit progress(index, percent); });
        connect(module, &ModuleUpdate::finished, this, [this, index] { moduleDone(index); });
    }
}

ManyModuleRun::~ManyModuleRun() = default;

void ManyModuleRun::setForceImage(bool force)
{
    for (const auto& module : m_modules)
        module->setForceImage(force);
}

void ManyModuleRun::start()
{
    m_running = size();
    for (const auto& module : m_modules)
        module->start();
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
    if (m_reportFailed)
        return ExitCode::reportNotWritten;
    if (size() == 1)
        return record(0).code;
    return succeeded() == size() ? ExitCode::success : ExitCode::someModulesFailed;
}

void ManyModuleRun::moduleDone(int module)
{
    // Rows are written between events, so every finished module's row is whole.
    if (m_report && m_report->isOpen() && !m_report->append(record(module)))
        m_reportFailed = true;
    emit moduleFinished(module, record(module));
    if (--m_running == 0)
        emit finished();
}
