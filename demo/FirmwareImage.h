#ifndef FIRMWAREIMAGE_H
#define FIRMWAREIMAGE_H

#include <QByteArray>
#include <QString>

// Firmware files as the module's maker ships them: the whole image RC4-encrypted
// under the variant key, then a second scheduling pass over the low 24 bits of the
// image length, most significant byte first. No header, no trailer.
class FirmwareImage {
public:
    static QByteArray encrypt(const QByteArray& image, const QByteArray& hexKey);
    // Writes the encrypted image to path. On failure, error says why.
    static bool write(const QString& path, const QByteArray& image, const QByteArray& hexKey, QString* error);
};

#endif // FIRMWAREIMAGE_H
