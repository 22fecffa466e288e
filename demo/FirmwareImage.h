#ifndef FIRMWAREIMAGE_H
#define FIRMWAREIMAGE_H

#include <QByteArray>
#include <QString>

// The demo's firmware file, encrypted as the module expects (see FirmwareFile).
class FirmwareImage {
public:
    static QByteArray encrypt(const QByteArray& image, const QByteArray& hexKey);
    // Writes the encrypted image to path. On failure, error says why.
    static bool write(const QString& path, const QByteArray& image, const QByteArray& hexKey, QString* error);
};

#endif // FIRMWAREIMAGE_H
