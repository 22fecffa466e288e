/*
 * Checks GuardedFile's reads, appends, replacements and folder walk against paths that another
 * user or a race has tampered with. Most functions build their case in a fresh temporary folder,
 * make one call, then compare the result, the exact error text and the state of a victim file or
 * folder that must stay unchanged. Races come in two forms: hooks around the program's own opens,
 * or a callback during a replacement, swap a link in at a fixed moment, while a RacingUser process
 * swaps links freely over many rounds. Where a case needs POSIX calls, root or a second user that
 * the machine lacks, it is skipped, not failed.
 */
#include "GuardedFile.h"
#include "HostilePath.h"
#include "OpenCalls.h"
#include "RacingUser.h"
#include "TestPlatform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using HostilePath::Kind;

// The file rules on their own: what is read, what is written over, and the folder walk.
class TestGuardedFile : public QObject {
public:
    // Selects the GuardedFile call that linkSwappedInAtTheOpenIsNotFollowed makes. It is public
    // because the metatype declaration after the class has to name it, and QFETCH needs that
    // metatype.
    enum class Use { Read, Append, Replace };

private:
    Q_OBJECT

private slots:
    void init();

    void readTakesOnlyRegularFiles_data();
    void readTakesOnlyRegularFiles();
    void readStopsAtTheLimit();
    void writeRefusesAnythingButOwnRegularFiles_data();
    void writeRefusesAnythingButOwnRegularFiles();
    void newFilesTakeTheUmaskOrOwnerOnly_data();
    void newFilesTakeTheUmaskOrOwnerOnly();
    void filesMadeWhileRewritingTakeTheSecrecy_data();
    void filesMadeWhileRewritingTakeTheSecrecy();
    void replacedFileIsDatedAfterTheOld();
    void linkSwappedInWhileWritingIsNotFollowed_data();
    void linkSwappedInWhileWritingIsNotFollowed();
    void linkSwappedInAtTheOpenIsNotFollowed_data();
    void linkSwappedInAtTheOpenIsNotFollowed();
    void folderWalkMakesOwnerOnlyFolders();
    void folderWalkRefusesWhatOthersPutOnTheWay_data();
    void folderWalkRefusesWhatOthersPutOnTheWay();
    void folderWalkCannotBeRacedIntoAChmod();
    void saveCannotBeRacedOutOfItsFolder_data();
    void saveCannotBeRacedOutOfItsFolder();

private:
    // Only builds a name inside the current temporary folder; nothing is created there.
    QString path(const QString& name) const { return dir->filePath(name); }
    static QByteArray contentOf(const QString& file);
    static mode_t modeOf(const QString& file);

    // Owns the folder on disk: replacing or destroying this object removes the folder with what is
    // in it.
    std::unique_ptr<QTemporaryDir> dir;
};

Q_DECLARE_METATYPE(TestGuardedFile::Use)

namespace {
const QByteArray newContent = "new content\n";
// In the row where saving must succeed, each of these 200 tries has to be saved; in the refusing
// rows, none may be.
constexpr int raceTries = 200;

// Puts a link to victim over each temporary file made beside target in folder: over one as
// soon as it is made (to be written through), over the next once it is given its mode (to be
// renamed in its place), and so on. What a user who may write in the folder can do to a save
// in it; runs in the racing user's process, which it never leaves.
void putLinksOverTemporaryNames(const QByteArray& folder, const QByteArray& victim)
{
    // The watch must be in place before the first save, or early temporary files would go unseen.
    // Failure ends the process with _exit, which runs no exit handlers.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.constData(), IN_CREATE | IN_ATTRIB) < 0)
        ::_exit(1);
    // The link is prepared under a name that does not begin with "target.", so the event for its
    // own creation is passed over by the filter below.
    const QByteArray link = folder + "/.link";
    const auto putLinkOver = [&](const char* name) {
        // EEXIST means an earlier link was made but could not be renamed; it points to the same
        // victim, so it is used again. The rename puts it over the name in one step, with no
        // moment when the name is free.
        if (::symlink(victim.constData(), link.constData()) == 0 || errno == EEXIST)
            ::rename(link.constData(), (folder + '/' + name).constData());
    };
    // Flipped at each creation: the 1st, 3rd and 5th temporary files are replaced on creation, the
    // 2nd and 4th on their first attribute change.
    bool atOnce = false;
    // Holds its own copy of the name, because the next read overwrites the event buffer the name
    // came from.
    QByteArray spared;
    // Aligned because the bytes are read in place as inotify_event records.
    alignas(inotify_event) char events[4096];
    for (;;) {
        // Blocks until something happens in the folder and may return several events at once, so
        // the inner loop steps through them by their own lengths.
        const ssize_t count = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // A record is the fixed header plus len bytes of padded name. Advancing before the
            // filter lets its continue go on to the next record and not meet the same one again.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Seven characters, dot included: "target.abc" passes, while the finished file
            // "target" and the racer's ".link" do not.
            if (event->len == 0 || std::strncmp(event->name, "target.", 7) != 0)
                continue;
            if (event->mask & IN_CREATE) {
                atOnce = !atOnce;
                if (atOnce)
                    putLinkOver(event->name);
                else
                    spared = event->name;
            } else if (spared == event->name) {
                putLinkOver(event->name);
                // Cleared so that only the first attribute change of a spared file brings in a
                // link.
                spared.clear();
            }
        }
    }
}
} // namespace

