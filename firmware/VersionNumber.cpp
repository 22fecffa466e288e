/*
 * Builds a three-part version, either all zero or from single bytes widened to 16 bits.
 */
#include "VersionNumber.h"

VersionNumber::VersionNumber()
    : major(0)
    , minor(0)
    , patch(0)
{ }

VersionNumber::VersionNumber(unsigned char major, unsigned char minor, unsigned char patch)
    : major(major)
    , minor(minor)
    , patch(patch)
{ }
