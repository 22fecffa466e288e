#ifndef CONFIGURATORSESSION_H
#define CONFIGURATORSESSION_H

#include "ParameterWrite.h"
#include "StatusSink.h"
#include "TALU_Configurator.h"

#include <QJsonObject>
#include <QStringList>

// Runs the configurator's queued command sequences to their end from a command line,
// with a local event loop standing in for the window's.
class ConfiguratorSession {
public:
    ConfiguratorSession(const QString& portName, StatusSink& out);

    TALU_Configurator& configurator() { return m_configurator; }
    QString portName() const { return m_configurator.portName; }
    // Until the queue has been worked off (0) or the first failure (exchangeFailed or
    // unexpectedReply). A write acknowledgement is reported as a status on the way.
    int runQueued();
    // The window's Read: the firmware version, then the power level to the radio identifier.
    void queueRead();
    using Changes = ParameterWrite::Changes;
    // The changes applied to the values read, only they sent (the radio identifier after a check
    // that the module still is the one read), the commit to flash, then a Read.
    void queueWriteAndReadBack(const Changes& changes);
    // After the Read that follows the write: the first parameter read back other than it should
    // be, with both values; empty when all are as written.
    QString readBackMismatch() const;
    // Lets results come in for a fixed time, as during the pause before an update.
    void pause(int milliseconds);
    // Waits for a transaction that is still on the line.
    void waitForLine();
    bool writeAcknowledged() const { return m_writeAcknowledged; }
    QString failureMessage() const { return m_failureMessage; }

    QJsonObject valuesJson() const;
    QStringList valueLines() const;

private:
    static int exitCodeFor(TALU_Configurator::configFailure_e failure);

    TALU_Configurator m_configurator;
    StatusSink& m_out;
    bool m_writeAcknowledged = false;
    QString m_failureMessage;
    ParameterWrite m_write;
};

#endif // CONFIGURATORSESSION_H
