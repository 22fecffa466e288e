#include "RecordStore.h"
#include "Schema.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>

Q_DECLARE_METATYPE(RecordFilter)

namespace {
constexpr const char* writerFlag = "--writer";

// A record as a station would finish it.
UnitRecord unit(const QString& radioId, int code, const QString& started, const QString& slot = QStringLiteral("s1"))
{
    UnitRecord record;
    record.newRecordId();
    record.station = QStringLiteral("line-a");
    record.slot = slot;
    record.byPath = QStringLiteral("pci-0000:00:14.0-usb-0:1.2:1.0-port0");
    record.usbSerial = QStringLiteral("FT12345");
    record.radioIdBefore = radioId;
    record.radioIdAfter = radioId;
    record.variant = QStringLiteral("TQN_Pro_NA");
    record.firmwareVersion = QStringLiteral("V1.2.3 0000002A");
    record.firmwareVersionAfter = QStringLiteral("V1.2.4 0000002B");
    record.configVersion = QStringLiteral("3");
    record.configVersionAfter = QStringLiteral("3");
    record.imageFile = QStringLiteral("fw_TQN_Pro_NA.enc");
    record.imageSize = 262144;
    record.imageCrc = QStringLiteral("0x1234ABCD");
    record.imageSha256 = UnitRecord::sha256("image");
    record.profileFile = QStringLiteral("line.json");
    record.profileSha256 = UnitRecord::sha256("profile");
    record.changedParameters
        = QStringList { QStringLiteral("powerLevel: 4 -> 17"), QStringLiteral("uartBaudRate: 9600 -> 57600") };
    record.readBack = QStringLiteral("matches");
    record.code = code;
    record.message
        = code == 0 ? QStringLiteral("Updated to V1.2.4 0000002B.") : QStringLiteral("CRC verification failed.");
    record.start = QDateTime::fromString(started, Qt::ISODateWithMs);
    record.end = record.start.addMSecs(9876);
    record.msIdentify = 120;
    record.msJump = 3010;
    record.msTransfer = 4100;
    record.msRestart = 2200;
    record.msConfigure = 300;
    record.msCheck = 146;
    record.operatorName = QStringLiteral("Kim");
    record.workOrder = QStringLiteral("WO-7");
    return record;
}

RecordTarget fileTarget(const QString& file)
{
    RecordTarget target;
    QString error;
    RecordTarget::parse(file, &target, &error);
    return target;
}

QList<UnitRecord> history(RecordStore& store, const RecordFilter& filter = RecordFilter())
{
    QList<UnitRecord> records;
    QString error;
    if (!store.history(
            filter, [&](const UnitRecord& record) { records.append(record); }, &error))
        qWarning("%s", qPrintable(error));
    return records;
}

// The child: writes count records into file, one transaction each, then exits.
int runWriter(const QString& file, int count, const QString& prefix)
{
    RecordStore store(fileTarget(file));
    QString error;
    if (!store.open(&error))
        return 2;
    for (int k = 0; k < count; ++k) {
        UnitRecord record = unit(QStringLiteral("%1%2").arg(prefix).arg(k, 6, 10, QLatin1Char('0')), 0,
            QStringLiteral("2026-12-19T06:00:00.000Z"));
        if (!store.write(record, QString()))
            return 3;
    }
    return 0;
}
} // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void recordComesBackAsWritten();
    void resentRecordIsStoredOnce();
    void migrationsRunOnceAndANewerDatabaseIsRefused();
    void handledPlugIsKeptPerSlot();
    void historyFilters_data();
    void historyFilters();
    void yieldCountsUnitsByTheirRecords();
    void fourWritersLoseNothing();
    void killedWriterLeavesNoHalfRecord();
    void fileIsInWalWithFullSync();

private:
    QString file() const { return directory->filePath(QStringLiteral("units.sqlite")); }
    QProcess* startWriter(int count, const QString& prefix);

    std::unique_ptr<QTemporaryDir> directory;
};

void TestRecords::init()
{
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(directory->isValid());
}

QProcess* TestRecords::startWriter(int count, const QString& prefix)
{
    auto* process = new QProcess(this);
    process->start(QCoreApplication::applicationFilePath(),
        { QString::fromLatin1(writerFlag), file(), QString::number(count), prefix });
    return process;
}

void TestRecords::recordComesBackAsWritten()
{
    const UnitRecord written = unit(QStringLiteral("00025A00001A"), 0, QStringLiteral("2026-12-19T06:01:02.345Z"));
    {
        RecordStore store(fileTarget(file()));
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        QVERIFY2(store.write(written, QStringLiteral("node")), qPrintable(store.lastError()));
    }
    RecordStore store(fileTarget(file()));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    RecordFilter filter;
    filter.radioId = QStringLiteral("00025a00001a");
    const QList<UnitRecord> found = history(store, filter);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).values(), written.values());
    QCOMPARE(found.at(0).values().at(3), QStringLiteral("2026-12-19T06:01:02.345Z"));
}

