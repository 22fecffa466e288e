/*
 * Talks to a serial port synchronously, so that a caller can write a request and block for the
 * reply without an event loop. The constructor only stores the line settings; open has to succeed
 * before send and receive are used, and exchange runs that whole sequence on a port of its own.
 */
#include "SerialHost.h"

#include <QDeadlineTimer>
#include <QThread>

SerialHost::SerialHost(const QString& portName, qint32 baudRate)
{
    m_port.setPortName(portName);
    m_port.setBaudRate(baudRate, QSerialPort::AllDirections);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
}

bool SerialHost::open(int pauseMs)
{
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    m_port.clear(QSerialPort::AllDirections);
    QThread::msleep(ulong(pauseMs));
    return true;
}

bool SerialHost::send(const QByteArray& bytes)
{
    return m_port.write(bytes) == bytes.size() && m_port.waitForBytesWritten(1000);
}

QByteArray SerialHost::receive(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray received = m_port.read(count);
    while (received.size() < count && !deadline.hasExpired()) {
        // Buffered bytes are checked first because waitForReadyRead reports only new arrivals. A
        // timeout leaves the loop to the deadline; another error ends it with what has arrived.
        if (m_port.bytesAvailable() > 0 || m_port.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            received += m_port.read(count - received.size());
        else if (m_port.error() != QSerialPort::TimeoutError && m_port.error() != QSerialPort::NoError)
            break;
    }
    return received;
}

QByteArray SerialHost::receiveRest(int quietMs)
{
    QByteArray received = m_port.readAll();
    // The quiet time starts again with each arrival, so the total may exceed quietMs.
    while (m_port.waitForReadyRead(quietMs))
        received += m_port.readAll();
    return received;
}

QByteArray SerialHost::exchange(
    const QString& portName, qint32 baudRate, const QByteArray& request, int count, int timeoutMs, int pauseMs)
{
    SerialHost host(portName, baudRate);
    // The text tells a failed port from a silent one, which gives an empty array.
    if (!host.open(pauseMs) || !host.send(request))
        return QByteArrayLiteral("<port failed>");
    const QByteArray reply = host.receive(count, timeoutMs);
    host.close();
    return reply;
}
