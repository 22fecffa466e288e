#include "FirmwareTestImage.h"

#include "Rc4Cipher.h"

#include <QFile>

namespace FirmwareTestImage {

QByteArray rc4(const QByteArray& data, const QList<QByteArray>& keys)
{
    Rc4Cipher cipher {};
    cipher.initializeStream();
    for (const QByteArray& key : keys)
        cipher.scheduleKey(key);
    QByteArray out(data.size(), Qt::Uninitialized);
    for (int k = 0; k < data.size(); ++k)
        out[k] = static_cast<char>(cipher.applyCipher(static_cast<unsigned char>(data.at(k))));
    return out;
}

QByteArray encrypt(const QByteArray& image, const QByteArray& hexKey)
{
    const quint32 n = static_cast<quint32>(image.size());
    const char lengthBytes[3] = { char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF) };
    return rc4(image, { QByteArray::fromHex(hexKey), QByteArray(lengthBytes, 3) });
}

QByteArray pattern(int length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (int k = 0; k < length; ++k)
        bytes[k] = static_cast<char>(k % 251);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace FirmwareTestImage