// Qt Test calls this before each data row, so no row sees what an earlier one left behind, such as
// a link still standing at "target".
void TestGuardedFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Follows links, so a file reached through one shows the victim's content. The placeholder keeps a
// file that cannot be opened apart from an empty one.
QByteArray TestGuardedFile::contentOf(const QString& file)
{
    QFile reader(file);
    return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray("(unreadable)");
}

// Uses lstat, so a link reports itself and not what it points to. The result keeps the file type
// bits, which is why callers mask with 07777 to compare permissions; 0 means nothing could be
// examined, and S_ISREG is false for it.
mode_t TestGuardedFile::modeOf(const QString& file)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_mode : 0;
}

void TestGuardedFile::readTakesOnlyRegularFiles_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("linksRefused");
    QTest::addColumn<bool>("readable");
    // Each kind appears under both link policies, 14 rows in all. Only a link to a real file and
    // another user's file change their outcome with the policy; the other five are refused either
    // way.
    for (const bool refused : { false, true }) {
        const char* links = refused ? "links refused" : "links followed";
        QTest::addRow("link, %s", links) << Kind::Link << refused << !refused;
        QTest::addRow("dangling link, %s", links) << Kind::DanglingLink << refused << false;
        QTest::addRow("FIFO, %s", links) << Kind::Fifo << refused << false;
        QTest::addRow("device, %s", links) << Kind::Device << refused << false;
        QTest::addRow("folder, %s", links) << Kind::Folder << refused << false;
        QTest::addRow("socket, %s", links) << Kind::Socket << refused << false;
        QTest::addRow("foreign owner, %s", links) << Kind::ForeignOwner << refused << !refused;
    }
}

// A FIFO or device is refused at once, never waited on; a link or another user's file only
// where the caller refuses them (the settings file).
void TestGuardedFile::readTakesOnlyRegularFiles()
{
    QFETCH(Kind, kind);
    QFETCH(bool, linksRefused);
    QFETCH(bool, readable);
    const QString target = path(QStringLiteral("target"));
    // Puts the hostile thing at target. A non-empty answer is the reason it could not be made
    // here, and becomes the skip message.
    const QString skip = HostilePath::make(kind, target, path(QStringLiteral("victim")));
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    // A marker that shows whether a refused read leaves the caller's buffer alone.
    QByteArray bytes = "untouched";
    QString error;
    QElapsedTimer clock;
    clock.start();
    const bool read = GuardedFile::read(
        target, 4096, &bytes, &error, linksRefused ? GuardedFile::Links::Refused : GuardedFile::Links::Followed);
    // A plain blocking open of a FIFO for reading waits until a writer comes; none does here.
    QVERIFY2(clock.elapsed() < 1000, "the read waited");
    QCOMPARE(read, readable);
    if (readable) {
        QCOMPARE(bytes, HostilePath::victimContent);
        return;
    }
    QCOMPARE(bytes, QByteArray("untouched"));
    QCOMPARE(error, target + QLatin1Char(' ') + HostilePath::refusal(kind));
}

