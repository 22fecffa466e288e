#include "GuardedFile.h"
#include "HostilePath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using HostilePath::Kind;

// The file rules on their own: what is read, what is written over, and the folder walk.
class TestGuardedFile : public QObject {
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
    void replacedFileIsDatedAfterTheOld();
    void linkSwappedInWhileWritingIsNotFollowed_data();
    void linkSwappedInWhileWritingIsNotFollowed();
    void folderWalkMakesOwnerOnlyFolders();
    void folderWalkRefusesWhatOthersPutOnTheWay_data();
    void folderWalkRefusesWhatOthersPutOnTheWay();
    void folderWalkCannotBeRacedIntoAChmod();

private:
    QString path(const QString& name) const { return dir->filePath(name); }
    static QByteArray contentOf(const QString& file);
    static mode_t modeOf(const QString& file);

    std::unique_ptr<QTemporaryDir> dir;
};

namespace {
const QByteArray newContent = "new content\n";

} // namespace

void TestGuardedFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

QByteArray TestGuardedFile::contentOf(const QString& file)
{
    QFile reader(file);
    return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray("(unreadable)");
}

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
    const QString skip = HostilePath::make(kind, target, path(QStringLiteral("victim")));
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QByteArray bytes = "untouched";
    QString error;
    QElapsedTimer clock;
    clock.start();
    const bool read = GuardedFile::read(
        target, 4096, &bytes, &error, linksRefused ? GuardedFile::Links::Refused : GuardedFile::Links::Followed);
    QVERIFY2(clock.elapsed() < 1000, "the read waited");
    QCOMPARE(read, readable);
    if (readable) {
        QCOMPARE(bytes, HostilePath::victimContent);
        return;
    }
    QCOMPARE(bytes, QByteArray("untouched"));
    QCOMPARE(error, target + QLatin1Char(' ') + HostilePath::refusal(kind));
}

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
    const mode_t before = modeOf(target);
    QString error;
    QElapsedTimer clock;
    clock.start();
    GuardedFile file(target);
    const bool written = append ? file.openForAppend(&error) && file.append(newContent)
                                : GuardedFile::replace(target, GuardedFile::Secrecy::Plain, newContent, &error);
    QVERIFY2(clock.elapsed() < 1000, "the write waited");
    QVERIFY(!written);
    QCOMPARE(error, target + QLatin1Char(' ') + HostilePath::refusal(kind));
    QCOMPARE(modeOf(target), before);
    if (kind == Kind::Link)
        QCOMPARE(contentOf(victim), HostilePath::victimContent);
    if (kind == Kind::DanglingLink)
        QVERIFY(!QFileInfo::exists(victim + QStringLiteral(".missing")));
    if (kind == Kind::ForeignOwner)
        QCOMPARE(contentOf(target), HostilePath::victimContent);
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
        kind == Kind::Link ? 2 : 1); // no temporary file left beside it
}

void TestGuardedFile::newFilesTakeTheUmaskOrOwnerOnly_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("secret");
    QTest::addColumn<int>("mode");
    QTest::newRow("new, plain: the umask") << false << false << 0640;
    QTest::newRow("new, with keys: owner only") << false << true << 0600;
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
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0604), 0);
    }
    const mode_t mask = ::umask(027);
    QString error;
    const bool replaced = GuardedFile::replace(
        target, secret ? GuardedFile::Secrecy::OwnerOnly : GuardedFile::Secrecy::Plain, newContent, &error);
    ::umask(mask);
    QVERIFY2(replaced, qPrintable(error));
    QCOMPARE(contentOf(target), newContent);
    QCOMPARE(int(modeOf(target) & 07777), mode);

    GuardedFile appended(path(QStringLiteral("appended")));
    ::umask(027);
    QVERIFY(appended.openForAppend(&error));
    ::umask(mask);
    QCOMPARE(int(modeOf(appended.path()) & 07777), 0640);
}

