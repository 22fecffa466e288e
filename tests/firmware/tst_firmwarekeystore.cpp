#include "FirmwareKeyStore.h"
#include "TALU_Updater_Worker.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QString na = QStringLiteral("TQN_Pro_NA");
const QString eu = QStringLiteral("TQN_Pro_EU");
const QByteArray naKey = "000102030405060708090A0B0C0D0E0F";
const QByteArray euKey = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
constexpr QFile::Permissions groupOrOther
    = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
} // namespace

class TestFirmwareKeyStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void keysLiveInTheUsersSettingsFile();
    void missingKeyReadsEmpty();
    void wellFormedKey_data();
    void wellFormedKey();
    void storedKeyIsPlainTextAndOwnerOnly();
    void existingReadableFileIsRestricted();
    void malformedKeyOrNameIsRefused();
    void workerBuildsVariantTableWithStoredKeys();

private:
    std::unique_ptr<QTemporaryDir> settingsDir;
};

void TestFirmwareKeyStore::init()
{
    settingsDir = std::make_unique<QTemporaryDir>();
    QVERIFY(settingsDir->isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir->path());
}

void TestFirmwareKeyStore::keysLiveInTheUsersSettingsFile()
{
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
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    FirmwareKeyStore store;
    QVERIFY(store.setKey(eu, euKey));
    QCOMPARE(QFile(path).permissions() & groupOrOther, QFile::Permissions());
    QCOMPARE(store.key(eu), euKey);
    QCOMPARE(QSettings("tqn", "tqn-configurator").value("Window/something").toInt(), 1);
}

void TestFirmwareKeyStore::malformedKeyOrNameIsRefused()
{
    FirmwareKeyStore store;
    QVERIFY(store.setKey(na, naKey));
    QVERIFY(!store.setKey(na, "not a key"));
    QVERIFY(!store.setKey(na, naKey.left(30)));
    QVERIFY(!store.setKey(QString(), euKey));
    QVERIFY(!store.setKey("Other/TQN_Pro_NA", euKey));
    QCOMPARE(store.key(na), naKey);
    QVERIFY(store.key("Other/TQN_Pro_NA").isEmpty());
}

void TestFirmwareKeyStore::workerBuildsVariantTableWithStoredKeys()
{
    FirmwareKeyStore store;
    QVERIFY(store.setKey(eu, euKey));
    const TALU_Updater_Worker worker("port", "file.enc");
    QCOMPARE(worker.portName, QString("port"));
    QCOMPARE(worker.fileName, QString("file.enc"));
    QCOMPARE(worker.hardwareVariants[0].name, na);
    QCOMPARE(worker.hardwareVariants[0].id, 0x3C551DE9u);
    QVERIFY(worker.hardwareVariants[0].key.isEmpty());
    QCOMPARE(worker.hardwareVariants[1].name, eu);
    QCOMPARE(worker.hardwareVariants[1].id, 0x18AC1DD6u);
    QCOMPARE(worker.hardwareVariants[1].key, euKey);
    for (const HardwareVariant& variant : worker.hardwareVariants) {
        QCOMPARE(variant.flashAddress, 0x08010000u);
        QCOMPARE(variant.crcPolynomial, 0x04C11DB7u);
        QCOMPARE(variant.crcInitialValue, 0xFFFFFFFFu);
    }
}

QTEST_GUILESS_MAIN(TestFirmwareKeyStore)
#include "tst_firmwarekeystore.moc"
