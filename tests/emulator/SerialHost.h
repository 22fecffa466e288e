#ifndef SERIALHOST_H
#define SERIALHOST_H

#include <QByteArray>
#include <QSerialPort>
#include <QString>

// The host end of a line, as plain as a terminal program: raw bytes through QSerialPort.
class SerialHost {
public:
    static constexpr qint32 configurationBaud = 4;
    static constexpr qint32 bootloaderBaud = 921600;

    SerialHost(const QString& portName, qint32 baudRate);
    // Opens the port and, like the configuration link, discards stale bytes and pauses.
    bool open(int pauseMs = 50);
    void close() { m_port.close(); }
    bool send(const QByteArray& bytes);
    // Reads until `count` bytes have arrived or timeoutMs has passed; returns what arrived, at most
    // `count` bytes (the rest stays buffered).
    QByteArray receive(int count, int timeoutMs = 2000);
    // Whatever else arrives within quietMs.
    QByteArray receiveRest(int quietMs = 100);
    QSerialPort& port() { return m_port; }

    // open (pausing pauseMs), send, receive `count` bytes, close.
    static QByteArray exchange(const QString& portName, qint32 baudRate, const QByteArray& request, int count,
        int timeoutMs = 2000, int pauseMs = 0);

private:
    QSerialPort m_port;
};

#endif // SERIALHOST_H
