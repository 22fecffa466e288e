/*
 * Makes repeatable firmware bytes and encrypts them, so that tests have the plain and encrypted
 * forms of one image under a known key.
 */
#include "TestImage.h"

#include "Rc4Cipher.h"

QByteArray TestImage::image(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int k = 0; k < size; ++k)
        bytes[k] = char((k * 7 + 3) & 0xFF);
    return bytes;
}

QByteArray TestImage::encrypt(const QByteArray& image, const QByteArray& hexKey)
{
    Rc4Cipher cipher {};
    cipher.initializeStream();
    cipher.scheduleKey(QByteArray::fromHex(hexKey));
    const quint32 length = quint32(image.size());
    QByteArray lengthBytes;
    lengthBytes.append(char((length >> 16) & 0xFF));
    lengthBytes.append(char((length >> 8) & 0xFF));
    lengthBytes.append(char(length & 0xFF));
    // The length follows the key into the same cipher state as three bytes, highest first: 70000
    // goes in as 01 11 70.
    cipher.scheduleKey(lengthBytes);
    QByteArray encrypted;
    encrypted.reserve(image.size());
    for (const char byte : image)
        encrypted.append(char(cipher.applyCipher(static_cast<unsigned char>(byte))));
    return encrypted;
}
