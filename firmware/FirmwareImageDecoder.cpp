/*
 * Turns an encrypted firmware file into its image and the CRC of that image. decode_firmware_image
 * runs the two steps in order, so the CRC covers the decrypted bytes. The three-argument
 * decryption works in a state its caller owns, and the two-argument one supplies a local state.
 */
#include "FirmwareImageDecoder.h"

#include "Crc.h"
#include "SecretMemory.h"

QByteArray decrypt_firmware_file(const QByteArray& fileBytes, const QByteArray& hexKey)
{
    firmwareDecryption_s state;
    return decrypt_firmware_file(fileBytes, hexKey, state);
}

QByteArray decrypt_firmware_file(const QByteArray& fileBytes, const QByteArray& hexKey, firmwareDecryption_s& state)
{
    Rc4Cipher& cipher = state.cipher;
    cipher.initializeStream();
    state.key = QByteArray::fromHex(hexKey);
    cipher.scheduleKey(state.key);
    const quint32 length = static_cast<quint32>(fileBytes.size());
    // A file of 70000 bytes is 0x011170, giving the key bytes 01 11 70; length bits above the low
    // 24 are dropped.
    QByteArray lengthKey(3, Qt::Uninitialized);
    lengthKey[0] = static_cast<char>((length >> 16) & 0xFF);
    lengthKey[1] = static_cast<char>((length >> 8) & 0xFF);
    lengthKey[2] = static_cast<char>(length & 0xFF);
    cipher.scheduleKey(lengthKey);
    QByteArray image(fileBytes.size(), Qt::Uninitialized);
    char* out = image.data();
    for (const char byte : fileBytes)
        *out++ = static_cast<char>(cipher.applyCipher(static_cast<unsigned char>(byte)));
    // The state belongs to the caller and outlives this call, so it is cleared here, after the
    // last byte has used the cipher.
    SecretMemory::wipe(state.key);
    SecretMemory::wipe(&cipher, sizeof cipher);
    return image;
}

quint32 firmware_image_crc(const QByteArray& image, quint32 crcPolynomial, quint32 crcInitialValue)
{
    const auto* data = reinterpret_cast<const uint8_t*>(image.constData());
    return accumulate_crc32(crcPolynomial, crcInitialValue, data, static_cast<uint32_t>(image.size()));
}

decodedImage_s decode_firmware_image(
    const QByteArray& fileBytes, const QByteArray& hexKey, quint32 crcPolynomial, quint32 crcInitialValue)
{
    decodedImage_s decoded;
    decoded.image = decrypt_firmware_file(fileBytes, hexKey);
    decoded.crc = firmware_image_crc(decoded.image, crcPolynomial, crcInitialValue);
    return decoded;
}
