/*
 * Encrypts or decrypts a firmware image byte by byte with a cipher keyed by both the variant key
 * and the data's length, so a shortened file no longer decrypts to the same bytes.
 */
#include "FirmwareFile.h"

Rc4Cipher FirmwareFile::cipherFor(quint32 length, const QByteArray& hexKey)
{
    Rc4Cipher cipher {};
    cipher.initializeStream();
    cipher.scheduleKey(QByteArray::fromHex(hexKey));
    // A length of 262144, 0x040000, gives the bytes 04 00 00.
    const char lengthKey[3] = { char((length >> 16) & 0xFF), char((length >> 8) & 0xFF), char(length & 0xFF) };
    cipher.scheduleKey(QByteArray(lengthKey, 3));
    return cipher;
}

QByteArray FirmwareFile::crypt(const QByteArray& data, const QByteArray& hexKey)
{
    Rc4Cipher cipher = cipherFor(quint32(data.size()), hexKey);
    QByteArray out(data.size(), Qt::Uninitialized);
    for (int k = 0; k < data.size(); ++k)
        out[k] = char(cipher.applyCipher(static_cast<unsigned char>(data.at(k))));
    return out;
}
