// The bootloader reply parser on whatever arrived of a reply: a message is valid only when whole
// and framed, and nothing is read past what arrived.
#include "TaluBLMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the bytes that arrived, so that the sanitizer sees any read past them.
    const std::vector<char> bytes(data, data + size);
    const TaluBLMessage message = TaluBLMessage::fromBytes(bytes.data(), int(bytes.size()));
    if (message.valid) {
        const int whole = TaluBLMessage::headerBytes + message.payload.size() + 1;
        if (whole > int(size) || message.startByte != TaluBLMessage::startMarker
            || message.endByte != TaluBLMessage::endMarker || message.payload.size() != int(data[2]))
            __builtin_trap();
    }
    return 0;
}
