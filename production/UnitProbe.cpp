/*
 * Finds out what answers on a port by asking the running module first and its bootloader only
 * after that fails. Both ways end in finish, which clears m_running and emits the answer, so each
 * start yields one result.
 */
#include "UnitProbe.h"

#include "BootloaderProbe.h"
#include "ConfigText.h"

#include <QThread>

UnitProbe::UnitProbe(const QString& port)
    : m_port(port)
{
    m_configurator.portName = port;
    connect(&m_configurator, &TALU_Configurator::updateConfigValues, this, &UnitProbe::moduleAnswered);
    connect(&m_configurator, &TALU_Configurator::configFailure, this, &UnitProbe::moduleSilent);
}

UnitProbe::~UnitProbe()
{
    // The thread's function uses this object, so it must have ended before the members go.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void UnitProbe::start()
{
    // A second start during a probe is ignored; the running one still reports.
    if (m_running)
        return;
    m_running = true;
    m_firmwareVersion.clear();
    m_variant.clear();
    m_configurator.getTALUVersion();
}

void UnitProbe::moduleAnswered()
{
    if (!m_running)
        return;
    m_firmwareVersion = ConfigText::firmwareVersion(m_configurator.versionMajor, m_configurator.versionMinor,
        m_configurator.versionPatch, m_configurator.versionBuild);
    finish(Answer::Module);
}

void UnitProbe::moduleSilent()
{
    if (!m_running)
        return;
    // The port must be free before the bootloader link opens it.
    if (m_configurator.currentTransaction)
        m_configurator.currentTransaction->wait();
    // Left from an earlier probe; only one thread is kept at a time.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    const QString port = m_port;
    m_thread = QThread::create([this, port] {
        const BootloaderProbe::result_s result = BootloaderProbe::probe(port);
        const bool answered = result.foundModule();
        const QString variant = result.variantName;
        // Queued to the owning thread, so that the members are changed and the signal is emitted
        // only there.
        QMetaObject::invokeMethod(
            this, [this, answered, variant] { bootloaderChecked(answered, variant); }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void UnitProbe::bootloaderChecked(bool answered, const QString& variant)
{
    m_variant = variant;
    finish(answered ? Answer::Bootloader : Answer::None);
}

void UnitProbe::finish(Answer answer)
{
    m_running = false;
    emit finished(answer);
}
