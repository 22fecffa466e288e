#include "CliRunner.h"
#include "FirmwareTestImage.h"
#include "HostilePath.h"
#include "ModuleEmulator.h"
#include "TestPlatform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <sys/stat.h>

using HostilePath::Kind;

// Every tqnctl command that takes a path, against each kind of path another user or a slip
// can leave there: nothing is written through a link or into a device or FIFO, nothing waits
// on one, and each refusal has its exit code and names the path and what it is.
class TestCliFiles : public QObject {
    Q_OBJECT

public:
    enum class Command { ReadSave, UpdateReport, KeysSetSettings, WriteFrom, Update, Inspect, KeysSetFromFile };

private slots:
    void init();
    void cleanup();

    void pathsAreRefusedByKind_data();
    void pathsAreRefusedByKind();
    void foldersOthersCanWriteToAreRefused_data();
    void foldersOthersCanWriteToAreRefused();
    void settingsFileIsNotReadWhenUntrusted_data();
    void settingsFileIsNotReadWhenUntrusted();

private:
    QString firmwareFile() const;
    QStringList arguments(Command command, const QString& path) const;

    std::unique_ptr<CliRunner> runner;
    std::unique_ptr<ModuleEmulator> emulator;
};

Q_DECLARE_METATYPE(TestCliFiles::Command)

namespace {
const QByteArray naKey = "00112233445566778899AABBCCDDEEFF";

struct kindRow_s {
    const char* name;
    Kind kind;
};
constexpr kindRow_s everyKind[] = { { "link", Kind::Link }, { "dangling link", Kind::DanglingLink },
    { "FIFO", Kind::Fifo }, { "device", Kind::Device }, { "folder", Kind::Folder }, { "socket", Kind::Socket },
    { "foreign owner", Kind::ForeignOwner } };
// What a read refuses: links and other users' files are read as the files they are.
constexpr kindRow_s unreadableKinds[]
    = { { "FIFO", Kind::Fifo }, { "device", Kind::Device }, { "folder", Kind::Folder }, { "socket", Kind::Socket } };
} // namespace

void TestCliFiles::init()
{
    runner = std::make_unique<CliRunner>();
    QVERIFY(runner->isValid());
    emulator = std::make_unique<ModuleEmulator>();
    QVERIFY2(emulator->start(), qPrintable(emulator->errorString()));
    runner->seedKey(QStringLiteral("TQN_Pro_NA"), naKey);
}

void TestCliFiles::cleanup()
{
    emulator.reset();
    runner.reset();
}

QString TestCliFiles::firmwareFile() const
{
    return runner->writeFile(
        QStringLiteral("fw.enc"), FirmwareTestImage::encrypt(FirmwareTestImage::pattern(256), naKey));
}

QStringList TestCliFiles::arguments(Command command, const QString& path) const
{
    const QString port = emulator->portName();
    switch (command) {
    case Command::ReadSave:
        return { "read", "--port", port, "--save", path };
    case Command::UpdateReport:
        return { "update", firmwareFile(), "--port", port, "--report", path };
    case Command::KeysSetSettings:
        return { "keys", "set", "TQN_Pro_NA", "--from-file", runner->writeFile("key", naKey) };
    case Command::WriteFrom:
        return { "write", "--port", port, "--from", path };
    case Command::Update:
        return { "update", path, "--port", port };
    case Command::Inspect:
        return { "inspect", path };
    case Command::KeysSetFromFile:
        return { "keys", "set", "TQN_Pro_NA", "--from-file", path };
    }
    return {};
}

void TestCliFiles::pathsAreRefusedByKind_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("name"); // the path's name; empty: the settings file
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // %1: the path, %2: what it is
    for (const kindRow_s& row : everyKind) {
        QTest::addRow("read --save, %s", row.name)
            << Command::ReadSave << "p.json" << row.kind << 73 << "The profile was not saved: %1 %2.";
        QTest::addRow("update --report, %s", row.name)
            << Command::UpdateReport << "units.csv" << row.kind << 73 << "The report was not written: %1 %2.";
        QTest::addRow("keys set, settings file a %s", row.name)
            << Command::KeysSetSettings << "" << row.kind << 73 << "Could not store the key in %1: %1 %2.";
    }
    QTest::newRow("update --report, hard link")
        << Command::UpdateReport << "units.csv" << Kind::HardLink << 73 << "The report was not written: %1 %2.";
    for (const kindRow_s& row : unreadableKinds) {
        QTest::addRow("write --from, %s", row.name)
            << Command::WriteFrom << "p.json" << row.kind << 66 << "Cannot read the profile: %1 %2.";
        QTest::addRow("update, %s", row.name)
            << Command::Update << "x.enc" << row.kind << 3 << "Error reading file.  Firmware update failed. %1 %2.";
        QTest::addRow("inspect, %s", row.name) << Command::Inspect << "x.enc" << row.kind << 3 << "%1 %2.";
    }
    QTest::newRow("keys set --from-file, folder")
        << Command::KeysSetFromFile << "k" << Kind::Folder << 66 << "Cannot read the key file %1: Is a directory.";
}

