#ifndef FIRMWARETESTIMAGE_H
#define FIRMWARETESTIMAGE_H

#include <QByteArray>
#include <QList>
#include <QString>

namespace FirmwareTestImage {
// Runs data through RC4 after one scheduling pass per key, in order.
QByteArray rc4(const QByteArray& data, const QList<QByteArray>& keys);
// A firmware file as the maker builds it: the image under the variant key,
// then a second pass over the low 24 bits of the length, most significant first.
QByteArray encrypt(const QByteArray& image, const QByteArray& hexKey);
// encrypt(pattern(length), hexKey) written to path a chunk at a time, so that
// the image is never held in memory; false on failure.
bool writeEncryptedPattern(const QString& path, int length, const QByteArray& hexKey);
// A plausible vector table (stack pointer, odd reset handler inside the image) when the length
// holds its two words, then bytes 8, 9, 10, ... wrapping at 251 so that words differ.
QByteArray pattern(int length);
// Writes bytes to path; false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
} // namespace FirmwareTestImage

#endif // FIRMWARETESTIMAGE_H
