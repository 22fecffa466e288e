/*
 * Makes a random key and a random firmware image and puts them on disk as a matched pair: the key
 * as hexadecimal text, the image encrypted under it. writeDemoFiles runs the whole path: both
 * names are checked first, then the folder is made, the key file written and the firmware file
 * last. The helpers share no state; the writers report failure as false with a message in error.
 */
#include "DemoFiles.h"

#include "FirmwareFile.h"
#include "ModuleEmulator.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// count must be a multiple of 4: fillRange writes whole 32-bit words, so the last count % 4 bytes
// would stay uninitialised.
QByteArray randomBytes(int count, QRandomGenerator* generator)
{
    QByteArray bytes(count, Qt::Uninitialized);
    generator->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// Reads errno, so it has to run before another system call can change it.
QString systemError(const QString& path)
{
    return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

QByteArray DemoFiles::newKey()
{
    return randomBytes(16, QRandomGenerator::system()).toHex().toUpper();
}

QByteArray DemoFiles::newImage(int size)
{
    // Rounded down to whole words for randomBytes: 1023 gives 1020.
    return withVectorTable(randomBytes(size - size % 4, QRandomGenerator::global()));
}

QByteArray DemoFiles::withVectorTable(QByteArray image)
{
    constexpr quint32 stackTop = 0x20020000;
    constexpr int resetHandlerOffset = 0x101; // past a short vector table
    if (image.size() < 8)
        return image;
    // An 8-byte image gives offset 7, a 256-byte one 255, a 9-byte one 8 and then 7; from 258
    // bytes on it is 0x101.
    int offset = qMin(resetHandlerOffset, image.size() - 1);
    if (offset % 2 == 0)
        --offset;
    qToLittleEndian(stackTop, image.data());
    qToLittleEndian(ModuleEmulator::applicationFlashAddress + quint32(offset), image.data() + 4);
    return image;
}

QString DemoFiles::firmwareFileName(const QString& variantName)
{
    return variantName + QStringLiteral("_demo.enc");
}

QString DemoFiles::keyFileName(const QString& variantName)
{
    return variantName + QStringLiteral(".key");
}

bool DemoFiles::writeFirmware(const QString& path, const QByteArray& image, const QByteArray& hexKey, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(FirmwareFile::crypt(image, hexKey)) != image.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool DemoFiles::writeKeyFile(const QString& path, const QByteArray& hexKey, QString* error)
{
    // Owner-only from its creation, whatever the umask: the key is never readable by others.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        *error = systemError(path);
        return false;
    }
    const QByteArray line = hexKey + '\n';
    // fchmod sets the mode exactly, since a umask can take bits away from the one given to open. A
    // short write counts as a failure too.
    const bool ok
        = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size();
    if (!ok)
        *error = systemError(path);
    if (::close(fd) != 0 && ok) {
        *error = systemError(path);
        return false;
    }
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

bool DemoFiles::writeDemoFiles(const QString& folder, const QString& variantName, QStringList* written, QString* error)
{
    const QDir directory(folder);
    const QString keyPath = directory.filePath(keyFileName(variantName));
    const QString firmwarePath = directory.filePath(firmwareFileName(variantName));
    for (const QString& path : { keyPath, firmwarePath }) {
        // exists() follows links, so a dangling link is noticed only by isSymLink().
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            *error = QStringLiteral("%1 exists already; it is left as it is (give another folder)").arg(path);
            return false;
        }
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    const QByteArray key = newKey();
    if (!writeKeyFile(keyPath, key, error))
        return false;
    if (!writeFirmware(firmwarePath, newImage(), key, error)) {
        // Without this the leftover key would make a second try stop at the check above.
        QFile::remove(keyPath);
        return false;
    }
    *written = QStringList { keyPath, firmwarePath };
    return true;
}