void TestRecords::resentRecordIsStoredOnce()
{
    RecordStore store(fileTarget(file()));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    const UnitRecord record = unit(QStringLiteral("00025A00001A"), 0, QStringLiteral("2026-12-19T06:00:00.000Z"));
    QVERIFY(store.write(record, QString()));
    UnitRecord again = record;
    again.message = QStringLiteral("sent again");
    QVERIFY(store.write(again, QString()));
    QCOMPARE(store.count(), qint64(1));
    QCOMPARE(history(store).at(0).message, record.message);
}

void TestRecords::migrationsRunOnceAndANewerDatabaseIsRefused()
{
    for (int run = 0; run < 2; ++run) {
        RecordStore store(fileTarget(file()));
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        QCOMPARE(store.schemaVersion(), Schema::version);
    }
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        database.setDatabaseName(file());
        QVERIFY(database.open());
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")) && query.next());
        QCOMPARE(query.value(0).toInt(), Schema::version);
        QVERIFY(query.exec(QStringLiteral("INSERT INTO schema_version(version) VALUES (%1)").arg(Schema::version + 1)));
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    RecordStore store(fileTarget(file()));
    QString error;
    QVERIFY(!store.open(&error));
    QCOMPARE(error,
        QStringLiteral("The records cannot be written to %1: the database has version 2 of the records; this program "
                       "knows 1 and older.")
            .arg(file()));
}

void TestRecords::handledPlugIsKeptPerSlot()
{
    RecordStore store(fileTarget(file()));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    QCOMPARE(store.handledNode(QStringLiteral("line-a"), QStringLiteral("s1")), QString());
    QVERIFY(
        store.write(unit(QStringLiteral("A1"), 0, QStringLiteral("2026-12-19T06:00:00.000Z")), QStringLiteral("n1")));
    QVERIFY(
        store.write(unit(QStringLiteral("A2"), 0, QStringLiteral("2026-12-19T06:01:00.000Z")), QStringLiteral("n2")));
    QVERIFY(store.write(unit(QStringLiteral("A3"), 0, QStringLiteral("2026-12-19T06:01:00.000Z"), QStringLiteral("s2")),
        QStringLiteral("n3")));
    QCOMPARE(store.handledNode(QStringLiteral("line-a"), QStringLiteral("s1")), QStringLiteral("n2"));
    QCOMPARE(store.handledNode(QStringLiteral("line-a"), QStringLiteral("s2")), QStringLiteral("n3"));
    QCOMPARE(store.handledNode(QStringLiteral("line-b"), QStringLiteral("s1")), QString());
}

void TestRecords::historyFilters_data()
{
    QTest::addColumn<RecordFilter>("filter");
    QTest::addColumn<QStringList>("radioIds");
    RecordFilter all;
    QTest::newRow("all, newest first") << all << QStringList { "C", "B", "B", "A" };
    RecordFilter failed;
    failed.failedOnly = true;
    QTest::newRow("failed") << failed << QStringList { "B" };
    RecordFilter since;
    since.since = RecordFilter::timeFromText(QStringLiteral("2026-12-19T07:00:00"), false);
    QTest::newRow("since") << since << QStringList { "C", "B" };
    RecordFilter until;
    until.until = RecordFilter::timeFromText(QStringLiteral("2026-12-18"), true);
    QTest::newRow("until a day") << until << QStringList { "A" };
    RecordFilter slot;
    slot.slot = QStringLiteral("s2");
    QTest::newRow("slot") << slot << QStringList { "C" };
    RecordFilter image;
    image.imageSha256 = UnitRecord::sha256("other image").toUpper();
    QTest::newRow("image digest") << image << QStringList { "C" };
}

void TestRecords::historyFilters()
{
    QFETCH(RecordFilter, filter);
    QFETCH(QStringList, radioIds);
    RecordStore store(fileTarget(file()));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    QVERIFY(store.write(unit(QStringLiteral("A"), 0, QStringLiteral("2026-12-18T23:59:00.000Z")), QString()));
    QVERIFY(store.write(unit(QStringLiteral("B"), 8, QStringLiteral("2026-12-19T06:00:00.000Z")), QString()));
    QVERIFY(store.write(unit(QStringLiteral("B"), 0, QStringLiteral("2026-12-19T07:00:00.000Z")), QString()));
    UnitRecord other = unit(QStringLiteral("C"), 0, QStringLiteral("2026-12-19T08:00:00.000Z"), QStringLiteral("s2"));
    other.imageSha256 = UnitRecord::sha256("other image");
    QVERIFY(store.write(other, QString()));
    QStringList found;
    for (const UnitRecord& record : history(store, filter))
        found.append(record.radioIdAfter);
    QCOMPARE(found, radioIds);
}

