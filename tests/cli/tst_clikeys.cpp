/*
 * Runs the keys commands in a child process and checks what they leave on disk. Each test builds
 * its own CliRunner, prepares a key file or a settings file in its folder, runs the command, and
 * then compares the exit code, the output, the stored value and the file modes. Several tests seed
 * or widen files first, so that a result can only come from the command itself. The refusal tests
 * also check that no settings file appears or that an existing one stays as it was.
 */
#include "CliRunner.h"
#include "TestPlatform.h"

#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// keys status and keys set: the firmware keys in the child's own settings directory.
class TestCliKeys : public QObject {
    Q_OBJECT

private slots:
    void statusWithoutKeys();
    void setStoresATrimmedKeyOwnerOnly();
    void setTightensAnExistingSettingsFile();
    void setTakesAKeyFromAPipe();
    void setRefusesWhatIsNoKey_data();
    void setRefusesWhatIsNoKey();
    void setUnderUmaskZeroIsOwnerOnly();
    void setRefusesAnUnsafeSettingsFile_data();
    void setRefusesAnUnsafeSettingsFile();
    void setGivesUpOnAFifoWithoutWriter();
    void setWarnsAboutAKeyFileOthersCanRead();
};

namespace {
// 32 hexadecimal digits in both cases, so comparing it with the stored text also shows that the
// case of the letters is kept.
const QByteArray key = "0123456789abcdefFEDCBA9876543210";
const QString na = QStringLiteral("TQN_Pro_NA");
const QString eu = QStringLiteral("TQN_Pro_EU");
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions ownerOnlyFolder = ownerOnly | QFile::ExeOwner;
constexpr QFile::Permissions readableByAll = ownerOnly | QFile::ReadGroup | QFile::ReadOther;

// Leaves the nine owner, group and other bits, so that the result can be compared for equality
// with ownerOnly (0600), ownerOnlyFolder (0700) or readableByAll (0644).
QFile::Permissions permissionBits(const QString& path)
{
    // Qt reports the owner's bits twice, as "user" and "owner"; only the owner's count.
    return QFileInfo(path).permissions()
        & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

QStringList setFromFile(const QString& variant, const QString& keyFile)
{
    return { QStringLiteral("keys"), QStringLiteral("set"), variant, QStringLiteral("--from-file"), keyFile };
}

QString storedKey(const CliRunner& runner, const QString& variant)
{
    // An absent entry gives an empty string, so a comparison with a real key fails instead of
    // passing by accident.
    return QSettings(runner.settingsFile(), QSettings::IniFormat)
        .value(QStringLiteral("FirmwareKeys/") + variant)
        .toString();
}
} // namespace

// One variant has no entry and the other holds text that is no key, so one run covers both states.
// A malformed key is a state to report, not an error: the exit code stays 0.
void TestCliKeys::statusWithoutKeys()
{
    const CliRunner runner;
    runner.seedKey(eu, "not a key");
    const CliRun run = runner.run({ QStringLiteral("keys"), QStringLiteral("status") });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out),
        QStringLiteral("Settings file: %1\nTQN_Pro_NA: not configured\n"
                       "TQN_Pro_EU: malformed (not 32 hexadecimal digits)\n")
            .arg(runner.settingsFile()));
}

void TestCliKeys::setStoresATrimmedKeyOwnerOnly()
{
    const CliRunner runner;
    // Two blanks in front, CR LF and an empty line behind: only the 32 digits between them may
    // reach the settings file.
    const QString keyFile = runner.writeFile(QStringLiteral("na.key"), "  " + key + "\r\n\n");
    const CliRun set
        = runner.run({ QStringLiteral("keys"), QStringLiteral("set"), na, QStringLiteral("--from-file"), keyFile });
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(storedKey(runner, na), QString::fromLatin1(key));
    QCOMPARE(permissionBits(runner.settingsFile()), ownerOnly);
    QVERIFY(!(set.out + set.err).contains(key));

    const CliRun status = runner.run({ QStringLiteral("keys"), QStringLiteral("status"), QStringLiteral("--json") });
    QCOMPARE(status.exitCode, 0);
    QVERIFY(!status.out.contains(key));
    const QJsonArray keys = status.result().value("keys").toArray();
    QCOMPARE(keys.size(), 2);
    QCOMPARE(keys.at(0).toObject().value("name").toString(), na);
    QCOMPARE(keys.at(0).toObject().value("configured").toBool(), true);
    // A missing field would also read as false, so it is the size check above that shows the
    // second variant is listed at all.
    QCOMPARE(keys.at(1).toObject().value("configured").toBool(), false);
}

