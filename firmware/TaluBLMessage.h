#ifndef TALUBLMESSAGE_H
#define TALUBLMESSAGE_H

#include <QByteArray>

// One bootloader message: 0xFF, command, length, payload, 0xB1 on the wire.
// The markers are only filled in by a receive; a send always writes 0xFF and 0xB1.
struct TaluBLMessage {
    static constexpr quint8 startMarker = 0xFF;
    static constexpr quint8 endMarker = 0xB1;

    static constexpr int headerBytes = 3; // start marker, command, payload length

    TaluBLMessage();
    // The message in the first count bytes that arrived of a reply: nothing before the whole
    // header, the header alone (not valid) until the payload and end marker are there too.
    static TaluBLMessage fromBytes(const char* bytes, int count);

    quint8 startByte;
    quint8 endByte;
    quint8 command;
    QByteArray payload;
    bool valid; // both markers were right; look at this before command
};

#endif // TALUBLMESSAGE_H
