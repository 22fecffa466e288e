/*
 * Forwards encryption to FirmwareFile and file writing to DemoFiles with the arguments unchanged,
 * keeping no state of its own.
 */
#include "FirmwareImage.h"

#include "DemoFiles.h"
#include "FirmwareFile.h"

QByteArray FirmwareImage::encrypt(const QByteArray& image, const QByteArray& hexKey)
{
    return FirmwareFile::crypt(image, hexKey);
}

bool FirmwareImage::write(const QString& path, const QByteArray& image, const QByteArray& hexKey, QString* error)
{
    return DemoFiles::writeFirmware(path, image, hexKey, error);
}
