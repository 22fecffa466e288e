#ifndef FIRMWAREFILE_H
#define FIRMWAREFILE_H

#include "Rc4Cipher.h"

#include <QByteArray>

// The scheme of the module's firmware files: the whole image RC4-encrypted under the
// variant key, then a second scheduling pass over the low 24 bits of the image length,
// most significant byte first. Encrypting and decrypting are the same operation.
class FirmwareFile {
public:
    // The cipher ready for the first byte of a file of `length` bytes.
    static Rc4Cipher cipherFor(quint32 length, const QByteArray& hexKey);
    static QByteArray crypt(const QByteArray& data, const QByteArray& hexKey);
};

#endif // FIRMWAREFILE_H