// The limit itself is still allowed: 101 bytes fail against a limit of 100 and pass against a
// limit of 101.
void TestGuardedFile::readStopsAtTheLimit()
{
    const QString file = path(QStringLiteral("big"));
    QFile writer(file);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    writer.write(QByteArray(101, 'x'));
    writer.close();
    QByteArray bytes;
    QString error;
    QVERIFY(!GuardedFile::read(file, 100, &bytes, &error));
    QCOMPARE(error, file + QStringLiteral(" is larger than 100 bytes, the size limit"));
    QVERIFY(GuardedFile::read(file, 101, &bytes, &error));
    QCOMPARE(bytes.size(), 101);
}

void TestGuardedFile::writeRefusesAnythingButOwnRegularFiles_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("append");
    for (const bool append : { false, true }) {
        const char* how = append ? "append" : "replace";
        QTest::addRow("link, %s", how) << Kind::Link << append;
        QTest::addRow("dangling link, %s", how) << Kind::DanglingLink << append;
        QTest::addRow("FIFO, %s", how) << Kind::Fifo << append;
        QTest::addRow("device, %s", how) << Kind::Device << append;
        QTest::addRow("folder, %s", how) << Kind::Folder << append;
        QTest::addRow("socket, %s", how) << Kind::Socket << append;
        QTest::addRow("foreign owner, %s", how) << Kind::ForeignOwner << append;
    }
    // Replacing one name of a file leaves its other names alone; appending would write to them.
    QTest::addRow("hard link, append") << Kind::HardLink << true;
}

// Nothing is written through the path, nothing replaces what is there, and nothing waits.
void TestGuardedFile::writeRefusesAnythingButOwnRegularFiles()
{
    QFETCH(Kind, kind);
    QFETCH(bool, append);
    const QString target = path(QStringLiteral("target"));
    const QString victim = path(QStringLiteral("victim"));
    const QString skip = HostilePath::make(kind, target, victim);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    // Taken with its type bits, so the later comparison also notices a link or FIFO that was
    // replaced by a regular file with the same permissions.
    const mode_t before = modeOf(target);
    QString error;
    QElapsedTimer clock;
    clock.start();
    GuardedFile file(target);
    // The append is tried only if the open succeeded, so the error checked below is the one the
    // refused open gave.
    const bool written = append ? file.openForAppend(&error) && file.append(newContent)
                                : GuardedFile::replace(target, GuardedFile::Secrecy::Plain, newContent, &error);
    QVERIFY2(clock.elapsed() < 1000, "the write waited");
    QVERIFY(!written);
    QCOMPARE(error, target + QLatin1Char(' ') + HostilePath::refusal(kind));
    QCOMPARE(modeOf(target), before);
    if (kind == Kind::Link || kind == Kind::HardLink)
        QCOMPARE(contentOf(victim), HostilePath::victimContent);
    // Opening a dangling link with leave to create would make the file it names, so this name must
    // still be absent.
    if (kind == Kind::DanglingLink)
        QVERIFY(!QFileInfo::exists(victim + QStringLiteral(".missing")));
    if (kind == Kind::ForeignOwner)
        QCOMPARE(contentOf(target), HostilePath::victimContent);
    // QDir leaves out FIFOs, sockets, devices and broken links unless System is given. The
    // expected count is target alone, or target and victim where the kind has a readable victim
    // beside it.
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
        kind == Kind::Link || kind == Kind::HardLink ? 2 : 1); // no temporary file left beside it
}

void TestGuardedFile::newFilesTakeTheUmaskOrOwnerOnly_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("secret");
    QTest::addColumn<int>("mode");
    // With the umask 027 set in the test, 0666 loses group write and everything for others, which
    // leaves 0640.
    QTest::newRow("new, plain: the umask") << false << false << 0640;
    QTest::newRow("new, with keys: owner only") << false << true << 0600;
    // 0604 is a mode that 0666 does not give under the 027 umask, so finding it afterwards shows
    // that the old file's mode was carried over.
    QTest::newRow("existing 0604, plain: kept") << true << false << 0604;
    QTest::newRow("existing 0604, with keys: owner only") << true << true << 0600;
}

