#ifndef SHAREDFIRMWAREFILE_H
#define SHAREDFIRMWAREFILE_H

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

// A firmware file read once and decrypted at most once per key, for several updates
// running at the same time: each worker given it takes the bytes and the image from
// here, sharing the buffers instead of reading and decrypting its own copies.
class SharedFirmwareFile {
public:
    explicit SharedFirmwareFile(QString fileName);

    // Reads the file by the worker's rules; false when it is unusable.
    bool load();
    QString fileName() const { return m_fileName; }
    QByteArray fileBytes() const { return m_fileBytes; }
    // The file decrypted under the key (hexadecimal text); thread-safe.
    QByteArray image(const QByteArray& hexKey) const;

    // The worker's rules: a regular file of a size a byte array can hold, readable and
    // not empty. False on failure; bytes is then left as it was.
    static bool readRegularFile(const QString& fileName, QByteArray* bytes);

private:
    const QString m_fileName;
    QByteArray m_fileBytes;
    mutable QMutex m_mutex;
    mutable QHash<QByteArray, QByteArray> m_images;
};

#endif // SHAREDFIRMWAREFILE_H
