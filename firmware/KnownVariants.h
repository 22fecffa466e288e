#ifndef KNOWNVARIANTS_H
#define KNOWNVARIANTS_H

#include <QString>
#include <QStringList>

// The module's regional hardware variants, one row each. The updater's variant table,
// the file-name rule, inspect and keys all read this table; a new variant is one more row.
struct knownVariant_s {
    const char* name; // matched against firmware file names; also the key's name in the settings
    quint32 id; // hardware identifier the bootloader reports
    quint32 flashAddress;
    quint32 crcPolynomial;
    quint32 crcInitialValue;
};

namespace KnownVariants {
// Every variant so far shares these.
constexpr quint32 applicationFlashAddress = 0x08010000;
constexpr quint32 imageCrcPolynomial = 0x04C11DB7;
constexpr quint32 imageCrcInitialValue = 0xFFFFFFFF;

constexpr knownVariant_s rows[] = {
    { "TQN_Pro_NA", 0x3C551DE9, applicationFlashAddress, imageCrcPolynomial, imageCrcInitialValue },
    { "TQN_Pro_EU", 0x18AC1DD6, applicationFlashAddress, imageCrcPolynomial, imageCrcInitialValue },
};
constexpr int count = int(sizeof rows / sizeof rows[0]);

QString name(int row);
// The row whose hardware identifier is id, or -1.
int rowOf(quint32 id);
// Every variant's name, in table order.
QStringList names();
} // namespace KnownVariants

#endif // KNOWNVARIANTS_H