void TestGuardedFile::newFilesTakeTheUmaskOrOwnerOnly()
{
    QFETCH(bool, existing);
    QFETCH(bool, secret);
    QFETCH(int, mode);
    const QString target = path(QStringLiteral("target"));
    if (existing) {
        QVERIFY(GuardedFile::replace(target, GuardedFile::Secrecy::Plain, "old", nullptr));
        // chmod is not cut by the umask, so the old file has exactly this mode whatever umask the
        // test was started with.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0604), 0);
    }
    // The umask belongs to the whole process. It is put back before the result is checked, because
    // a failing QVERIFY2 returns from the function at once.
    const mode_t mask = ::umask(027);
    QString error;
    const bool replaced = GuardedFile::replace(
        target, secret ? GuardedFile::Secrecy::OwnerOnly : GuardedFile::Secrecy::Plain, newContent, &error);
    ::umask(mask);
    QVERIFY2(replaced, qPrintable(error));
    QCOMPARE(contentOf(target), newContent);
    QCOMPARE(int(modeOf(target) & 07777), mode);

    // The same in each row: a file first made by opening it for append gets its mode from the
    // umask, 0640 again.
    GuardedFile appended(path(QStringLiteral("appended")));
    ::umask(027);
    QVERIFY(appended.openForAppend(&error));
    ::umask(mask);
    QCOMPARE(int(modeOf(appended.path()) & 07777), 0640);
}

void TestGuardedFile::filesMadeWhileRewritingTakeTheSecrecy_data()
{
    QTest::addColumn<bool>("secret");
    QTest::addColumn<int>("mode");
    // 0666 under the test's umask of 022 is 0644.
    QTest::newRow("plain: the umask") << false << 0644;
    QTest::newRow("with keys: owner only") << true << 0600;
}

// Settings write a file of their own beside the one they are given, with the umask: where keys
// are written, that file is owner-only from the start, whatever the umask.
void TestGuardedFile::filesMadeWhileRewritingTakeTheSecrecy()
{
    QFETCH(bool, secret);
    QFETCH(int, mode);
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot narrow the umask");
    // Stays 0 if the callback is never run, which matches neither row's expected mode.
    mode_t made = 0;
    // Called by replace with the path of its temporary file. It creates one more file by plain
    // QFile, so that file's mode shows the umask in force at that moment, and removes it again.
    const auto makeBeside = [&made](const QString& temporaryPath, QString*) {
        QFile beside(temporaryPath + QStringLiteral(".beside"));
        if (!beside.open(QIODevice::WriteOnly))
            return false;
        made = modeOf(beside.fileName()) & 07777;
        return beside.remove();
    };
    const mode_t mask = ::umask(022);
    QString error;
    const bool replaced = GuardedFile::replace(path(QStringLiteral("target")),
        secret ? GuardedFile::Secrecy::OwnerOnly : GuardedFile::Secrecy::Plain, newContent, makeBeside, &error);
    // The umask can only be read by setting it: this one call restores the test's own and returns
    // the value that replace left behind.
    const mode_t after = ::umask(mask);
    QVERIFY2(replaced, qPrintable(error));
    QCOMPARE(int(made), mode);
    QCOMPARE(after, mode_t(022)); // given back
}

// Settings tell a changed file by its size and its time to the millisecond: a new file of the
// same size must never carry the old one's time, nor an earlier one, or it reads as the old.
void TestGuardedFile::replacedFileIsDatedAfterTheOld()
{
    const QString target = path(QStringLiteral("target"));
    // "old key" and "new key" are both seven bytes, so the size cannot tell the two files apart
    // and only the time can.
    QVERIFY(GuardedFile::replace(target, GuardedFile::Secrecy::Plain, "old key", nullptr));
    // The old file is dated a minute ahead, so a new file simply stamped with the present time
    // would look about 60 seconds older. The expected time is exactly one millisecond past the old
    // one.
    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(later, QFileDevice::FileModificationTime));
    old.close();
    QVERIFY(GuardedFile::replace(target, GuardedFile::Secrecy::Plain, "new key", nullptr));
    QCOMPARE(QFileInfo(target).lastModified(), later.addMSecs(1));
}

