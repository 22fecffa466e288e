#include "CliRunner.h"

#include <QtTest>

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
};

namespace {
const QByteArray key = "0123456789abcdefFEDCBA9876543210";
const QString na = QStringLiteral("TQN_Pro_NA");
const QString eu = QStringLiteral("TQN_Pro_EU");
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

QFile::Permissions permissionBits(const QString& path)
{
    // Qt reports the owner's bits twice, as "user" and "owner"; only the owner's count.
    return QFileInfo(path).permissions()
        & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

QString storedKey(const CliRunner& runner, const QString& variant)
{
    return QSettings(runner.settingsFile(), QSettings::IniFormat)
        .value(QStringLiteral("FirmwareKeys/") + variant)
        .toString();
}
} // namespace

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
    QCOMPARE(keys.at(1).toObject().value("configured").toBool(), false);
}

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

void TestCliKeys::setRefusesWhatIsNoKey_data()
{
    QTest::addColumn<QStringList>("arguments"); // KEYFILE stands for a file holding content
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("exitCode");

    const QStringList fromFile { "keys", "set", "TQN_Pro_NA", "--from-file", "KEYFILE" };
    QTest::newRow("31 digits") << fromFile << key.left(31) << 65;
    QTest::newRow("33 digits") << fromFile << key + "0" << 65;
    QTest::newRow("not hexadecimal") << fromFile << QByteArray(key).replace(0, 1, "g") << 65;
    QTest::newRow("two keys") << fromFile << key + "\n" + key << 65;
    QTest::newRow("empty file") << fromFile << QByteArray() << 65;
    QTest::newRow("unreadable file") << QStringList({ "keys", "set", "TQN_Pro_NA", "--from-file", "/nonexistent/key" })
                                     << QByteArray() << 66;
    QTest::newRow("unknown variant") << QStringList({ "keys", "set", "TQN_Pro_XX", "--from-file", "KEYFILE" }) << key
                                     << 64;
    QTest::newRow("no key file") << QStringList({ "keys", "set", "TQN_Pro_NA" }) << key << 64;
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

QTEST_GUILESS_MAIN(TestCliKeys)
#include "tst_clikeys.moc"
