#include "FirmwareImage.h"

#include "FirmwareFile.h"

#include <QFile>

QByteArray FirmwareImage::encrypt(const QByteArray& image, const QByteArray& hexKey)
{
    return FirmwareFile::crypt(image, hexKey);
}

bool FirmwareImage::write(const QString& path, const QByteArray& image, const QByteArray& hexKey, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encrypt(image, hexKey)) != image.size()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