void TestGuardedFile::linkSwappedInWhileWritingIsNotFollowed_data()
{
    QTest::addColumn<bool>("temporary");
    QTest::newRow("the file's own name") << false;
    QTest::newRow("the temporary name") << true;
}

// The check has passed; then a link to the victim takes the place of the file, or of the
// temporary file beside it. Neither is written through.
void TestGuardedFile::linkSwappedInWhileWritingIsNotFollowed()
{
    QFETCH(bool, temporary);
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot check the file it opened: a swap between check and use goes unseen");
    const QString target = path(QStringLiteral("target"));
    const QString victim = path(QStringLiteral("victim"));
    QVERIFY(GuardedFile::replace(target, GuardedFile::Secrecy::Plain, "old", nullptr));
    QVERIFY(GuardedFile::replace(victim, GuardedFile::Secrecy::Plain, HostilePath::victimContent, nullptr));
    // Run by replace in the middle of its work. The name has to be removed first because
    // QFile::link fails if it is taken; a false return also shows if the temporary file was not
    // there to remove.
    const auto swap = [&](const QString& temporaryPath, QString*) {
        const QString swapped = temporary ? temporaryPath : target;
        return QFile::remove(swapped) && QFile::link(victim, swapped);
    };
    QString error;
    const bool replaced = GuardedFile::replace(target, GuardedFile::Secrecy::Plain, newContent, swap, &error);
    QCOMPARE(contentOf(victim), HostilePath::victimContent);
    // A link at the target's own name does no harm, since the new file takes the place of the link
    // itself and the save succeeds. A link at the temporary name must stop the save.
    QCOMPARE(replaced, !temporary);
    if (temporary) {
        QVERIFY(error.endsWith(QStringLiteral(" is a symbolic link")));
        QCOMPARE(contentOf(target), QByteArray("old"));
        return;
    }
    // modeOf does not follow links, so this shows that the swapped-in link is gone and a real file
    // stands there.
    QVERIFY(S_ISREG(modeOf(target)));
    QCOMPARE(contentOf(target), newContent);
}

void TestGuardedFile::linkSwappedInAtTheOpenIsNotFollowed_data()
{
    QTest::addColumn<Use>("use");
    QTest::addColumn<QString>("refusal"); // %1: the file's path
    QTest::newRow("read, links refused") << Use::Read << "%1 is a symbolic link";
    QTest::newRow("append") << Use::Append << "%1 is a symbolic link";
    QTest::newRow("replace: the temporary file once made")
        << Use::Replace << "cannot replace %1: something else took the place of the new file";
}

