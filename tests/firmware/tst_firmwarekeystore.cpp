/*
 * Tests how firmware keys are stored in the user's settings file and who can read them afterwards.
 * init() gives every test a fresh temporary folder and points QSettings at it, so keys go in
 * through FirmwareKeyStore::setKey() or a hand-written file and come back through key(), QSettings
 * or plain system calls. The later tests prepare folders with odd owners, modes or links and check
 * that a key is either stored for its owner alone or refused with a reason, leaving files as they
 * were. The last one lets a second user swap folders while keys are being written.
 */
#include "FirmwareFileCheck.h"
#include "FirmwareKeyStore.h"
#include "RacingUser.h"
#include "TALU_Updater_Worker.h"
#include "TestPlatform.h"

#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString na = QStringLiteral("TQN_Pro_NA");
const QString eu = QStringLiteral("TQN_Pro_EU");
const QByteArray naKey = "000102030405060708090A0B0C0D0E0F";
const QByteArray euKey = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
constexpr QFile::Permissions groupOrOther
    = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Uses lstat() so that a link is not followed. The mask 07777 drops the file type and keeps the
// sticky bit; a failure gives mode_t(-1), which equals no masked mode.
mode_t modeOf(const QString& path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString& path, const QByteArray& content, mode_t mode)
{
    QFile file(path);
    // The flush brings write errors to light before the chmod, which sets the exact mode whatever
    // the umask took away when the file was made.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush()
        && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

constexpr int raceTries = 200;
const QByteArray storedKeyLine = "TQN_Pro_NA=";

// Reads every file in folder it can, reporting each key it finds.
void readKeysIn(const QByteArray& folder, const RacingUser::Report& report)
{
    DIR* entries = ::opendir(folder.constData());
    if (!entries)
        return;
    while (const dirent* entry = ::readdir(entries)) {
        // O_NONBLOCK keeps the open from waiting on a pipe, and O_NOFOLLOW makes it fail on a
        // symbolic link.
        const int fd = ::open((folder + '/' + entry->d_name).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            continue;
        char content[4096];
        const ssize_t count = ::read(fd, content, sizeof content);
        ::close(fd);
        // Folders such as . and .. can be opened but not read; the -1 from read() becomes 0 and
        // gives an empty text.
        const QByteArray text(content, int(qMax<ssize_t>(count, 0)));
        const int line = text.indexOf(storedKeyLine);
        if (line >= 0)
            report(text.mid(line + storedKeyLine.size(), 32));
    }
    ::closedir(entries);
}

// What another user who may write in shared does to the settings folder below it: puts a folder
// of their own in its place for a moment, and reads whatever lands there.
void swapFolderAndRead(const QByteArray& shared, const RacingUser::Report& report)
{
    const QByteArray base = shared + "/config";
    const QByteArray aside = shared + "/aside";
    const QByteArray mine = shared + "/mine";
    ::mkdir(mine.constData(), 0777);
    ::mkdir((mine + "/tqn").constData(), 0777);
    // When the folder on the way has the sticky bit, a user who owns neither it nor config cannot
    // rename config, so moved stays false and only the read at the end is left.
    const bool moved = ::rename(base.constData(), aside.constData()) == 0;
    if (::rename(mine.constData(), base.constData()) == 0) {
        // A key written while the false folder was in place lies in here, so it is read before the
        // folder is moved away.
        readKeysIn(base + "/tqn", report);
        ::rename(base.constData(), mine.constData());
    }
    if (moved)
        ::rename(aside.constData(), base.constData());
    // This read looks in the folder the key store uses, in case a key file there can be read by
    // others for a moment.
    readKeysIn(base + "/tqn", report);
}

// Files below folder that hold a key and that another user may read.
int keysOpenToOthers(const QString& folder)
{
    int open = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        struct stat status { };
        // Readable by group or others (044) counts, and so does any other owner, who could change
        // the mode at will. Modes of the folders above are not considered, so a file counts even
        // where a closed folder would keep others out.
        if (::lstat(QFile::encodeName(file).constData(), &status) == 0
            && ((status.st_mode & 044) || status.st_uid != ::geteuid()) && contentOf(file).contains(storedKeyLine))
            ++open;
    }
    return open;
}

// Sets the process umask for the life of the object.
class Umask {
public:
    // umask() gives back the mask it replaces, and the destructor restores it even when a failed
    // QVERIFY leaves the test early.
    explicit Umask(mode_t mask)
        : previous(::umask(mask))
    { }
    ~Umask() { ::umask(previous); }

private:
    const mode_t previous;
};
} // namespace

class TestFirmwareKeyStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void keysLiveInTheUsersSettingsFile();
    void missingKeyReadsEmpty();
    void wellFormedKey_data();
    void wellFormedKey();
    void storedKeyTextThatDecodesIsAKey_data();
    void storedKeyTextThatDecodesIsAKey();
    void keyWithCommasReadAsAListIsOneKey();
    void storedKeyIsPlainTextAndOwnerOnly();
    void existingReadableFileIsRestricted();
    void malformedKeyOrNameIsRefused();
    void foldersAndFileAreOwnerOnlyUnderAnyUmask();
    void replacedKeyReadsNewAtOnce();
    void existingFolderOpenToItsGroupIsNarrowed();
    void stickyFolderOnTheWayIsAccepted();
    void unsafeSettingsPathIsRefused_data();
    void unsafeSettingsPathIsRefused();
    void workerBuildsVariantTableWithoutKeys();
    void keyCannotBeRacedToAnotherUser_data();
    void keyCannotBeRacedToAnotherUser();

private:
    std::unique_ptr<QTemporaryDir> settingsDir;
};

// Qt Test calls init() before each test and each data row, so no key, mode or redirected settings
// path carries over. Assigning the new folder deletes the one before.
void TestFirmwareKeyStore::init()
{
    settingsDir = std::make_unique<QTemporaryDir>();
    QVERIFY(settingsDir->isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir->path());
}

void TestFirmwareKeyStore::keysLiveInTheUsersSettingsFile()
{
    // On Unix the native format makes folder/organisation/application.conf of the path. Tests that
    // write the file by hand rely on this place.
    QCOMPARE(FirmwareKeyStore::settingsFilePath(), settingsDir->path() + "/tqn/tqn-configurator.conf");
}

void TestFirmwareKeyStore::missingKeyReadsEmpty()
{
    const FirmwareKeyStore store;
    QVERIFY(store.key(na).isEmpty());
    QVERIFY(!store.hasKey(na));
    QVERIFY(!QFile::exists(FirmwareKeyStore::settingsFilePath()));
}

void TestFirmwareKeyStore::wellFormedKey_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("wellFormed");
    QTest::newRow("upper case") << naKey << true;
    QTest::newRow("lower case") << euKey << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("31 digits") << naKey.left(31) << false;
    QTest::newRow("33 digits") << naKey + "0" << false;
    QTest::newRow("not a hex digit") << QByteArray(naKey).replace(5, 1, "g") << false;
    // This row and the two after it are 32 characters long (2 + 30 here, 31 + 1 in the next), so a
    // check of length alone would accept them.
    QTest::newRow("0x prefix") << "0x" + naKey.left(30) << false;
    QTest::newRow("trailing newline") << naKey.left(31) + "\n" << false;
    QTest::newRow("inner space") << QByteArray(naKey).replace(16, 1, " ") << false;
}

void TestFirmwareKeyStore::wellFormedKey()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, wellFormed);
    QCOMPARE(FirmwareKeyStore::isWellFormedKey(key), wellFormed);
}

// A key written by hand into the settings file, in any layout that decodes to 16 bytes, is a key.
void TestFirmwareKeyStore::storedKeyTextThatDecodesIsAKey_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isKey");
    QTest::newRow("32 digits") << naKey << true;
    // With its seven spaces this is 39 characters long and would fail isWellFormedKey(); a stored
    // text is judged by what it decodes to.
    QTest::newRow("groups of four digits") << QByteArray("0011 2233 4455 6677 8899 AABB CCDD EEFF") << true;
    QTest::newRow("colons, lower case") << QByteArray("00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f") << true;
    // QByteArray::fromHex() takes a missing first digit as 0 and makes 16 bytes of 31 digits, so
    // the number of bytes alone cannot tell this row from a key.
    QTest::newRow("31 digits") << naKey.left(31) << false;
    QTest::newRow("34 digits") << naKey + "00" << false;
    // The a and the e are hex digits, so fromHex() makes the single byte 0xAE of this text, still
    // not a key.
    QTest::newRow("no digit") << QByteArray("not a key") << false;
}

void TestFirmwareKeyStore::storedKeyTextThatDecodesIsAKey()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isKey);
    // The temporary QSettings writes the file when it is destroyed at the end of this statement,
    // so the store made next finds the text there.
    QSettings(FirmwareKeyStore::settingsFilePath(), QSettings::IniFormat)
        .setValue("FirmwareKeys/" + na, QString::fromLatin1(text));
    const FirmwareKeyStore store;
    QCOMPARE(store.hasKey(na), isKey);
    QCOMPARE(store.hasMalformedKey(na), !isKey);
    const FirmwareFileCheck check(QStringLiteral("fw.enc"));
    QCOMPARE(check.variants().at(0).keyConfigured, isKey);
    QCOMPARE(check.variants().at(0).keyMalformed, !isKey);
}

