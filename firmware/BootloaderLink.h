#ifndef BOOTLOADERLINK_H
#define BOOTLOADERLINK_H

#include "TaluBLMessage.h"

#include <QElapsedTimer>
#include <QString>

class PortLock;
class QSerialPort;

// The bootloader's message link on a serial port: 921600 baud, 8 data bits, no parity, one stop
// bit, no flow control; a request framed as start marker, code, length, payload, end marker, and
// its reply read within one time-out. The port and its lock belong to whoever uses the link, so
// that an update and a probe each hold them for as long as they need, and neither needs a key.
class BootloaderLink {
public:
    static constexpr int timeoutMs = 2000;
    static constexpr int maxPayloadBytes = 255;
    static constexpr quint8 hardwareTypeRequest = 0x0F;
    static constexpr quint8 hardwareTypeReply = 0x0E;
    static constexpr int hardwareIdBytes = 4;

    BootloaderLink(QSerialPort& port, PortLock& lock);
    BootloaderLink(const BootloaderLink&) = delete;
    BootloaderLink& operator=(const BootloaderLink&) = delete;

    // Takes the port's lock (nothing to take when the lock of a sequence that the open belongs to
    // covers the port), then opens it with the link's settings; true on failure, with the port
    // closed and the lock given back.
    bool open(const QString& portName, const PortLock* sequenceLock = nullptr);
    // Closes the port and gives its lock back.
    void close();
    // Sends one request; true on failure (a payload too long to frame, a closed port, a line
    // that does not take the bytes).
    bool send(quint8 command, const char* payload, int length);
    // One reply, as far as it came within the time-out; valid only when whole and framed.
    TaluBLMessage receive();
    // One reply read in place, for the transfer's acknowledges: whole, framed and of that code.
    bool receiveReply(quint8 expectedReply);

private:
    // How far a read got: nothing, the three header bytes, or the whole message.
    enum class ReadStage { nothing, header, whole };
    static constexpr int headerBytes = TaluBLMessage::headerBytes;
    static constexpr int largestMessageBytes = headerBytes + maxPayloadBytes + 1;

    ReadStage readMessage(char* bytes);
    bool waitForBytes(qint64 count, const QElapsedTimer& clock);
    static bool hasMarkers(const char* bytes);

    QSerialPort& m_port;
    PortLock& m_lock;
    // One request at a time: the frame is built here, so no exchange allocates.
    char m_request[largestMessageBytes];
};

#endif // BOOTLOADERLINK_H
