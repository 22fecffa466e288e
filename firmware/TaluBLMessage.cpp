/*
 * Decodes received bytes into a message; valid stays false until header, payload and both markers
 * are right.
 */
#include "TaluBLMessage.h"

TaluBLMessage::TaluBLMessage()
    : startByte(0)
    , endByte(0)
    , command(0)
    , valid(false)
{ }

TaluBLMessage TaluBLMessage::fromBytes(const char* bytes, int count)
{
    TaluBLMessage message;
    if (count < headerBytes)
        return message;
    message.startByte = static_cast<quint8>(bytes[0]);
    message.command = static_cast<quint8>(bytes[1]);
    const int length = static_cast<quint8>(bytes[2]);
    // The 1 is the end marker: a length of 4 needs 3 + 4 + 1 = 8 bytes.
    if (count < headerBytes + length + 1)
        return message;
    message.payload = QByteArray(bytes + headerBytes, length);
    message.endByte = static_cast<quint8>(bytes[headerBytes + length]);
    message.valid = message.startByte == startMarker && message.endByte == endMarker;
    return message;
}