// The settings file starts at 0644 and holds the other variant's key. Storing a key must narrow
// the mode to 0600 and keep the entry that was already there.
void TestCliKeys::setTightensAnExistingSettingsFile()
{
    const CliRunner runner;
    runner.seedKey(eu, "FFEEDDCCBBAA99887766554433221100");
    QVERIFY(QFile::setPermissions(runner.settingsFile(), ownerOnly | QFile::ReadGroup | QFile::ReadOther));
    const QString keyFile = runner.writeFile(QStringLiteral("na.key"), key);
    const CliRun set = runner.run({ QStringLiteral("keys"), QStringLiteral("set"), na, QStringLiteral("--from-file"),
        keyFile, QStringLiteral("--json") });
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(set.result().value("variant").toString(), na);
    QCOMPARE(permissionBits(runner.settingsFile()), ownerOnly);
    QCOMPARE(storedKey(runner, eu), QStringLiteral("FFEEDDCCBBAA99887766554433221100"));
}

void TestCliKeys::setTakesAKeyFromAPipe()
{
    const CliRunner runner;
    const CliRun set = runner.runWithInput({ QStringLiteral("keys"), QStringLiteral("set"), eu,
                                               QStringLiteral("--from-file"), QStringLiteral("/dev/stdin") },
        key + "\n");
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(storedKey(runner, eu), QString::fromLatin1(key));
}

// The exit codes fall into three groups: 65 when the content is no key, 66 when the file cannot be
// read, 64 when the command line itself is wrong.
void TestCliKeys::setRefusesWhatIsNoKey_data()
{
    QTest::addColumn<QStringList>("arguments"); // KEYFILE stands for a file holding content
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("exitCode");

    const QStringList fromFile { "keys", "set", "TQN_Pro_NA", "--from-file", "KEYFILE" };
    QTest::newRow("31 digits") << fromFile << key.left(31) << 65;
    QTest::newRow("33 digits") << fromFile << key + "0" << 65;
    // The copy is needed because replace() works in place. The result still has 32 characters, so
    // only the check of the digits can refuse it.
    QTest::newRow("not hexadecimal") << fromFile << QByteArray(key).replace(0, 1, "g") << 65;
    // Trimming works on the ends only. These 65 characters have their newline in the middle and
    // must not be taken as the first key.
    QTest::newRow("two keys") << fromFile << key + "\n" + key << 65;
    QTest::newRow("empty file") << fromFile << QByteArray() << 65;
    QTest::newRow("unreadable file") << QStringList({ "keys", "set", "TQN_Pro_NA", "--from-file", "/nonexistent/key" })
                                     << QByteArray() << 66;
    QTest::newRow("unknown variant") << QStringList({ "keys", "set", "TQN_Pro_XX", "--from-file", "KEYFILE" }) << key
                                     << 64;
    QTest::newRow("no key file") << QStringList({ "keys", "set", "TQN_Pro_NA" }) << key << 64;
    // Arguments can be seen in the process list and the shell's history, so even a well-formed key
    // is refused here.
    QTest::newRow("key as argument") << QStringList({ "keys", "set", "TQN_Pro_NA", QString::fromLatin1(key) }) << key
                                     << 64;
}

void TestCliKeys::setRefusesWhatIsNoKey()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    const CliRunner runner;
    const QString keyFile = runner.writeFile(QStringLiteral("key"), content);
    arguments.replaceInStrings(QStringLiteral("KEYFILE"), keyFile);

    const CliRun run = runner.run(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.err.isEmpty());
    QVERIFY(!QFileInfo::exists(runner.settingsFile()));
}

// The child inherits the umask; with none, whatever it creates without care is open to everyone.
void TestCliKeys::setUnderUmaskZeroIsOwnerOnly()
{
    const CliRunner runner;
    const QString keyFile = runner.writeFile(QStringLiteral("na.key"), key);
    // At 0600 the key file causes no warning, and stderr can be required to be empty below.
    QVERIFY(QFile::setPermissions(keyFile, ownerOnly));
    // The umask belongs to the whole process. It is put back before the first check, because a
    // failing QCOMPARE returns at once and would leave 0 in force for the tests that follow.
    const mode_t previous = ::umask(0);
    const CliRun set = runner.run(setFromFile(na, keyFile));
    ::umask(previous);
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(set.err, QByteArray());
    QCOMPARE(permissionBits(runner.path(QStringLiteral("config"))), ownerOnlyFolder);
    QCOMPARE(permissionBits(runner.path(QStringLiteral("config/tqn"))), ownerOnlyFolder);
    QCOMPARE(permissionBits(runner.settingsFile()), ownerOnly);
    QCOMPARE(storedKey(runner, na), QString::fromLatin1(key));
}

void TestCliKeys::setRefusesAnUnsafeSettingsFile_data()
{
    QTest::addColumn<bool>("link"); // a link to another file, or a file of another user
    QTest::newRow("symbolic link") << true;
    QTest::newRow("file of another user") << false;
}

