/*
 * Computes CRCs of 8, 16 and 32 bits one bit at a time, without a stored table. One pair of
 * templates serves the three widths: accumulate feeds a buffer through computeByte, and the
 * exported functions only fix the register type. No state is kept between calls, so a long buffer
 * can be done in pieces by passing each result as the next initialValue.
 */
#include "Crc.h"

namespace {

template <typename Register> Register computeByte(Register polynomial, uint8_t byte)
{
    constexpr int width = 8 * sizeof(Register);
    constexpr Register topBit = Register(Register(1) << (width - 1));
    Register x = Register(Register(byte) << (width - 8));
    for (int bit = 0; bit < 8; ++bit) {
        // The top bit must be read before the shift drops it. With an 8-bit polynomial 0x07 and
        // byte 0x01, seven shifts reach 0x80 and the eighth carries out, leaving 0x07.
        const bool carry = (x & topBit) != 0;
        x = Register(x << 1);
        if (carry)
            x = Register(x ^ polynomial);
    }
    return x;
}

template <typename Register>
Register accumulate(Register polynomial, Register initialValue, const uint8_t* data, uint32_t length)
{
    constexpr int width = 8 * sizeof(Register);
    Register crc = initialValue;
    for (uint32_t k = 0; k < length; ++k) {
        // One byte replaces an 8-bit register entirely, so there are no remaining bits to shift
        // up.
        if constexpr (width == 8) {
            crc = computeByte<Register>(polynomial, uint8_t(crc ^ data[k]));
        } else {
            const uint8_t t = uint8_t((crc >> (width - 8)) ^ data[k]);
            crc = Register(Register(crc << 8) ^ computeByte<Register>(polynomial, t));
        }
    }
    return crc;
}

} // namespace

uint8_t compute_crc8(uint8_t polynomial, uint8_t byte)
{
    return computeByte<uint8_t>(polynomial, byte);
}

uint8_t accumulate_crc8(uint8_t polynomial, uint8_t initialValue, const uint8_t* data, uint32_t length)
{
    return accumulate<uint8_t>(polynomial, initialValue, data, length);
}

uint16_t compute_crc16(uint16_t polynomial, uint8_t byte)
{
    return computeByte<uint16_t>(polynomial, byte);
}

uint16_t accumulate_crc16(uint16_t polynomial, uint16_t initialValue, const uint8_t* data, uint32_t length)
{
    return accumulate<uint16_t>(polynomial, initialValue, data, length);
}

uint32_t compute_crc32(uint32_t polynomial, uint8_t byte)
{
    return computeByte<uint32_t>(polynomial, byte);
}

uint32_t accumulate_crc32(uint32_t polynomial, uint32_t initialValue, const uint8_t* data, uint32_t length)
{
    return accumulate<uint32_t>(polynomial, initialValue, data, length);
}
