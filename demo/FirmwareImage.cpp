#include "FirmwareImage.h"

#include "Rc4Cipher.h"

#include <QFile>

QByteArray FirmwareImage::encrypt(const QByteArray& image, const QByteArray& hexKey)
{
    Rc4Cipher cipher {};
    cipher.initializeStream();
    cipher.scheduleKey(QByteArray::fromHex(hexKey));
    const quint32 length = static_cast<quint32>(image.size());
    const char lengthBytes[3]
        = { static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length) };
    cipher.scheduleKey(QByteArray(lengthBytes, 3));
    QByteArray encrypted;
    encrypted.reserve(image.size());
    for (const char byte : image)
        encrypted.append(static_cast<char>(cipher.applyCipher(static_cast<unsigned char>(byte))));
    return encrypted;
}

bool FirmwareImage::write(const QString& path, const QByteArray& image, const QByteArray& hexKey, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encrypt(image, hexKey)) != image.size()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