// Whatever was checked before, a link to the victim is put in place of the file (for a
// replacement: of a temporary file beside it) just before and just after each open of it.
// It is never read or written through.
void TestGuardedFile::linkSwappedInAtTheOpenIsNotFollowed()
{
    QFETCH(Use, use);
    QFETCH(QString, refusal);
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot check the file it opened: a swap between check and use goes unseen");
    const QString target = path(QStringLiteral("target"));
    const QString victim = path(QStringLiteral("victim"));
    QVERIFY(GuardedFile::replace(target, GuardedFile::Secrecy::Plain, "old", nullptr));
    QVERIFY(GuardedFile::replace(victim, GuardedFile::Secrecy::Plain, HostilePath::victimContent, nullptr));
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray victimName = QFile::encodeName(victim);
    // Runs around each open, with the folder descriptor and name that open was given. For a read
    // or append the target already exists, so the swap before the open takes effect; a temporary
    // file exists only once it is opened, so there the swap after it does.
    const auto swap = [&](int folder, const char* name, int) {
        const QByteArray opened(name);
        const bool beside = QFile::encodeName(QFileInfo(QFile::decodeName(opened)).fileName()).startsWith("target.");
        struct stat status { };
        // Swaps only a regular file. A name that does not exist yet is left for the call after the
        // open, and a name that already holds the link is not swapped again.
        if ((use == Use::Replace ? !beside : opened != targetName)
            || ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            return;
        // symlinkat cannot overwrite an existing name, so the link is made under another one and
        // renamed over the file in a single step.
        const QByteArray link = opened + ".link";
        if (::symlinkat(victimName.constData(), folder, link.constData()) == 0)
            ::renameat(folder, link.constData(), folder, name);
    };
    QByteArray bytes = "untouched";
    QString error;
    bool done = false;
    {
        // The hooks are confined to this block, so the checks that open the victim and the target
        // afterwards do so undisturbed.
        const OpenCalls::Around swapping(swap, swap);
        GuardedFile file(target);
        done = use == Use::Read  ? GuardedFile::read(target, 4096, &bytes, &error, GuardedFile::Links::Refused)
            : use == Use::Append ? file.openForAppend(&error) && file.append(newContent)
                                 : GuardedFile::replace(target, GuardedFile::Secrecy::Plain, newContent, &error);
    }
    QCOMPARE(contentOf(victim), HostilePath::victimContent);
    QVERIFY(!done);
    QCOMPARE(error, refusal.arg(target));
    QCOMPARE(bytes, QByteArray("untouched"));
    // Only here is the target still a file of its own; after a read or append its name holds the
    // link to the victim.
    if (use == Use::Replace)
        QCOMPARE(contentOf(target), QByteArray("old"));
}

void TestGuardedFile::folderWalkMakesOwnerOnlyFolders()
{
    const QString open = path(QStringLiteral("open"));
    const QString sticky = path(QStringLiteral("sticky"));
    QVERIFY(QDir().mkdir(open));
    QVERIFY(QDir().mkdir(sticky));
    QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0750), 0);
    QCOMPARE(::chmod(QFile::encodeName(sticky).constData(), 01777), 0); // ours, as /tmp is root's
    // With no umask to narrow anything, a mode of 0700 can only come from the walk itself.
    const mode_t mask = ::umask(0);
    QString error;
    // The second walk runs only if the first succeeded, so error belongs to the walk that failed.
    const bool made = GuardedFile::makeOwnerOnlyFolders(open + QStringLiteral("/a/b"), &error)
        && GuardedFile::makeOwnerOnlyFolders(sticky + QStringLiteral("/a"), &error);
    ::umask(mask);
    QVERIFY2(made, qPrintable(error));
    QCOMPARE(int(modeOf(open + QStringLiteral("/a")) & 07777), 0700);
    QCOMPARE(int(modeOf(open + QStringLiteral("/a/b")) & 07777), 0700);
    QCOMPARE(int(modeOf(sticky + QStringLiteral("/a")) & 07777), 0700);
    // 0750 lets the group pass but not write, so the walk accepts this folder on the way.
    QCOMPARE(int(modeOf(open) & 07777), 0750); // not made, not the last: left as it was
    QCOMPARE(int(modeOf(sticky) & 07777), 01777);
    // An existing last folder open to its group is narrowed.
    QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0770), 0);
    QVERIFY(GuardedFile::makeOwnerOnlyFolders(open, &error));
    QCOMPARE(int(modeOf(open) & 07777), 0700);
}

void TestGuardedFile::folderWalkRefusesWhatOthersPutOnTheWay_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("mode"); // given to what is put there; 0: as made
    QTest::addColumn<bool>("foreign"); // the other user's
    QTest::addColumn<QString>("refusal");
    // The refusal is appended to the temporary folder's path, so it also pins down which part of
    // the path stopped the walk.
    QTest::newRow("another user's link on the way") << "link on the way" << 0 << true << "/a is a symbolic link";
    QTest::newRow("a link as the last folder") << "last link" << 0 << false << "/a/b is a symbolic link";
    QTest::newRow("another user's folder on the way")
        << "folder on the way" << 0 << true << "/a does not belong to you";
    QTest::newRow("another user's last folder") << "last folder" << 0 << true << "/a/b does not belong to you";
    QTest::newRow("others may write in a folder on the way")
        << "folder on the way" << 0777 << false << "/a is a folder others can write to";
    QTest::newRow("its group may write in a folder on the way")
        << "folder on the way" << 0770 << false << "/a is a folder others can write to";
    QTest::newRow("another user's sticky folder on the way")
        << "folder on the way" << 01777 << true << "/a does not belong to you";
}

