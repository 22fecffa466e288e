#include "ConfiguratorTransaction.h"

#include "PortLock.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSerialPort>

namespace {
// The module's configuration interface runs its line at 4 baud, not a standard rate.
constexpr qint32 configurationBaudRate = 4;
constexpr unsigned long linePreparationMs = 50;
constexpr int headerSize = 2;
constexpr uint8_t jumpToBootloaderCommand = 11;

void applyLineSettings(QSerialPort& port)
{
    port.setBaudRate(configurationBaudRate, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

// Control-line and break results are not looked at: pseudo-terminals and some USB
// adapters refuse them, and the module answers regardless.
void prepareLine(QSerialPort& port)
{
    port.clear(QSerialPort::AllDirections);
    port.setRequestToSend(false);
    port.setDataTerminalReady(true);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    port.sendBreak(0);
    QT_WARNING_POP
    QThread::msleep(linePreparationMs);
}

// Waits until count bytes are readable or the reply time is up. A USB serial bridge hands
// bytes over on its own timer, so a reply may come in pieces.
bool waitForBytes(QSerialPort& port, qint64 count, const QElapsedTimer& replyWait, int timeout)
{
    while (port.bytesAvailable() < count) {
        const qint64 left = timeout - replyWait.elapsed();
        if (left <= 0 || !port.waitForReadyRead(int(left)))
            return port.bytesAvailable() >= count;
    }
    return true;
}

QByteArray requestFrame(const ConfiguratorTransaction::transaction_s& request)
{
    QByteArray frame;
    frame.append(char(request.command));
    frame.append(char(uint8_t(request.payload.size())));
    frame.append(request.payload);
    return frame;
}
} // namespace

ConfiguratorTransaction::ConfiguratorTransaction(QString portName, uint8_t command, QByteArray payload)
    : ConfiguratorTransaction(std::move(portName), transaction_s { command, std::move(payload) })
{ }

ConfiguratorTransaction::ConfiguratorTransaction(QString portName, transaction_s transaction)
    : timeout(1000)
{
    QMutexLocker locker(&mutex);
    this->portName = std::move(portName);
    transmitTransaction = std::move(transaction);
}

ConfiguratorTransaction::~ConfiguratorTransaction()
{
    wait();
}

void ConfiguratorTransaction::setSequenceLock(PortLock::Shared lock)
{
    QMutexLocker locker(&mutex);
    sequenceLock = std::move(lock);
}

void ConfiguratorTransaction::beginTransaction()
{
    start(QThread::InheritPriority);
}

void ConfiguratorTransaction::run()
{
    QString name;
    transaction_s request;
    PortLock::Shared heldLock;
    {
        QMutexLocker locker(&mutex);
        name = portName;
        request = transmitTransaction;
        // Held only while the exchange runs: the object may outlive it until its result is handled.
        heldLock = std::move(sequenceLock);
    }

    // Declared first, so that it is given back only after the port has been closed.
    PortLock lock;
    QSerialPort port;
    port.setPortName(name);
    applyLineSettings(port);
    receiveTransaction = transaction_s {};

    // The port is closed and its lock given back before the result goes out: its receiver may
    // start the next exchange on the port at once, while this thread has yet to end.
    const auto finish = [&](transactionError_e error) {
        if (port.isOpen())
            port.close();
        lock.release();
        emit transactionComplete(error, request, receiveTransaction);
    };

    // A longer payload would go out with a length byte that lies about it, and the
    // module would take the rest for further commands. The lock comes before the open: a port
    // another program uses must not see our settings, even for a moment.
    if (request.payload.size() > maximumPayloadSize || !lock.acquireFor(name, heldLock.get())
        || !port.open(QIODevice::ReadWrite))
        return finish(TRANSACTION_ERROR_PORT);

    prepareLine(port);

    const QByteArray frame = requestFrame(request);
    if (port.write(frame) < frame.size() || !port.waitForBytesWritten(timeout))
        return finish(TRANSACTION_ERROR_PORT);

    // One time limit for the whole reply, however many pieces it comes in.
    QElapsedTimer replyWait;
    replyWait.start();
    if (!waitForBytes(port, 1, replyWait, timeout)) {
        // The module leaves for its bootloader without a word; silence is its answer.
        if (request.command == jumpToBootloaderCommand) {
            port.close();
            return;
        }
        return finish(TRANSACTION_ERROR_NO_RESPONSE);
    }

    if (!waitForBytes(port, headerSize, replyWait, timeout))
        return finish(TRANSACTION_ERROR_NO_RESPONSE);
    const QByteArray header = port.read(headerSize);
    receiveTransaction.command = uint8_t(header.at(0));
    const int length = uint8_t(header.at(1));

    if (!waitForBytes(port, length, replyWait, timeout))
        return finish(TRANSACTION_ERROR_NO_RESPONSE);
    receiveTransaction.payload = port.read(length);
    finish(TRANSACTION_ERROR_NONE);
}
