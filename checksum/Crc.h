#ifndef CRC_H
#define CRC_H

#include <cstdint>

// Bitwise CRC engines: most significant bit first, no reflection, no final XOR.
// The compute_* functions give one byte's table entry; accumulate_* run a buffer
// through the register starting from the initial value.

uint8_t compute_crc8(uint8_t polynomial, uint8_t byte);
uint8_t accumulate_crc8(uint8_t polynomial, uint8_t initialValue, const uint8_t* data, uint32_t length);

uint16_t compute_crc16(uint16_t polynomial, uint8_t byte);
uint16_t accumulate_crc16(uint16_t polynomial, uint16_t initialValue, const uint8_t* data, uint32_t length);

uint32_t compute_crc32(uint32_t polynomial, uint8_t byte);
uint32_t accumulate_crc32(uint32_t polynomial, uint32_t initialValue, const uint8_t* data, uint32_t length);

#endif // CRC_H
