#ifndef FUZZINPUT_H
#define FUZZINPUT_H

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The fuzzer's bytes as Qt sees them, without a copy.
inline QByteArray fuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
}

#endif // FUZZINPUT_H