// Written by hand without quotes, the settings file reads a text with commas as a list of texts.
void TestFirmwareKeyStore::keyWithCommasReadAsAListIsOneKey()
{
    const QString path = FirmwareKeyStore::settingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[FirmwareKeys]\n" + na.toLatin1() + "=00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f\n");
    file.close();
    // Confirms that the value does arrive as a list; without that the checks below would prove
    // nothing about joining it.
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("FirmwareKeys/" + na).type(), QVariant::StringList);
    const FirmwareKeyStore store;
    QVERIFY(store.hasKey(na));
    QVERIFY(!store.hasMalformedKey(na));
    QCOMPARE(QByteArray::fromHex(store.key(na)), QByteArray::fromHex(naKey));
    const FirmwareFileCheck check(QStringLiteral("fw.enc"));
    QVERIFY(check.variants().at(0).keyConfigured);
}

void TestFirmwareKeyStore::storedKeyIsPlainTextAndOwnerOnly()
{
    FirmwareKeyStore store;
    QVERIFY(store.setKey(na, naKey));
    QCOMPARE(store.key(na), naKey);
    QVERIFY(store.hasKey(na));
    QVERIFY(!store.hasKey(eu));

    QFile file(FirmwareKeyStore::settingsFilePath());
    QVERIFY(file.permissions() & QFile::ReadOwner);
    QCOMPARE(file.permissions() & groupOrOther, QFile::Permissions());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY2(content.contains("[FirmwareKeys]"), content.constData());
    QVERIFY(content.contains("TQN_Pro_NA=" + naKey));
}

void TestFirmwareKeyStore::existingReadableFileIsRestricted()
{
    const QString path = FirmwareKeyStore::settingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Window]\nsomething=1\n");
    file.close();
    // Readable by group and others before the key arrives; setKey() has to take those bits away,
    // since the key goes into this same path.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    FirmwareKeyStore store;
    QVERIFY(store.setKey(eu, euKey));
    QCOMPARE(QFile(path).permissions() & groupOrOther, QFile::Permissions());
    QCOMPARE(store.key(eu), euKey);
    // An entry that has nothing to do with keys must survive the rewriting of the file.
    QCOMPARE(QSettings("tqn", "tqn-configurator").value("Window/something").toInt(), 1);
}

void TestFirmwareKeyStore::malformedKeyOrNameIsRefused()
{
    FirmwareKeyStore store;
    QVERIFY(store.setKey(na, naKey));
    QVERIFY(!store.setKey(na, "not a key"));
    QVERIFY(!store.setKey(na, naKey.left(30)));
    QVERIFY(!store.setKey(QString(), euKey));
    // A slash separates groups in QSettings, so this name would put the key in a group of its own
    // below FirmwareKeys.
    QVERIFY(!store.setKey("Other/TQN_Pro_NA", euKey));
    QCOMPARE(store.key(na), naKey);
    QVERIFY(store.key("Other/TQN_Pro_NA").isEmpty());
}

void TestFirmwareKeyStore::foldersAndFileAreOwnerOnlyUnderAnyUmask()
{
    // A folder that does not exist yet, so setKey() has to create both it and tqn inside it.
    const QString base = settingsDir->filePath(QStringLiteral("config"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base);
    // With a umask of 0 nothing is cut from the modes asked for, so 0700 and 0600 can only come
    // from the key store itself.
    const Umask everyoneMayWrite(0);
    QVERIFY(FirmwareKeyStore().setKey(na, naKey));
    QCOMPARE(modeOf(base), mode_t(0700));
    QCOMPARE(modeOf(base + "/tqn"), mode_t(0700));
    QCOMPARE(modeOf(FirmwareKeyStore::settingsFilePath()), mode_t(0600));
    // Written beside the file and renamed: nothing else is left in the folder.
    QCOMPARE(QDir(base + "/tqn").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList { "tqn-configurator.conf" });
    QCOMPARE(FirmwareKeyStore().key(na), naKey);
}

// The file is replaced behind the settings' back; what they read next must be the new key.
// The settings tell a changed file by its size and its time to the millisecond: a new key of
// the same length written within the same millisecond looks unchanged unless it is dated
// after the old one (GuardedFile's tests make that millisecond come up every time).
void TestFirmwareKeyStore::replacedKeyReadsNewAtOnce()
{
    FirmwareKeyStore store;
    for (int round = 0; round < 50; ++round) {
        // All four texts have 32 characters and each differs from the one before, also from one
        // round to the next. After the first write, each further one changes the file but not its
        // size.
        for (const QByteArray& key : { naKey, euKey, naKey.toLower(), euKey.toUpper() }) {
            QVERIFY(store.setKey(na, key));
            QCOMPARE(store.key(na), key);
        }
    }
}

// A settings folder that was there already, open to its group, is closed: whoever may write in
// it could swap the file between the check and its use.
void TestFirmwareKeyStore::existingFolderOpenToItsGroupIsNarrowed()
{
    const QString folder = QFileInfo(FirmwareKeyStore::settingsFilePath()).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0770), 0);
    QVERIFY(FirmwareKeyStore().setKey(na, naKey));
    // The folder that holds the file is ours and is narrowed; a folder further up that is open
    // without a sticky bit is refused instead, as later tests show.
    QCOMPARE(modeOf(folder), mode_t(0700));
}

