#include "HardwareVariant.h"

#include <utility>

namespace {
constexpr quint32 applicationFlashAddress = 0x08010000;
constexpr quint32 imageCrcPolynomial = 0x04C11DB7;
constexpr quint32 imageCrcInitialValue = 0xFFFFFFFF;
} // namespace

HardwareVariant::HardwareVariant()
    : HardwareVariant(QString(), QByteArray(), 0)
{ }

HardwareVariant::HardwareVariant(QString name, QByteArray key, unsigned int id)
    : id(id)
    , name(std::move(name))
    , key(std::move(key))
    , flashAddress(applicationFlashAddress)
    , crcPolynomial(imageCrcPolynomial)
    , crcInitialValue(imageCrcInitialValue)
{ }