void TestGuardedFile::folderWalkRefusesWhatOthersPutOnTheWay()
{
    QFETCH(QString, what);
    QFETCH(int, mode);
    QFETCH(bool, foreign);
    QFETCH(QString, refusal);
    const passwd* nobody = ::getpwnam("nobody");
    // Of these rows, only the link as the last folder needs neither an owner nor a mode, so it is
    // the one the Qt-only build runs.
    if ((foreign || mode) && !TQN_POSIX)
        QSKIP("the Qt-only build does not look at a folder's owner or at who may write in it");
    if (foreign && (::geteuid() != 0 || !nobody))
        QSKIP("giving a link or folder to another user needs root and a user nobody");
    const QString victim = path(QStringLiteral("victim"));
    QVERIFY(QDir().mkdir(victim));
    // 0755 is the telltale: a walk that followed the link and narrowed what it found would leave
    // 0700.
    QCOMPARE(::chmod(QFile::encodeName(victim).constData(), 0755), 0);
    const QString a = path(QStringLiteral("a"));
    const QString b = a + QStringLiteral("/b");
    // What the row's mode and owner are applied to: the middle folder or link unless the row is
    // about the last folder.
    QString given = a;
    if (what == QLatin1String("link on the way")) {
        QVERIFY(QFile::link(victim, a));
    } else if (what == QLatin1String("last link")) {
        QVERIFY(QDir().mkdir(a));
        QVERIFY(QFile::link(victim, b));
    } else {
        QVERIFY(QDir().mkpath(b));
        given = what == QLatin1String("last folder") ? b : a;
    }
    if (mode)
        QCOMPARE(::chmod(QFile::encodeName(given).constData(), mode_t(mode)), 0);
    // lchown gives away the link itself; chown would follow it and hand over the victim instead.
    if (foreign)
        QCOMPARE(::lchown(QFile::encodeName(given).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    QString error;
    QVERIFY(!GuardedFile::makeOwnerOnlyFolders(b, &error));
    QCOMPARE(error, dir->path() + refusal);
    QCOMPARE(int(modeOf(victim) & 07777), 0755);
}

// Another user swaps a link to our folder in and out where the walk makes a folder. Whoever
// wins, the folder the link points at keeps its mode.
void TestGuardedFile::folderWalkCannotBeRacedIntoAChmod()
{
    if (!RacingUser::unavailable().isEmpty())
        QSKIP(qPrintable(RacingUser::unavailable()));
    // QTemporaryDir makes its folder for the owner only. 0711 lets others pass through to a known
    // name without listing the folder.
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0711), 0); // the other user may pass
    const QByteArray base = QFile::encodeName(path(QStringLiteral("shared")));
    QCOMPARE(::mkdir(base.constData(), 0777), 0);
    // Set again by chmod because mkdir's mode is cut by the umask and its handling of the sticky
    // bit is not portable.
    QCOMPARE(::chmod(base.constData(), 01777), 0); // like /tmp
    const QByteArray victim = QFile::encodeName(path(QStringLiteral("victim")));
    QCOMPARE(::mkdir(victim.constData(), 0755), 0);
    // The middle folder of the walk to ".../a/tqn": the walk and the racer compete to create this
    // one name.
    const QByteArray raced = base + "/a";
    // Whether a round's link got made is of no interest: the racer only has to keep trying.
    RacingUser racer([&](const RacingUser::Report&) {
        if (::symlink(victim.constData(), raced.constData()) == 0)
            ::unlink(raced.constData());
    });
    QVERIFY(racer.isRacing());
    int refused = 0;
    // Both folders are removed after each walk so that the next round again has to make them.
    // rmdir does not remove a link, so one left at the raced name is the racer's to clear.
    for (int round = 0; round < 300; ++round) {
        QString error;
        if (!GuardedFile::makeOwnerOnlyFolders(QFile::decodeName(raced + "/tqn"), &error))
            ++refused;
        ::rmdir((raced + "/tqn").constData());
        ::rmdir(raced.constData());
    }
    racer.stop();
    QCOMPARE(int(modeOf(QFile::decodeName(victim)) & 07777), 0755);
    // Only reported, not checked: how many rounds the racer wins depends on timing.
    qInfo("%d of 300 walks refused a link of the other user's", refused);
}

