/*
 * Makes firmware images for tests, plain or encrypted, in memory or on disk. The plain image is a
 * counting pattern whose start DemoFiles::withVectorTable rewrites. Encryption in memory goes
 * through FirmwareFile::crypt, while large files are streamed through one cipher from
 * FirmwareFile::cipherFor, which needs the final length before the first byte.
 */
#include "FirmwareTestImage.h"

#include "DemoFiles.h"
#include "FirmwareFile.h"

#include <QFile>

namespace FirmwareTestImage {

QByteArray rc4(const QByteArray& data, const QList<QByteArray>& keys)
{
    // The stream is initialised once, not per key, so the passes build on one another and the
    // order of the keys matters.
    Rc4Cipher cipher {};
    cipher.initializeStream();
    for (const QByteArray& key : keys)
        cipher.scheduleKey(key);
    QByteArray out(data.size(), Qt::Uninitialized);
    for (int k = 0; k < data.size(); ++k)
        out[k] = static_cast<char>(cipher.applyCipher(static_cast<unsigned char>(data.at(k))));
    return out;
}

namespace {
char patternByte(int index)
{
    return static_cast<char>(index % 251);
}
} // namespace

QByteArray encrypt(const QByteArray& image, const QByteArray& hexKey)
{
    return FirmwareFile::crypt(image, hexKey);
}

bool writeEncryptedPattern(const QString& path, int length, const QByteArray& hexKey)
{
    Rc4Cipher cipher = FirmwareFile::cipherFor(static_cast<quint32>(length), hexKey);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The vector table depends on the length only up to the reset handler's offset.
    const QByteArray vectorTable = pattern(qMin(length, 0x102)).left(8);
    char chunk[4096];
    // The cipher carries its state from chunk to chunk, so bytes must pass through it once and in
    // file order. Index 4096, first of the second chunk, gets 4096 % 251 = 80.
    for (int done = 0; done < length;) {
        const int size = qMin(length - done, int(sizeof chunk));
        for (int k = 0; k < size; ++k) {
            const int index = done + k;
            const char plain = index < vectorTable.size() ? vectorTable.at(index) : patternByte(index);
            chunk[k] = static_cast<char>(cipher.applyCipher(static_cast<unsigned char>(plain)));
        }
        if (file.write(chunk, size) != size)
            return false;
        done += size;
    }
    return true;
}

QByteArray pattern(int length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (int k = 0; k < length; ++k)
        bytes[k] = patternByte(k);
    return DemoFiles::withVectorTable(bytes);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace FirmwareTestImage
