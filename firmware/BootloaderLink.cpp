#include "BootloaderLink.h"

#include "PortLock.h"

#include <QSerialPort>

#include <cstring>

namespace {
constexpr qint32 baudRate = 921600;
} // namespace

BootloaderLink::BootloaderLink(QSerialPort& port, PortLock& lock)
    : m_port(port)
    , m_lock(lock)
{ }

bool BootloaderLink::open(const QString& portName, const PortLock* sequenceLock)
{
    m_port.setPortName(portName);
    m_port.setBaudRate(baudRate, QSerialPort::AllDirections);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // Locked before the open, which applies the settings: a port another program uses is left
    // as it is. Held until the port is closed.
    if (!m_lock.acquireFor(portName, sequenceLock))
        return true;
    if (m_port.open(QIODevice::ReadWrite))
        return false;
    m_lock.release();
    return true;
}

void BootloaderLink::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_lock.release();
}

bool BootloaderLink::send(quint8 command, const char* payload, int length)
{
    // An over-long payload cannot be framed: refuse it rather than send a
    // message whose length byte disagrees with its content.
    if (length > maxPayloadBytes || !m_port.isOpen())
        return true;
    m_request[0] = static_cast<char>(TaluBLMessage::startMarker);
    m_request[1] = static_cast<char>(command);
    m_request[2] = static_cast<char>(length);
    if (length > 0)
        std::memcpy(m_request + headerBytes, payload, static_cast<size_t>(length));
    m_request[headerBytes + length] = static_cast<char>(TaluBLMessage::endMarker);
    const qint64 size = headerBytes + length + 1;
    if (m_port.write(m_request, size) < size)
        return true;
    // Hand the bytes to the line at once; only a line that does not take them all
    // needs the wait, which then tells a stalled line from a slow one.
    if (!m_port.flush())
        m_port.clearError();
    if (m_port.bytesToWrite() == 0)
        return false;
    return !m_port.waitForBytesWritten(timeoutMs);
}

TaluBLMessage BootloaderLink::receive()
{
    char bytes[largestMessageBytes];
    const ReadStage stage = readMessage(bytes);
    const int count = stage == ReadStage::nothing ? 0
        : stage == ReadStage::header              ? headerBytes
                                                  : headerBytes + static_cast<quint8>(bytes[2]) + 1;
    return TaluBLMessage::fromBytes(bytes, count);
}

// The transfer's acknowledge, read in place: only its markers and code matter.
bool BootloaderLink::receiveReply(quint8 expectedReply)
{
    char bytes[largestMessageBytes];
    return readMessage(bytes) == ReadStage::whole && hasMarkers(bytes)
        && static_cast<quint8>(bytes[1]) == expectedReply;
}

// A whole message as read: header, payload, end marker.
bool BootloaderLink::hasMarkers(const char* bytes)
{
    const int length = static_cast<quint8>(bytes[2]);
    return static_cast<quint8>(bytes[0]) == TaluBLMessage::startMarker
        && static_cast<quint8>(bytes[headerBytes + length]) == TaluBLMessage::endMarker;
}

// A reply may reach the host in pieces (USB bridges hand bytes over on their own
// timer): the whole message has the one time-out, counted from the start.
BootloaderLink::ReadStage BootloaderLink::readMessage(char* bytes)
{
    // A port that closed itself after losing the line has nothing to wait for.
    if (!m_port.isOpen())
        return ReadStage::nothing;
    QElapsedTimer clock;
    clock.start();
    if (!waitForBytes(headerBytes, clock) || m_port.read(bytes, headerBytes) < headerBytes)
        return ReadStage::nothing;
    const int rest = static_cast<quint8>(bytes[2]) + 1;
    if (!waitForBytes(rest, clock) || m_port.read(bytes + headerBytes, rest) < rest)
        return ReadStage::header;
    return ReadStage::whole;
}

bool BootloaderLink::waitForBytes(qint64 count, const QElapsedTimer& clock)
{
    while (m_port.bytesAvailable() < count) {
        const qint64 leftMs = timeoutMs - clock.elapsed();
        if (leftMs <= 0 || !m_port.waitForReadyRead(static_cast<int>(leftMs)))
            return false;
    }
    return true;
}