// Others may write in it, but with the sticky bit they cannot move what is ours (as in /tmp).
void TestFirmwareKeyStore::stickyFolderOnTheWayIsAccepted()
{
    const QString shared = settingsDir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, shared + QStringLiteral("/config"));
    QString error;
    QVERIFY2(FirmwareKeyStore().setKey(na, naKey, &error), qPrintable(error));
    QCOMPARE(FirmwareKeyStore().key(na), naKey);
    // A folder on the way is looked at but not altered, even though the ones below it are made for
    // the owner alone.
    QCOMPARE(modeOf(shared), mode_t(01777));
}

void TestFirmwareKeyStore::unsafeSettingsPathIsRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file is a link") << "file link"
                                    << "tqn-configurator.conf is a symbolic link";
    QTest::newRow("folder is a link") << "folder link"
                                      << "tqn is a symbolic link";
    QTest::newRow("file of another user") << "file owner"
                                          << "tqn-configurator.conf does not belong to you";
    QTest::newRow("folder of another user") << "folder owner"
                                            << "tqn does not belong to you";
    QTest::newRow("folder on the way others can write to") << "open on the way"
                                                           << " is a folder others can write to";
}

// Another user who can put a link or a file of theirs in the settings path must not get
// the key store to write, or open up, anything of ours, nor to read our key.
void TestFirmwareKeyStore::unsafeSettingsPathIsRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    const QString path = FirmwareKeyStore::settingsFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    const QString victim = settingsDir->filePath(QStringLiteral("victim"));
    const QByteArray victimContent = "the victim's own file\n";

    // True where the settings file itself must stay as it was; in the link cases that is the file
    // the link leads to.
    const bool untouchedFile = setup.endsWith(QLatin1String("owner")) || setup == QLatin1String("open on the way");
    if (untouchedFile && !TQN_POSIX)
        QSKIP("the Qt-only build does not look at a file's owner or at who may write in a folder");
    if (setup.endsWith(QLatin1String("owner")) && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    const passwd* nobody = ::getpwnam("nobody");
    if (setup == QLatin1String("file link")) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(victim, victimContent, 0644));
        // The link is made at path and leads to victim, so a write that followed it would change
        // victim.
        QVERIFY(QFile::link(victim, path));
    } else if (setup == QLatin1String("folder link")) {
        QVERIFY(QDir().mkpath(victim));
        QVERIFY(writeFile(victim + "/tqn-configurator.conf", victimContent, 0644));
        QVERIFY(QFile::link(victim, folder));
    } else if (setup == QLatin1String("open on the way")) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(path, victimContent, 0644));
        // No sticky bit, so anyone could rename tqn and put another folder in its place.
        QCOMPARE(::chmod(QFile::encodeName(settingsDir->path()).constData(), 0777), 0);
    } else {
        QVERIFY(nobody);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(path, victimContent, 0644));
        const QString given = setup == QLatin1String("file owner") ? path : folder;
        // Root could write there despite the owner, so the refusal has to come from the store's
        // own check of the owner.
        QCOMPARE(::chown(QFile::encodeName(given).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    QString error;
    QVERIFY(!FirmwareKeyStore().setKey(na, naKey, &error));
    // Only the end of the message is compared, because the path before it differs from run to run
    // with the temporary folder.
    QVERIFY2(error.endsWith(reason), qPrintable(error));
    const QString untouched = untouchedFile   ? path
        : setup == QLatin1String("file link") ? victim
                                              : victim + "/tqn-configurator.conf";
    QCOMPARE(contentOf(untouched), victimContent);
    // The mode must stay 0644 as well: a store that narrowed the file before refusing would have
    // reached through the link or into another user's file.
    QCOMPARE(modeOf(untouched), mode_t(0644));
    QVERIFY(!contentOf(untouched).contains(naKey));
}

// The worker reads no key: the file's check reads the one it decodes with.
void TestFirmwareKeyStore::workerBuildsVariantTableWithoutKeys()
{
    FirmwareKeyStore store;
    // A stored key makes the empty key below meaningful; without one it would be empty in any
    // case.
    QVERIFY(store.setKey(eu, euKey));
    const TALU_Updater_Worker worker("port", "file.enc");
    QCOMPARE(worker.portName, QString("port"));
    QCOMPARE(worker.fileName, QString("file.enc"));
    QCOMPARE(worker.hardwareVariants[0].name, na);
    QCOMPARE(worker.hardwareVariants[0].id, 0x3C551DE9u);
    QVERIFY(worker.hardwareVariants[0].key.isEmpty());
    QCOMPARE(worker.hardwareVariants[1].name, eu);
    QCOMPARE(worker.hardwareVariants[1].id, 0x18AC1DD6u);
    QVERIFY(worker.hardwareVariants[1].key.isEmpty());
    for (const HardwareVariant& variant : worker.hardwareVariants) {
        QCOMPARE(variant.flashAddress, 0x08010000u);
        QCOMPARE(variant.crcPolynomial, 0x04C11DB7u);
        QCOMPARE(variant.crcInitialValue, 0xFFFFFFFFu);
    }
}

void TestFirmwareKeyStore::keyCannotBeRacedToAnotherUser_data()
{
    QTest::addColumn<int>("mode"); // of the folder on the way that others may write to
    QTest::addColumn<bool>("stored");
    QTest::newRow("no sticky bit") << 0777 << false;
    QTest::newRow("sticky bit, as in /tmp") << 01777 << true;
}

// Another user who may write in a folder on the way to the settings file swaps a folder of
// their own in and out while keys are stored. No key is ever readable by them.
void TestFirmwareKeyStore::keyCannotBeRacedToAnotherUser()
{
    QFETCH(int, mode);
    QFETCH(bool, stored);
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot tell a folder's sticky bit");
    if (!RacingUser::unavailable().isEmpty())
        QSKIP(qPrintable(RacingUser::unavailable()));
    QCOMPARE(::chmod(QFile::encodeName(settingsDir->path()).constData(), 0711), 0); // the other user may pass
    const QString shared = settingsDir->filePath(QStringLiteral("shared"));
    const QByteArray sharedName = QFile::encodeName(shared);
    QCOMPARE(::mkdir(sharedName.constData(), 0700), 0);
    QCOMPARE(::chmod(sharedName.constData(), mode_t(mode)), 0);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, shared + QStringLiteral("/config"));
    // There before the race: a name that was free would be the other user's to take.
    QCOMPARE(::mkdir((sharedName + "/config").constData(), 0700), 0);

    RacingUser racer([&](const RacingUser::Report& report) { swapFolderAndRead(sharedName, report); });
    // Without a running opponent the counts of 0 below would prove nothing.
    QVERIFY(racer.isRacing());
    int made = 0;
    QStringList refusals;
    for (int attempt = 0; attempt < raceTries; ++attempt) {
        // A different key for each try, so keys read can be told apart: try 199 is c7 behind 30
        // zeros.
        const QByteArray key = QByteArray::number(attempt, 16).rightJustified(32, '0');
        QString error;
        if (FirmwareKeyStore().setKey(na, key, &error))
            ++made;
        else
            refusals.append(error);
    }
    // Stopped before the folder is searched, because a swap in the middle would change what the
    // search sees.
    const int read = int(racer.stop().size());
    const int open = keysOpenToOthers(shared);
    qInfo("%d tries: %d keys stored, %d refused; the other user read %d of the keys, %d files left open to them",
        raceTries, made, int(refusals.size()), read, open);
    QCOMPARE(read, 0);
    QCOMPARE(open, 0);
    // All or nothing: shared has the same mode throughout, so no try may end differently from
    // another.
    QCOMPARE(made, stored ? raceTries : 0);
    // Leaves one entry if each refusal gave the same reason; a second would mean that some try
    // failed on something other than the open folder.
    refusals.removeDuplicates();
    if (!stored)
        QCOMPARE(refusals, QStringList { shared + QStringLiteral(" is a folder others can write to") });
}

QTEST_GUILESS_MAIN(TestFirmwareKeyStore)
#include "tst_firmwarekeystore.moc"
