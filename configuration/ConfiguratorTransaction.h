#ifndef CONFIGURATORTRANSACTION_H
#define CONFIGURATORTRANSACTION_H

#include "PortLock.h"

#include <QByteArray>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QThread>
#include <cstdint>

// One request/response exchange with the module on a thread of its own: opens the
// port, writes one frame, reads one frame back, closes the port, reports once.
class ConfiguratorTransaction : public QThread {
    Q_OBJECT

public:
    // Content of one frame: command (or reply code) and payload.
    struct transaction_s {
        uint8_t command = 0;
        QByteArray payload;
    };

    enum transactionError_e : int32_t {
        TRANSACTION_ERROR_NONE = 0, // a complete reply frame was read
        TRANSACTION_ERROR_PORT = 1, // open, write or drain failed
        TRANSACTION_ERROR_NO_RESPONSE = 2, // no reply in time, or header/payload incomplete
    };
    Q_ENUM(transactionError_e)

    ConfiguratorTransaction(QString portName, uint8_t command, QByteArray payload);
    ConfiguratorTransaction(QString portName, transaction_s transaction);
    ~ConfiguratorTransaction() override;

    // Before beginTransaction(): the exchange belongs to a sequence that holds this lock, and
    // opens the port under it when it covers the port, instead of taking the port's lock itself.
    void setSequenceLock(PortLock::Shared lock);
    void beginTransaction();

    // A frame carries its payload length in one byte.
    static constexpr int maximumPayloadSize = 255;

signals:
    void transactionComplete(ConfiguratorTransaction::transactionError_e error,
        ConfiguratorTransaction::transaction_s transmitTransaction,
        ConfiguratorTransaction::transaction_s receiveTransaction);

protected:
    void run() override;

private:
    int32_t timeout;
    QString portName;
    transaction_s transmitTransaction;
    transaction_s receiveTransaction;
    PortLock::Shared sequenceLock;
    QMutex mutex;
};

Q_DECLARE_METATYPE(ConfiguratorTransaction::transaction_s)

#endif // CONFIGURATORTRANSACTION_H
