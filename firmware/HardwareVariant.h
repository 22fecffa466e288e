#ifndef HARDWAREVARIANT_H
#define HARDWAREVARIANT_H

#include <QByteArray>
#include <QString>

// One regional hardware variant of the module, as the updater holds it. The
// constructors give the flash address and CRC parameters every variant shares;
// the updater copies its rows' own values from KnownVariants.
struct HardwareVariant {
    HardwareVariant();
    HardwareVariant(QString name, QByteArray key, unsigned int id);

    quint32 id;
    QString name;
    QByteArray key; // firmware key as 32 hex digits; empty in the updater's table, which reads no key
    quint32 flashAddress;
    quint32 crcPolynomial;
    quint32 crcInitialValue;
};

#endif // HARDWAREVARIANT_H
