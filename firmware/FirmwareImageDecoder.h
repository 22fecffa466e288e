#ifndef FIRMWAREIMAGEDECODER_H
#define FIRMWAREIMAGEDECODER_H

#include "Rc4Cipher.h"

#include <QByteArray>

// What a firmware file yields under one variant's key: the decrypted image and its CRC-32.
struct decodedImage_s {
    QByteArray image;
    quint32 crc = 0;
};

// Where one decryption keeps the key in binary and the cipher's state; both are wiped before the
// decryption returns, so that neither outlives it in freed memory.
struct firmwareDecryption_s {
    QByteArray key;
    Rc4Cipher cipher {};
};

// The file decrypted with RC4 under the key (hexadecimal text), scheduled a second time
// with the low 24 bits of the file's length, most significant byte first.
QByteArray decrypt_firmware_file(const QByteArray& fileBytes, const QByteArray& hexKey);
QByteArray decrypt_firmware_file(const QByteArray& fileBytes, const QByteArray& hexKey, firmwareDecryption_s& state);
// CRC-32 of the image, most significant bit first, no final XOR.
quint32 firmware_image_crc(const QByteArray& image, quint32 crcPolynomial, quint32 crcInitialValue);
decodedImage_s decode_firmware_image(
    const QByteArray& fileBytes, const QByteArray& hexKey, quint32 crcPolynomial, quint32 crcInitialValue);

#endif // FIRMWAREIMAGEDECODER_H
