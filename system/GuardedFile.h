#ifndef GUARDEDFILE_H
#define GUARDEDFILE_H

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QFile;

// The rules for every file the programs read or write at a path a user gave, so that no
// link, FIFO, device or another user's file turns them against the user who runs them.
//
// Writing: what is there must be nothing yet, or a regular file of the user's own; a link,
// device, FIFO, socket or folder is refused, and so is a file of someone else. The check is
// made again on the opened descriptor, so that a link swapped in after the check is never
// written through. A file is replaced only in a folder no other user can change: the user's or
// root's, and open to others' writing only with the sticky bit (as /tmp is), which keeps each
// one to their own files. A file appended to has no other hard link. Reading: only a regular
// file, opened without waiting (a FIFO or device is refused at once, by its name, before it is
// opened), and never more than a limit.
//
// Every refusal is one sentence fragment naming the path and what it is, such as
// "/tmp/p.json is a FIFO"; callers put it into their own sentence.
//
// GuardedFilePosix.cpp holds these rules. Where there is no POSIX, GuardedFileQt.cpp keeps what
// Qt can tell: links, folders and other files that are not regular ones are refused by their
// name, owner-only files get Qt's owner-only permissions, a replacement is written beside the
// file and renamed over it; what only descriptors and the system's own file facts can make sure
// of (no race between a check and its use, a folder's owner and sticky bit, a file's hard links,
// a bounded wait on a FIFO, no file made open to others while keys are written) it cannot.
class GuardedFile {
public:
    enum class Secrecy {
        Plain, // a new file gets the user's umask
        OwnerOnly, // holds keys: readable by its owner only, from its creation
    };
    enum class Links {
        Followed, // a link to a regular file is read as that file
        Refused, // a link is refused, and a file of someone else too
    };

    explicit GuardedFile(QString path);
    ~GuardedFile();
    GuardedFile(const GuardedFile&) = delete;
    GuardedFile& operator=(const GuardedFile&) = delete;

    QString path() const { return m_path; }

    // Reads the whole file, refusing anything but a regular file of at most limit bytes.
    static bool read(
        const QString& path, qint64 limit, QByteArray* bytes, QString* error, Links links = Links::Followed);
    // How a stream read ended.
    enum class StreamEnd { Ended, TooLong, TimedOut, Failed };
    // Reads path as a stream (a file, pipe or FIFO, /dev/stdin): to its end, up to limit + 1
    // bytes, for at most waitMs in all, so that a FIFO nobody writes to keeps nobody waiting.
    // openToOthers tells whether others may read it; on Failed, error is the system's reason.
    static StreamEnd readStream(
        const QString& path, qint64 limit, int waitMs, QByteArray* bytes, QString* error, bool* openToOthers);
    // Whether path opens for reading as a regular file; opens without waiting, reads nothing.
    static bool opensForReading(const QString& path, QString* error);
    // "larger than 65536 bytes, the most ... can be": the size refusal, for callers that
    // check the size themselves.
    static QString tooLarge(const QString& path, qint64 limit);

    // Whether path may be written: nothing there, or a regular file of ours.
    static bool checkWritable(const QString& path, QString* error);
    // Puts a new file with bytes in path's place in one step: they go into a temporary file made
    // beside it (owner-only, never an existing file nor through a link) in the folder as it was
    // opened, which is then given its mode, written to the disk and renamed over path there. A
    // reader sees the old file or the new one; a link put there meanwhile is replaced, never
    // followed, and a save is reported made only when path then names the file written.
    static bool replace(const QString& path, Secrecy secrecy, const QByteArray& bytes, QString* error);
    // Changes the temporary file by its path before it is renamed (settings write that way); may
    // set error when it fails. What it leaves under the temporary name is what is renamed, if it
    // is still a file of the user's. A path is walked again by name: only for a path whose every
    // folder no other user can change (makeOwnerOnlyFolders makes sure of it).
    using Rewrite = std::function<bool(const QString& temporaryPath, QString* error)>;
    // The same, with rewrite run on the temporary file once bytes are in it. With OwnerOnly,
    // every file made meanwhile is made owner-only (the umask is narrowed while rewrite runs).
    static bool replace(
        const QString& path, Secrecy secrecy, const QByteArray& bytes, const Rewrite& rewrite, QString* error);

    // Makes path a regular file of the user's own, for a library that then opens it by its name
    // (the SQLite database and the files beside it): in a folder no other user can change (see
    // replace), made with the umask when missing, never through a link, and with no other hard
    // link. Once the file is ours there, nobody else can put another in its place. A file that is
    // there is never opened: a database connection of this process may hold locks on it.
    static bool claim(const QString& path, QString* error);

    // Opens the file for appending, creating it (with the umask) when missing.
    bool openForAppend(QString* error);
    bool isOpen() const;
    qint64 sizeWhenOpened() const { return m_sizeWhenOpened; }
    // Writes all of bytes in one write where the system allows, then to the disk.
    bool append(const QByteArray& bytes);

    // Makes every missing folder of path for its owner only and narrows the last one to
    // its owner; walks from each folder's descriptor to the next without following a link
    // another user could have put there, and checks the owner of each folder made or changed.
    // Each folder on the way is the user's or root's, and open to others' writing only with the
    // sticky bit: nobody else can move what lies below it.
    static bool makeOwnerOnlyFolders(const QString& path, QString* error);

private:
    const QString m_path;
    int m_fd = -1; // GuardedFilePosix.cpp: the descriptor
    std::unique_ptr<QFile> m_file; // GuardedFileQt.cpp, where there is no POSIX: Qt's file
    qint64 m_sizeWhenOpened = 0;
};

#endif // GUARDEDFILE_H