void TestCliFiles::pathsAreRefusedByKind()
{
    QFETCH(Command, command);
    QFETCH(QString, name);
    QFETCH(Kind, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString path = name.isEmpty() ? runner->settingsFile() : runner->path(name);
    const QString victim = runner->path(QStringLiteral("victim"));
    QFile::remove(path);
    const QString skip = HostilePath::make(kind, path, victim);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    runner->useCLocale();
    QFileInfo before(path);

    QElapsedTimer clock;
    clock.start();
    const CliRun run = runner->run(arguments(command, path) + QStringList { "--json" }, 15000);
    QVERIFY2(run.finished, "tqnctl did not end");
    QVERIFY2(clock.elapsed() < 4000, "tqnctl waited on the path");
    QCOMPARE(run.exitCode, code);
    QCOMPARE(run.result().value("message").toString(), message.arg(path, HostilePath::refusal(kind)));
    // Nothing was written through the path, nor put in its place.
    QCOMPARE(QFileInfo(path).isSymLink(), before.isSymLink());
    QCOMPARE(QFileInfo(path).isDir(), before.isDir());
    QCOMPARE(QFileInfo(path).ownerId(), before.ownerId());
    if (kind == Kind::Link || kind == Kind::ForeignOwner || kind == Kind::HardLink) {
        QFile written(kind == Kind::ForeignOwner ? path : victim);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), HostilePath::victimContent);
    }
    if (command != Command::ReadSave)
        QVERIFY(emulator->transcript().isEmpty()); // refused before any module was touched
}

void TestCliFiles::foldersOthersCanWriteToAreRefused_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("folder"); // in the test's home
    QTest::addColumn<QString>("message"); // %1: the file, %2: the folder
    QTest::newRow("read --save") << Command::ReadSave << "shared"
                                 << "The profile was not saved: %2 is a folder others can write to.";
    QTest::newRow("keys set, a folder on the way to the settings")
        << Command::KeysSetSettings << "config"
        << "Could not store the key in %1: %2 is a folder others can write to.";
}

// A folder others can write to, without the sticky bit that keeps each one to their own files:
// whatever is saved there could be swapped or redirected by them. Nothing is written.
void TestCliFiles::foldersOthersCanWriteToAreRefused()
{
    QFETCH(Command, command);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot tell a folder's sticky bit");
    const QString shared = runner->path(folder);
    QDir().mkpath(shared);
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    const QString file = command == Command::ReadSave ? shared + QStringLiteral("/p.json") : runner->settingsFile();
    QFile::remove(file);
    const CliRun run = runner->run(arguments(command, file) + QStringList { "--json" }, 15000);
    QCOMPARE(run.exitCode, 73);
    QCOMPARE(run.result().value("message").toString(),
        QString(message).replace(QLatin1String("%1"), file).replace(QLatin1String("%2"), shared));
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 0);
}

void TestCliFiles::settingsFileIsNotReadWhenUntrusted_data()
{
    QTest::addColumn<Kind>("kind");
    for (const kindRow_s& row : everyKind)
        QTest::newRow(row.name) << row.kind;
}

// A settings file that is a link, a FIFO or another user's gives no key and keeps nobody waiting.
void TestCliFiles::settingsFileIsNotReadWhenUntrusted()
{
    QFETCH(Kind, kind);
    const QString path = runner->settingsFile();
    QFile::remove(path);
    const QString skip = HostilePath::make(kind, path, runner->path(QStringLiteral("victim")));
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    if (kind == Kind::Link || kind == Kind::ForeignOwner) {
        // A file that would hold the key, if it were read.
        QFile file(kind == Kind::Link ? runner->path(QStringLiteral("victim")) : path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[FirmwareKeys]\nTQN_Pro_NA=" + naKey + "\n");
    }
    QElapsedTimer clock;
    clock.start();
    const CliRun status = runner->run({ "keys", "status", "--json" }, 15000);
    const CliRun inspect = runner->run({ "inspect", firmwareFile(), "--json" }, 15000);
    QVERIFY2(clock.elapsed() < 4000, "tqnctl waited on the settings file");
    QCOMPARE(status.exitCode, 0);
    QCOMPARE(
        status.result().value("settingsFileRefused").toString(), path + QLatin1Char(' ') + HostilePath::refusal(kind));
    for (const QJsonValue& key : status.result().value("keys").toArray())
        QCOMPARE(key.toObject().value("configured"), QJsonValue(false));
    // Without a key the update would refuse the file, and so does inspect.
    QCOMPARE(inspect.exitCode, 3);
    QVERIFY(!inspect.result().value("variants").toArray().at(0).toObject().value("keyConfigured").toBool());
}

QTEST_GUILESS_MAIN(TestCliFiles)
#include "tst_clifiles.moc"
