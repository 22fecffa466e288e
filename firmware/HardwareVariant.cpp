/*
 * Builds a variant row from name, key and id, taking the other values from KnownVariants; the
 * default constructor delegates, so they are set there too.
 */
#include "HardwareVariant.h"

#include "KnownVariants.h"

#include <utility>

HardwareVariant::HardwareVariant()
    : HardwareVariant(QString(), QByteArray(), 0)
{ }

HardwareVariant::HardwareVariant(QString name, QByteArray key, unsigned int id)
    : id(id)
    , name(std::move(name))
    , key(std::move(key))
    , flashAddress(KnownVariants::applicationFlashAddress)
    , crcPolynomial(KnownVariants::imageCrcPolynomial)
    , crcInitialValue(KnownVariants::imageCrcInitialValue)
{ }
