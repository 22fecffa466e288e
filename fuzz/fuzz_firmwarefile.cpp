// A firmware file decoded under a key and its image checked: any bytes, any key text.
// The first byte of the input says how many of the following bytes are the key's text.
#include "FirmwareImageCheck.h"
#include "FirmwareImageDecoder.h"
#include "FuzzInput.h"

namespace {
constexpr quint32 crcPolynomial = 0x04C11DB7;
constexpr quint32 crcStart = 0xFFFFFFFF;
constexpr quint32 flashAddress = 0x08010000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t keyLength = qMin<size_t>(data[0], size - 1);
    const QByteArray key = fuzzBytes(data + 1, keyLength);
    const QByteArray file = fuzzBytes(data + 1 + keyLength, size - 1 - keyLength);
    const decodedImage_s decoded = decode_firmware_image(file, key, crcPolynomial, crcStart);
    const FirmwareImageCheck::result_s result = FirmwareImageCheck::check(decoded.image, flashAddress);
    // A verdict always comes with its words, and a refusal with its reason.
    if (result.verdictWord().isEmpty() || (!result.plausible() && result.reason().isEmpty()))
        __builtin_trap();
    return 0;
}
