// How fast the emulated module answers: one configuration exchange as the configuration link
// makes it (open, clear, write, wait, close at 4 baud), and bootloader image-data exchanges at
// 921600 baud with and without line timing. Prints its figures; asserts nothing.

#include "ModuleEmulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>

#include <cstdio>

namespace {
// The caller owns the port and deletes it, which also closes it. A port that does not open ends
// the program, so the result is never null.
QSerialPort* openPort(const QString& name, qint32 baud)
{
    auto* port = new QSerialPort;
    port->setPortName(name);
    port->setBaudRate(baud, QSerialPort::AllDirections);
    if (!port->open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(name));
        std::exit(1);
    }
    return port;
}

// Waits up to 2 s for each further arrival, then takes exactly count bytes. Bytes beyond that stay
// buffered for the next call.
bool await(QSerialPort& port, int count)
{
    while (port.bytesAvailable() < count) {
        if (!port.waitForReadyRead(2000))
            return false;
    }
    port.read(count);
    return true;
}

void configurationExchanges(ModuleEmulator& emulator, int rounds)
{
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < rounds; ++round) {
        // Opened anew in each round, since opening and closing are part of the exchange being
        // timed.
        QSerialPort* port = openPort(emulator.portName(), 4);
        port->clear(QSerialPort::AllDirections);
        port->write(QByteArray::fromHex("0800"));
        port->waitForBytesWritten(1000);
        // Only the number of bytes is checked, not what they say.
        const bool answered = await(*port, 10);
        delete port;
        if (!answered) {
            std::printf("configuration exchange %d: no reply\n", round);
            return;
        }
    }
    std::printf("configuration exchange (open, 08 00, reply, close): %.3f ms each over %d rounds\n",
        double(clock.nsecsElapsed()) / 1e6 / rounds, rounds);
}

void imageTransfer(ModuleEmulator& emulator, int bytes, bool paced)
{
    emulator.setMode(ModuleEmulator::Mode::Bootloader);
    emulator.setLineTiming(paced);
    QSerialPort* port = openPort(emulator.portName(), 921600);
    // Builds an 8-byte message with the word's low byte first: code 0x56 with 65536 gives FF 56 04
    // 00 00 01 00 B1.
    const auto message = [](quint8 code, quint32 word) {
        QByteArray bytes = QByteArray::fromHex("FF");
        bytes.append(char(code)).append(char(4));
        for (int k = 0; k < 4; ++k)
            bytes.append(char((word >> (8 * k)) & 0xFF));
        return bytes.append(char(0xB1));
    };
    // The size is announced and answered before the clock starts, so only image data is timed.
    port->write(message(0x56, quint32(bytes)));
    await(*port, 4);
    QElapsedTimer clock;
    clock.start();
    // The offset itself serves as the data word. At 4 bytes per exchange, 64 KiB take 16384
    // exchanges.
    for (int offset = 0; offset < bytes; offset += 4) {
        port->write(message(0x57, quint32(offset)));
        if (!await(*port, 4)) {
            std::printf("image data at %d: no reply\n", offset);
            break;
        }
    }
    // Read before the closing message is awaited, which keeps that wait out of the figure.
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    await(*port, 4); // transfer complete
    delete port;
    std::printf("image transfer of %d bytes, line timing %s: %.2f s, %.1f us per exchange\n", bytes,
        paced ? "on " : "off", seconds, seconds * 1e6 / (bytes / 4));
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ModuleEmulator emulator;
    if (!emulator.start()) {
        std::fprintf(stderr, "cannot start the emulator: %s\n", qPrintable(emulator.errorString()));
        return 1;
    }
    // Has to run first: imageTransfer switches the emulator to bootloader mode and does not switch
    // it back.
    configurationExchanges(emulator, 200);
    // The first two transfers differ only in line timing, so their difference is its cost; the
    // third shows how the time grows with four times the size.
    imageTransfer(emulator, 64 * 1024, false);
    imageTransfer(emulator, 64 * 1024, true);
    imageTransfer(emulator, 256 * 1024, true);
    return 0;
}