// Puts something in the settings file's place that must not be written to. The refusal has to give
// its reason, and the victim must keep both its content and its mode.
void TestCliKeys::setRefusesAnUnsafeSettingsFile()
{
    QFETCH(bool, link);
    if (!link && !TQN_POSIX)
        QSKIP("the Qt-only build does not look at a file's owner");
    if (!link && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    const CliRunner runner;
    const QString keyFile = runner.writeFile(QStringLiteral("na.key"), key);
    QVERIFY(QFile::setPermissions(keyFile, ownerOnly));
    QVERIFY(QDir().mkpath(runner.path(QStringLiteral("config/tqn"))));
    const QByteArray victimContent = "# somebody's file\n";
    const QString victim = link ? runner.writeFile(QStringLiteral("victim.txt"), victimContent)
                                : runner.writeFile(QStringLiteral("config/tqn/tqn-configurator.conf"), victimContent);
    // 0644 differs from the 0600 that a stored key gets, so a chmod through the link would show
    // even if the content were intact.
    QVERIFY(QFile::setPermissions(victim, readableByAll));
    if (link) {
        QVERIFY(QFile::link(victim, runner.settingsFile()));
    } else {
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QCOMPARE(::chown(QFile::encodeName(victim).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    const CliRun set = runner.run(setFromFile(na, keyFile));
    QCOMPARE(set.exitCode, 73);
    // The path stands twice in the message. The arg() with two values fills all markers in one
    // pass, so a percent sign in the path is not taken for another marker.
    QCOMPARE(QString::fromUtf8(set.err),
        QStringLiteral("Could not store the key in %1: %1 %2.\n")
            .arg(runner.settingsFile(),
                link ? QStringLiteral("is a symbolic link") : QStringLiteral("does not belong to you")));
    QFile untouched(victim);
    QVERIFY(untouched.open(QIODevice::ReadOnly));
    QCOMPARE(untouched.readAll(), victimContent);
    QCOMPARE(permissionBits(victim), readableByAll);
    // A new file renamed over the path would spare the victim but replace the link, so the link
    // itself is checked too.
    QCOMPARE(QFileInfo(runner.settingsFile()).isSymLink(), link);
}

// Opening a FIFO to read normally blocks until a writer comes, and here none does. The command has
// to end by its own time limit.
void TestCliKeys::setGivesUpOnAFifoWithoutWriter()
{
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot wait for a FIFO with a time limit");
    const CliRunner runner;
    const QString fifo = runner.path(QStringLiteral("key.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    const CliRun set = runner.run(setFromFile(na, fifo), 20000);
    const qint64 elapsed = clock.elapsed();
    QVERIFY(set.finished);
    QCOMPARE(set.exitCode, 66);
    QCOMPARE(QString::fromUtf8(set.err),
        QStringLiteral("Gave up on the key file %1: it did not end within 5 s (a FIFO or pipe that nobody writes "
                       "to?); nothing was stored.\n")
            .arg(fifo));
    // The measured time includes the child's start and exit, hence the wide upper bound. The lower
    // one shows that the command did wait and did not give up on the first empty read.
    QVERIFY2(elapsed >= 4900 && elapsed < 10000, qPrintable(QString::number(elapsed)));
    QVERIFY(!QFileInfo::exists(runner.settingsFile()));
}

void TestCliKeys::setWarnsAboutAKeyFileOthersCanRead()
{
    const CliRunner runner;
    const QString keyFile = runner.writeFile(QStringLiteral("na.key"), key);
    // Mode 0604: the one read bit for others is enough for the warning, which changes neither the
    // exit code nor what is stored.
    QVERIFY(QFile::setPermissions(keyFile, ownerOnly | QFile::ReadOther));
    const CliRun set = runner.run(setFromFile(na, keyFile));
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(QString::fromUtf8(set.err),
        QStringLiteral("tqnctl: warning: the key file %1 can be read by other users (chmod 600 it)\n").arg(keyFile));
    QCOMPARE(storedKey(runner, na), QString::fromLatin1(key));

    // Under --json the warning is one of the objects on stdout, and stderr stays empty.
    const CliRun json = runner.run(setFromFile(na, keyFile) + QStringList { QStringLiteral("--json") });
    QCOMPARE(json.exitCode, 0);
    QCOMPARE(json.err, QByteArray());
    const QList<QJsonObject> lines = json.jsonLines();
    QCOMPARE(lines.size(), 2);
    // The whole object is compared, so an additional field would fail. The text lacks the "tqnctl:
    // warning:" prefix of the plain form, as the type field says it.
    QCOMPARE(lines.first(),
        QJsonObject({ { "type", "warning" },
            { "text", QStringLiteral("the key file %1 can be read by other users (chmod 600 it)").arg(keyFile) } }));
    QCOMPARE(lines.last().value("type").toString(), QStringLiteral("result"));
}

QTEST_GUILESS_MAIN(TestCliKeys)
#include "tst_clikeys.moc"
