/*
 * Builds and takes apart the byte frames of the two protocols. Received bytes gather in a buffer
 * owned by the caller; takeFrame() cuts one complete frame off its front, and command() and
 * payload() then read that frame by the same mode. They rely on its length having been checked
 * there. encode() goes the other way for replies.
 */
#include "WireFormat.h"

namespace {
quint8 byteAt(const QByteArray& bytes, int index)
{
    // char may be signed: without the cast a length byte of 0xC8 would read as -56, not 200.
    return static_cast<quint8>(bytes.at(index));
}

QByteArray takeConfigurationFrame(QByteArray& buffer)
{
    if (buffer.size() < 2)
        return {};
    // The length byte counts the payload only: 08 02 AA BB is 2 + 2 = 4 bytes.
    const int length = 2 + byteAt(buffer, 1);
    if (buffer.size() < length)
        return {};
    const QByteArray frame = buffer.left(length);
    buffer.remove(0, length);
    return frame;
}

QByteArray takeBootloaderMessage(QByteArray& buffer)
{
    for (;;) {
        const int start = buffer.indexOf(char(WireFormat::startMarker));
        if (start < 0) {
            buffer.clear();
            return {};
        }
        buffer.remove(0, start);
        if (buffer.size() < 3)
            return {};
        const int length = 4 + byteAt(buffer, 2);
        if (buffer.size() < length)
            return {};
        // In FF FF 01 02 11 22 B1 the first marker announces 5 bytes, but the fifth is 11. One
        // byte is dropped, and the rest is a whole message of 6.
        if (byteAt(buffer, length - 1) == WireFormat::endMarker) {
            const QByteArray message = buffer.left(length);
            buffer.remove(0, length);
            return message;
        }
        // Not a message after all: look for the next start marker inside it.
        buffer.remove(0, 1);
    }
}
} // namespace

int WireFormat::headerLength(Mode mode)
{
    return mode == Mode::Configuration ? 2 : 3;
}

QByteArray WireFormat::encode(Mode mode, quint8 code, const QByteArray& payload)
{
    QByteArray bytes;
    if (mode == Mode::Bootloader)
        bytes.append(char(startMarker));
    // The length byte cannot announce more than 255 bytes, so no more are sent.
    const QByteArray body = payload.left(255);
    bytes.append(char(code));
    bytes.append(char(body.size()));
    bytes.append(body);
    if (mode == Mode::Bootloader)
        bytes.append(char(endMarker));
    return bytes;
}

QByteArray WireFormat::takeFrame(Mode mode, QByteArray& buffer)
{
    return mode == Mode::Configuration ? takeConfigurationFrame(buffer) : takeBootloaderMessage(buffer);
}

quint8 WireFormat::command(Mode mode, const QByteArray& frame)
{
    return byteAt(frame, mode == Mode::Configuration ? 0 : 1);
}

QByteArray WireFormat::payload(Mode mode, const QByteArray& frame)
{
    const int header = headerLength(mode);
    // The length byte is the header's last in both modes; taking just that many bytes leaves out
    // the end marker.
    return frame.mid(header, byteAt(frame, header - 1));
}

quint32 WireFormat::word(const QByteArray& payload, int offset)
{
    // Subtracting, rather than adding 4 to the offset, cannot overflow for a large offset.
    if (offset < 0 || payload.size() - offset < 4)
        return 0;
    quint32 value = 0;
    // From the last byte down: 78 56 34 12 gives 0x12345678.
    for (int k = 3; k >= 0; --k)
        value = (value << 8) | byteAt(payload, offset + k);
    return value;
}

void WireFormat::appendWord(QByteArray& payload, quint32 word)
{
    for (int k = 0; k < 4; ++k)
        payload.append(char((word >> (8 * k)) & 0xFF));
}
