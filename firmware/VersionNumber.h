/*
 * Holds a three-part version in 16-bit fields; parts given to the constructor are single bytes.
 */
#ifndef VERSIONNUMBER_H
#define VERSIONNUMBER_H

#include <QtGlobal>

struct VersionNumber {
    VersionNumber();
    VersionNumber(unsigned char major, unsigned char minor, unsigned char patch);

    quint16 major;
    quint16 minor;
    quint16 patch;
};

#endif // VERSIONNUMBER_H
