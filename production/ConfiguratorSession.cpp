/*
 * Queues commands on a configurator and turns its signals into an exit code. A caller queues a
 * sequence, then calls runQueued(), which blocks in a local event loop until the configurator
 * reports an end or the time limit passes. The values read stay in the configurator, where
 * readBackMismatch(), valuesJson() and valueLines() pick them up, so those are to be called after
 * a read that succeeded.
 */
#include "ConfiguratorSession.h"

#include "ConfigText.h"
#include "ExitCode.h"
#include "ParameterIndex.h"

#include <QEventLoop>
#include <QTimer>

namespace {
// Each exchange ends within about 2.1 s; a whole sequence well within this.
constexpr int sequenceLimitMs = 20000;
} // namespace

ConfiguratorSession::ConfiguratorSession(const QString& portName, StatusSink& out)
    : m_out(out)
{
    m_configurator.portName = portName;
}

int ConfiguratorSession::runQueued()
{
    QEventLoop loop;
    // The time limit's handler sets only a message, so this starting value is the code a timeout
    // returns.
    int outcome = ExitCode::exchangeFailed;
    // The loop is the context object of these connections: they end with it, and no handler can
    // run later on references to locals that are gone. Each run connects afresh.
    QObject::connect(&m_configurator, &TALU_Configurator::updateConfigValues, &loop, [&] {
        outcome = ExitCode::success;
        loop.quit();
    });
    QObject::connect(
        &m_configurator, &TALU_Configurator::configFailure, &loop, [&](TALU_Configurator::configFailure_e failure) {
            outcome = exitCodeFor(failure);
            m_failureMessage = ConfigText::failureMessage(failure);
            loop.quit();
        });
    // An acknowledgement does not quit the loop, because the read back queued behind the write
    // still has to come in.
    QObject::connect(&m_configurator, &TALU_Configurator::writeAcknowledged, &loop, [this] {
        m_writeAcknowledged = true;
        m_out.status(ConfigText::writeAcknowledgedMessage());
    });
    QTimer::singleShot(sequenceLimitMs, &loop, [&] {
        m_failureMessage = ConfigText::failureMessage(TALU_Configurator::CONFIG_FAILURE_TRANSACTION_ERROR);
        loop.quit();
    });
    loop.exec();
    return outcome;
}

void ConfiguratorSession::queueRead()
{
    m_configurator.getTALUVersion();
    m_configurator.readParam(ParameterIndex::first, ParameterIndex::count);
}

void ConfiguratorSession::queueWriteAndReadBack(const Changes& changes)
{
    // The read goes behind the write, so that the configurator then holds what the module itself
    // reports, for readBackMismatch() to compare.
    m_write.queue(m_configurator, changes);
    queueRead();
}

QString ConfiguratorSession::readBackMismatch() const
{
    return m_write.readBackMismatch(m_configurator);
}

void ConfiguratorSession::pause(int milliseconds)
{
    QEventLoop loop;
    // A coarse timer may fire up to 5 % early; the module needs the whole pause.
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void ConfiguratorSession::waitForLine()
{
    // The pointer is null when there is no transaction to wait for.
    if (m_configurator.currentTransaction)
        m_configurator.currentTransaction->wait();
}

QJsonObject ConfiguratorSession::valuesJson() const
{
    const param_s* params = m_configurator.params;
    // The radio identifier lies in two parameters, high and low, and is put out as one text.
    QJsonObject values {
        { QStringLiteral("version"),
            ConfigText::firmwareVersion(m_configurator.versionMajor, m_configurator.versionMinor,
                m_configurator.versionPatch, m_configurator.versionBuild) },
        { QStringLiteral("radioId"),
            ConfigText::radioId(params[ParameterIndex::radioIdHigh].value, params[ParameterIndex::radioIdLow].value) },
    };
    for (const parameter_s& parameter : ParameterTable::rows) {
        if (parameter.editable)
            values.insert(QLatin1String(parameter.key), int(params[parameter.index].value));
    }
    return values;
}

// The editable parameters by name, between the version and the radio identifier.
QStringList ConfiguratorSession::valueLines() const
{
    // Version and radio identifier are taken from the JSON values, so both outputs word them
    // alike.
    const QJsonObject values = valuesJson();
    QStringList lines { QStringLiteral("Version: ") + values.value(QStringLiteral("version")).toString() };
    for (const parameter_s& parameter : ParameterTable::rows) {
        if (parameter.editable)
            lines.append(QLatin1String(parameter.name) + QStringLiteral(": ")
                + ConfigText::value(m_configurator.params[parameter.index].value));
    }
    lines.append(QStringLiteral("Radio ID: ") + values.value(QStringLiteral("radioId")).toString());
    return lines;
}

int ConfiguratorSession::exitCodeFor(TALU_Configurator::configFailure_e failure)
{
    // Only a transaction error counts as a failed exchange; every other failure becomes
    // unexpectedReply.
    return failure == TALU_Configurator::CONFIG_FAILURE_TRANSACTION_ERROR ? ExitCode::exchangeFailed
                                                                          : ExitCode::unexpectedReply;
}