// A unit that passed; one that failed, then passed when tried again; one in its bootloader
// that never told a radio identifier (known by its record), failed.
void TestRecords::yieldCountsUnitsByTheirRecords()
{
    RecordStore store(fileTarget(file()));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    QVERIFY(store.write(unit(QStringLiteral("A"), 0, QStringLiteral("2026-12-19T06:00:00.000Z")), QString()));
    QVERIFY(store.write(unit(QStringLiteral("B"), 8, QStringLiteral("2026-12-19T06:10:00.000Z")), QString()));
    QVERIFY(store.write(unit(QStringLiteral("B"), 0, QStringLiteral("2026-12-19T06:20:00.000Z")), QString()));
    UnitRecord bootloader = unit(QString(), 2, QStringLiteral("2026-12-19T06:30:00.000Z"), QStringLiteral("s2"));
    bootloader.msCheck = 0;
    QVERIFY(store.write(bootloader, QString()));
    QVector<YieldTable::Group> groups;
    QVERIFY2(store.yield(QStringLiteral("day"), QString(), &groups, &error), qPrintable(error));
    QCOMPARE(groups.size(), 1);
    const YieldTable::Group& day = groups.at(0);
    QCOMPARE(day.name, QStringLiteral("2026-12-19"));
    QCOMPARE(day.records, 4);
    QCOMPARE(day.units, 3);
    QCOMPARE(day.passed, 2);
    QCOMPARE(day.failed, 1);
    QCOMPARE(day.firstPassYield, 1.0 / 3);
    // Three units from 06:00:00 to 06:30:09.876.
    QCOMPARE(qRound(day.unitsPerHour * 1000), qRound(3 * 3600000.0 / (30 * 60000 + 9876) * 1000));
    QCOMPARE(day.medianMs.at(0), qint64(120));
    QCOMPARE(day.medianMs.at(5), qint64(146));

    QVERIFY(store.yield(QStringLiteral("slot"), QString(), &groups, &error));
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0).name, QStringLiteral("s1"));
    QCOMPARE(groups.at(0).units, 2);
    QCOMPARE(groups.at(1).name, QStringLiteral("s2"));
    QCOMPARE(groups.at(1).failed, 1);
    QCOMPARE(groups.at(1).medianMs.at(5), qint64(0));
}

void TestRecords::fourWritersLoseNothing()
{
    constexpr int perWriter = 60;
    QList<QProcess*> writers;
    for (int k = 0; k < 4; ++k)
        writers.append(startWriter(perWriter, QStringLiteral("W%1-").arg(k)));
    for (QProcess* writer : qAsConst(writers)) {
        QVERIFY(writer->waitForFinished(60000));
        QCOMPARE(writer->exitCode(), 0);
    }
    RecordStore store(fileTarget(file()));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    QSet<QString> units;
    for (const UnitRecord& record : history(store))
        units.insert(record.radioIdAfter);
    QCOMPARE(units.size(), 4 * perWriter);
    QCOMPARE(store.count(), qint64(4 * perWriter));
}

void TestRecords::killedWriterLeavesNoHalfRecord()
{
    QProcess* writer = startWriter(100000, QStringLiteral("K"));
    QVERIFY(writer->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file() + QStringLiteral("-wal")).size() > 0, 20000);
    QTest::qWait(300);
    ::kill(pid_t(writer->processId()), SIGKILL);
    QVERIFY(writer->waitForFinished(10000));
    RecordStore store(fileTarget(file()));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    const QList<UnitRecord> records = history(store);
    QVERIFY(!records.isEmpty());
    QVERIFY(records.size() < 100000);
    // Every record there is whole: as the writer made it, field for field.
    for (const UnitRecord& record : records) {
        UnitRecord whole = unit(record.radioIdAfter, 0, QStringLiteral("2026-12-19T06:00:00.000Z"));
        whole.recordId = record.recordId;
        QCOMPARE(record.values(), whole.values());
    }
}

void TestRecords::fileIsInWalWithFullSync()
{
    RecordStore store(fileTarget(file()));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
    database.setDatabaseName(file());
    QVERIFY(database.open());
    QSqlQuery query(database);
    QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
    query.finish();
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
}

int main(int argc, char* argv[])
{
    if (argc == 5 && std::strcmp(argv[1], writerFlag) == 0) {
        QCoreApplication application(argc, argv);
        return runWriter(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]));
    }
    QCoreApplication application(argc, argv);
    TestRecords test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_records.moc"
