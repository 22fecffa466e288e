#ifndef FIRMWAREFILECHECK_H
#define FIRMWAREFILECHECK_H

#include "FirmwareImageCheck.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVector>

#include <limits>

// Everything an update asks of a firmware file before anything is sent to a module, answered
// once: when the check is made, the file is looked at, read and decoded under the key of each
// variant its name allows, and the answers stay as they are from then on, so that the window's
// Load, `tqnctl update` and `inspect`, the station and the update itself give one verdict and
// several updates at once share the bytes and images. A key is read only to be judged or used
// for the decoding and is wiped right after; none is kept, and none is ever shown.
class FirmwareFileCheck {
public:
    static constexpr int wordBytes = 4; // the image goes out, and must divide, in words of this size
    // Qt 5 byte arrays stop short of 2 GiB; refusing earlier avoids a failed allocation.
    static constexpr qint64 largestFileBytes = std::numeric_limits<int>::max() - 4096;

    // The file itself, each rule on its own.
    struct fileFindings_s {
        bool exists = false;
        bool regularFile = false; // not a folder, pipe or device
        bool suffixAccepted = false; // "enc" in any case
        qint64 size = 0;
        bool notEmpty = false;
        bool wholeWords = false; // the size is a multiple of wordBytes
        bool withinLimit = false; // at most largestFileBytes
        bool opens = false; // opens for reading as a regular file, without waiting, and reads
        QString unreadable; // why an existing path does not open as a regular file, naming it

        // The update would read it.
        bool usable() const
        {
            return exists && regularFile && suffixAccepted && notEmpty && wholeWords && withinLimit && opens;
        }
    };

    // One row of the variant table, as the update would judge the file for it. Holds no key.
    struct variantFindings_s {
        QString name;
        bool allowed = false; // the file's name does not contain another variant's name
        QStringList namesRulingOut; // the other variants' names that the file's name contains
        bool keyConfigured = false; // a stored key text decodes to a key
        bool keyMalformed = false; // a text is stored that decodes to no key
        bool decoded = false; // the file is usable, the name allows the variant and its key decoded it
        QByteArray image; // the file decoded under the key, when decoded
        quint32 crc = 0; // CRC-32 of image, as the update sends it
        FirmwareImageCheck::result_s imageCheck; // whether image looks like firmware, when decoded
    };

    // Judges the file at path with the keys stored now.
    explicit FirmwareFileCheck(QString path);

    QString fileName() const { return m_path; }
    const fileFindings_s& file() const { return m_file; }
    // In the variant table's order.
    const QVector<variantFindings_s>& variants() const { return m_variants; }
    // The file as read, still encrypted; empty unless file().usable().
    QByteArray fileBytes() const { return m_fileBytes; }

    // The variants the file's name allows, in table order.
    QStringList allowedNames() const;
    // Some variant the name allows has a key: the update can decode the file.
    bool keyForAllowedVariant() const;

    // The file, then its name, then the keys: 0 when an update may start, else the update's
    // status code for the file (3, or 7 when the name allows no variant).
    int code() const;
    bool ready() const { return code() == 0; }
    // What the user is told about code(): the code's own text, or which key is missing or
    // malformed; empty when ready.
    QString message() const;
    // One sentence per rule the file itself breaks; empty when the update would read it.
    QStringList problems() const;
    // Why an update would refuse the file: its problems, else the name rule; empty when neither
    // applies (a missing key says so itself).
    QStringList reasons() const;
    // The whole refusal before any module is touched: the code's text and the reasons, or the
    // key message; empty when ready.
    QString refusal() const;

    // Decoded under every allowed variant's key, it gives no plausible image (false when
    // nothing could be decoded: the checks above refuse such a file).
    bool imageRefused() const;
    // What the user is told when imageRefused(); empty otherwise.
    QString imageRefusal() const;

    // The suffix rule: "enc" in any case.
    static bool hasFirmwareSuffix(const QFileInfo& fileInfo);
    // The last path component, with both backslash and slash as separators.
    static QString baseName(const QString& path);
    // The other variants' names that the base name of path contains, for the variant of that row.
    static QStringList namesRulingOut(const QString& path, int row);
    // Reads a regular file of at most largestFileBytes, without waiting on a FIFO or device.
    // False when it cannot be read (bytes is then left as it was) or is empty.
    static bool readFile(const QString& path, QByteArray* bytes);
    static QString nameRulesOutEveryVariant();
    static QString tooLargeMessage();

private:
    void examineFile();
    void judgeVariant(int row);
    QString missingKeyMessage() const;

    const QString m_path;
    fileFindings_s m_file;
    QByteArray m_fileBytes;
    QVector<variantFindings_s> m_variants;
};

#endif // FIRMWAREFILECHECK_H