// Settings tell a changed file by its size and its time to the millisecond: a new file of the
// same size must never carry the old one's time, nor an earlier one, or it reads as the old.
void TestGuardedFile::replacedFileIsDatedAfterTheOld()
{
    const QString target = path(QStringLiteral("target"));
    QVERIFY(GuardedFile::replace(target, GuardedFile::Secrecy::Plain, "old key", nullptr));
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
    const auto swap = [&](const QString& temporaryPath, QString*) {
        const QString swapped = temporary ? temporaryPath : target;
        QFile file(temporaryPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(newContent) != newContent.size())
            return false;
        file.close();
        return QFile::remove(swapped) && QFile::link(victim, swapped);
    };
    QString error;
    const bool replaced = GuardedFile::replace(target, GuardedFile::Secrecy::Plain, swap, &error);
    QCOMPARE(contentOf(victim), HostilePath::victimContent);
    QCOMPARE(replaced, !temporary);
    if (temporary) {
        QVERIFY(error.endsWith(QStringLiteral(" is a symbolic link")));
        QCOMPARE(contentOf(target), QByteArray("old"));
        return;
    }
    QVERIFY(S_ISREG(modeOf(target)));
    QCOMPARE(contentOf(target), newContent);
}

void TestGuardedFile::folderWalkMakesOwnerOnlyFolders()
{
    const QString open = path(QStringLiteral("open"));
    QVERIFY(QDir().mkdir(open));
    QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0770), 0);
    const mode_t mask = ::umask(0);
    QString error;
    const bool made = GuardedFile::makeOwnerOnlyFolders(open + QStringLiteral("/a/b"), &error);
    ::umask(mask);
    QVERIFY2(made, qPrintable(error));
    QCOMPARE(int(modeOf(open + QStringLiteral("/a")) & 07777), 0700);
    QCOMPARE(int(modeOf(open + QStringLiteral("/a/b")) & 07777), 0700);
    QCOMPARE(int(modeOf(open) & 07777), 0770); // not made, not the last: left as it was
    // An existing last folder open to its group is narrowed.
    QVERIFY(GuardedFile::makeOwnerOnlyFolders(open, &error));
    QCOMPARE(int(modeOf(open) & 07777), 0700);
}

void TestGuardedFile::folderWalkRefusesWhatOthersPutOnTheWay_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("another user's link on the way") << "link on the way"
                                                    << "/a is a symbolic link";
    QTest::newRow("a link as the last folder") << "last link"
                                               << "/a/b is a symbolic link";
    QTest::newRow("another user's folder on the way") << "folder on the way"
                                                      << "/a does not belong to you";
    QTest::newRow("another user's last folder") << "last folder"
                                                << "/a/b does not belong to you";
}

void TestGuardedFile::folderWalkRefusesWhatOthersPutOnTheWay()
{
    QFETCH(QString, what);
    QFETCH(QString, refusal);
    const passwd* nobody = ::getpwnam("nobody");
    const bool foreign = what != QLatin1String("last link");
    if (foreign && !TQN_POSIX)
        QSKIP("the Qt-only build does not look at a folder's owner");
    if (foreign && (::geteuid() != 0 || !nobody))
        QSKIP("giving a link or folder to another user needs root and a user nobody");
    const QString victim = path(QStringLiteral("victim"));
    QVERIFY(QDir().mkdir(victim));
    QCOMPARE(::chmod(QFile::encodeName(victim).constData(), 0755), 0);
    const QString a = path(QStringLiteral("a"));
    const QString b = a + QStringLiteral("/b");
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
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        QSKIP("the racing user must be another user: needs root and a user nobody");
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0711), 0); // the other user may pass
    const QByteArray base = QFile::encodeName(path(QStringLiteral("shared")));
    QCOMPARE(::mkdir(base.constData(), 0777), 0);
    QCOMPARE(::chmod(base.constData(), 01777), 0); // like /tmp
    const QByteArray victim = QFile::encodeName(path(QStringLiteral("victim")));
    QCOMPARE(::mkdir(victim.constData(), 0755), 0);
    const QByteArray raced = base + "/a";
    const pid_t racer = ::fork();
    QVERIFY(racer >= 0);
    if (racer == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(1);
        // Whether a round's link got made is of no interest: the racer only has to keep trying.
        for (;;) {
            if (::symlink(victim.constData(), raced.constData()) == 0)
                ::unlink(raced.constData());
        }
    }
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        QString error;
        if (!GuardedFile::makeOwnerOnlyFolders(QFile::decodeName(raced + "/tqn"), &error))
            ++refused;
        ::rmdir((raced + "/tqn").constData());
        ::rmdir(raced.constData());
    }
    ::kill(racer, SIGKILL);
    ::waitpid(racer, nullptr, 0);
    QCOMPARE(int(modeOf(QFile::decodeName(victim)) & 07777), 0755);
    qInfo("%d of 300 walks refused a link of the other user's", refused);
}

QTEST_GUILESS_MAIN(TestGuardedFile)
#include "tst_guardedfile.moc"
