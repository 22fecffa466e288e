#ifndef WIREFORMAT_H
#define WIREFORMAT_H

#include "ModuleEmulator.h"

// One reply the module wants to send; faultCommand is the code its faults are looked up by.
struct ModuleReply {
    quint8 code;
    QByteArray payload;
    quint8 faultCommand;
};

// Framing of both protocols as the module sees it: configuration frames (code, length,
// payload) and bootloader messages (0xFF, code, length, payload, 0xB1).
class WireFormat {
public:
    using Mode = ModuleEmulator::Mode;

    static constexpr quint8 startMarker = 0xFF;
    static constexpr quint8 endMarker = 0xB1;

    static int headerLength(Mode mode);
    static QByteArray encode(Mode mode, quint8 code, const QByteArray& payload);
    // Removes the first complete request from the front of buffer and returns it. Bytes that
    // cannot start a bootloader message are dropped on the way. Empty while more bytes are needed.
    static QByteArray takeFrame(Mode mode, QByteArray& buffer);
    static quint8 command(Mode mode, const QByteArray& frame);
    static QByteArray payload(Mode mode, const QByteArray& frame);

    // Little-endian words of both protocols' payloads; a word beyond the end reads as 0.
    static quint32 word(const QByteArray& payload, int offset);
    static void appendWord(QByteArray& payload, quint32 word);
};

#endif // WIREFORMAT_H