void TestGuardedFile::saveCannotBeRacedOutOfItsFolder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("othersFolder"); // the racing user's own
    QTest::addColumn<QString>("refusal"); // empty: every save is made
    QTest::newRow("others may write, no sticky bit") << 0777 << false << " is a folder others can write to";
    // In a sticky folder only the owner of a file, the owner of the folder or root may rename over
    // it. The racer can still create links there but cannot put them over our files, so each save
    // has to succeed.
    QTest::newRow("others may write, sticky bit as in /tmp") << 01777 << false << "";
    QTest::newRow("the other user's folder") << 0755 << true << " does not belong to you";
}

// Another user renames links to a file of ours elsewhere over whatever temporary file appears
// beside the file we save. Nothing is ever written outside the folder, and a save reported made
// holds what was saved.
void TestGuardedFile::saveCannotBeRacedOutOfItsFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, othersFolder);
    QFETCH(QString, refusal);
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot write relative to a folder it holds open");
    if (!RacingUser::unavailable().isEmpty())
        QSKIP(qPrintable(RacingUser::unavailable()));
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0711), 0); // the other user may pass
    const QString folder = path(QStringLiteral("shared"));
    const QByteArray folderName = QFile::encodeName(folder);
    QCOMPARE(::mkdir(folderName.constData(), 0700), 0);
    // chmod gives the exact mode, with the sticky bit, free of the umask.
    QCOMPARE(::chmod(folderName.constData(), mode_t(mode)), 0);
    if (othersFolder)
        QCOMPARE(::chown(folderName.constData(), RacingUser::uid(), RacingUser::gid()), 0);
    const QString victim = path(QStringLiteral("victim"));
    QVERIFY(GuardedFile::replace(victim, GuardedFile::Secrecy::OwnerOnly, HostilePath::victimContent, nullptr));
    const QString target = folder + QStringLiteral("/target");

    const QByteArray victimName = QFile::encodeName(victim);
    RacingUser racer([&](const RacingUser::Report&) { putLinksOverTemporaryNames(folderName, victimName); });
    QVERIFY(racer.isRacing());
    // Each try counts as exactly one of saved, refused or falsely reported; a write outside the
    // folder is counted besides.
    int saved = 0, refused = 0, falselyReported = 0, writtenOutside = 0;
    QStringList refusals;
    for (int attempt = 0; attempt < raceTries; ++attempt) {
        // The content differs from try to try, so what an earlier save left cannot pass for this
        // one.
        const QByteArray content = "save " + QByteArray::number(attempt) + '\n';
        QString error;
        const bool reported = GuardedFile::replace(target, GuardedFile::Secrecy::Plain, content, &error);
        if (contentOf(victim) != HostilePath::victimContent) {
            ++writtenOutside;
            // The victim is restored so that one write through it is counted once and not again in
            // each later try.
            QVERIFY(GuardedFile::replace(victim, GuardedFile::Secrecy::OwnerOnly, HostilePath::victimContent, nullptr));
        }
        if (!reported) {
            ++refused;
            refusals.append(error);
        } else if (S_ISREG(modeOf(target)) && contentOf(target) == content) {
            ++saved;
        } else {
            ++falselyReported;
        }
        if (!S_ISREG(modeOf(target))) // a link the other user got renamed there: the next try starts afresh
            QFile::remove(target);
    }
    racer.stop();
    qInfo("%d tries: %d saved, %d refused, %d reported saved but not, %d written outside the folder", raceTries, saved,
        refused, falselyReported, writtenOutside);
    QCOMPARE(writtenOutside, 0);
    QCOMPARE(falselyReported, 0);
    // All or nothing: 200 saves where no refusal is expected, otherwise none, whatever the racer
    // managed.
    QCOMPARE(saved, refusal.isEmpty() ? raceTries : 0);
    refusals.removeDuplicates();
    // Once duplicates are gone a single message must remain, so each refused try gave the same
    // reason and none failed for another cause.
    QCOMPARE(refusals, refusal.isEmpty() ? QStringList() : QStringList { folder + refusal });
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGuardedFile)
#include "tst_guardedfile.moc"
