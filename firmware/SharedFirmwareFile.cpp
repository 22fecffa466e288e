#include "SharedFirmwareFile.h"

#include "FirmwareImageDecoder.h"
#include "GuardedFile.h"
#include "TALU_Updater_Worker.h"

#include <QMutexLocker>

#include <utility>

SharedFirmwareFile::SharedFirmwareFile(QString fileName)
    : m_fileName(std::move(fileName))
{ }

bool SharedFirmwareFile::load()
{
    return readRegularFile(m_fileName, &m_fileBytes);
}

QByteArray SharedFirmwareFile::image(const QByteArray& hexKey) const
{
    // Decrypting under the lock keeps a second caller from decrypting the same image again.
    QMutexLocker lock(&m_mutex);
    auto found = m_images.constFind(hexKey);
    if (found == m_images.constEnd())
        found = m_images.insert(hexKey, decrypt_firmware_file(m_fileBytes, hexKey));
    return found.value();
}

bool SharedFirmwareFile::readRegularFile(const QString& fileName, QByteArray* bytes)
{
    // Only a regular file: a pipe or device could block the open or never end.
    QByteArray read;
    if (!GuardedFile::read(fileName, TALU_Updater_Worker::largestFileBytes, &read, nullptr))
        return false;
    *bytes = read;
    return !bytes->isEmpty();
}
