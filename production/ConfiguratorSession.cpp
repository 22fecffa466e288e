#include "ConfiguratorSession.h"

#include "ConfigText.h"
#include "ExitCode.h"
#include "ParameterIndex.h"

#include <QEventLoop>
#include <QMap>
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
    int outcome = ExitCode::exchangeFailed;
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
    param_s* params = m_configurator.params;
    const quint32 readHigh = params[ParameterIndex::radioIdHigh].value;
    const quint32 readLow = params[ParameterIndex::radioIdLow].value;
    QMap<unsigned int, quint32> byIndex;
    for (const auto& change : changes)
        byIndex.insert(change.first, change.second);
    for (auto change = byIndex.cbegin(); change != byIndex.cend(); ++change)
        params[change.key()].value = change.value();
    for (unsigned int index = 0; index < TALU_Configurator::PARAM_COUNT; ++index)
        m_expected[index] = params[index].value;
    // The identifier goes only to the module it was read from: the module is asked for it again
    // first, and nothing is sent unless it still gives the words of the first read.
    if (byIndex.contains(ParameterIndex::radioIdHigh) || byIndex.contains(ParameterIndex::radioIdLow))
        m_configurator.checkRadioId(readHigh, readLow);
    // Each run of adjacent indices in one frame; what is not changed is not sent.
    const QList<unsigned int> indices = byIndex.keys();
    for (int start = 0; start < indices.size();) {
        int end = start + 1;
        while (end < indices.size() && indices.at(end) == indices.at(end - 1) + 1)
            ++end;
        m_configurator.setParam(indices.at(start), unsigned(end - start));
        start = end;
    }
    m_configurator.writeParam();
    queueRead();
}

QString ConfiguratorSession::readBackMismatch() const
{
    for (unsigned int index = ParameterIndex::first; index < ParameterIndex::first + ParameterIndex::count; ++index) {
        const quint32 readBack = m_configurator.params[index].value;
        if (readBack != m_expected[index])
            return QStringLiteral("Read back %1 as %2 instead of %3.")
                .arg(ConfigText::paramName(index), ConfigText::value(readBack), ConfigText::value(m_expected[index]));
    }
    return QString();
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
    if (m_configurator.currentTransaction)
        m_configurator.currentTransaction->wait();
}

QJsonObject ConfiguratorSession::valuesJson() const
{
    const param_s* params = m_configurator.params;
    return {
        { QStringLiteral("version"),
            ConfigText::firmwareVersion(m_configurator.versionMajor, m_configurator.versionMinor,
                m_configurator.versionPatch, m_configurator.versionBuild) },
        { QStringLiteral("powerLevel"), int(params[ParameterIndex::powerLevel].value) },
        { QStringLiteral("uartBaudRate"), int(params[ParameterIndex::uartBaudRate].value) },
        { QStringLiteral("radioId"),
            ConfigText::radioId(params[ParameterIndex::radioIdHigh].value, params[ParameterIndex::radioIdLow].value) },
    };
}

QStringList ConfiguratorSession::valueLines() const
{
    const QJsonObject values = valuesJson();
    const param_s* params = m_configurator.params;
    return {
        QStringLiteral("Version: ") + values.value(QStringLiteral("version")).toString(),
        ConfigText::paramName(ParameterIndex::powerLevel) + QStringLiteral(": ")
            + ConfigText::value(params[ParameterIndex::powerLevel].value),
        ConfigText::paramName(ParameterIndex::uartBaudRate) + QStringLiteral(": ")
            + ConfigText::value(params[ParameterIndex::uartBaudRate].value),
        QStringLiteral("Radio ID: ") + values.value(QStringLiteral("radioId")).toString(),
    };
}

int ConfiguratorSession::exitCodeFor(TALU_Configurator::configFailure_e failure)
{
    return failure == TALU_Configurator::CONFIG_FAILURE_TRANSACTION_ERROR ? ExitCode::exchangeFailed
                                                                          : ExitCode::unexpectedReply;
}
