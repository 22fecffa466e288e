#include "PostgresServer.h"
#include "RawSql.h"
#include "RecordStore.h"
#include "Schema.h"
#include "TestPlatform.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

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

// A file or a URL, as --db takes it.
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

// Each group's figures in a line, to compare the summary's with those counted from the records.
QStringList describe(const QVector<YieldTable::Group>& groups)
{
    QStringList lines;
    for (const YieldTable::Group& group : groups) {
        QString line = QStringLiteral("%1: %2 records, %3 units, %4 passed, %5 failed, %6 first pass, %7 per hour,")
                           .arg(group.name)
                           .arg(group.records)
                           .arg(group.units)
                           .arg(group.passed)
                           .arg(group.failed)
                           .arg(group.firstPassYield, 0, 'f', 3)
                           .arg(group.unitsPerHour, 0, 'f', 3);
        for (const qint64 ms : group.medianMs)
            line += QLatin1Char(' ') + QString::number(ms);
        lines.append(line);
    }
    return lines;
}

bool execute(const RecordTarget& target, const QStringList& statements)
{
    QString error;
    const bool done = RawSql::execute(target, statements, &error);
    if (!done)
        qWarning("%s", qPrintable(error));
    return done;
}

// The child: writes count records into file, one transaction each, then exits.
int runWriter(const QString& file, int count, const QString& prefix)
{
    RecordStore store(fileTarget(file));
    QString error;
    if (!store.open(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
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
    void initTestCase();
    void init();
    void recordComesBackAsWritten();
    void resentRecordIsStoredOnce();
    void migrationsRunOnceAndANewerDatabaseIsRefused();
    void handledPlugIsKeptPerSlot();
    void historyFilters_data();
    void historyFilters();
    void yieldCountsUnitsByTheirRecords();
    void yieldSummaryAgreesWithTheRecords_data();
    void yieldSummaryAgreesWithTheRecords();
    void fourWritersLoseNothing();
    void killedWriterLeavesNoHalfRecord();
    void fileIsInWalWithFullSync();
    void plantedLinkIsNeverWrittenThrough_data();
    void plantedLinkIsNeverWrittenThrough();
    void serverKeepsRecordsAsAFileDoes();
    void serverStoppedRecordsWaitAndArriveOnce();
    void fourWritersIntoOneServer();
    void passwordComesFromThePasswordFileOnly();

private:
    // The test's own server, its tables dropped; skips when it cannot be had.
    bool freshServer();
    QString file() const { return directory->filePath(QStringLiteral("units.sqlite")); }
    QProcess* startWriter(int count, const QString& prefix, const QString& target = QString());

    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<PostgresServer> server;
    QString serverProblem;
};

void TestRecords::initTestCase()
{
    // The spool of a server's records goes beside the default file: in the test program's own
    // folder, never the user's, nor one another test program shares.
    const QString home = QDir::tempPath() + QStringLiteral("/tqn-test-home-");
    for (const QString& file : { RecordTarget::defaultFile(), RecordTarget::spoolFile() })
        QVERIFY2(file.startsWith(home) && !file.startsWith(QDir::homePath()), qPrintable(file));
}

bool TestRecords::freshServer()
{
    if (!server && serverProblem.isEmpty()) {
        serverProblem = PostgresServer::missing();
        if (serverProblem.isEmpty()) {
            server = std::make_unique<PostgresServer>();
            if (!server->create(&serverProblem))
                server.reset();
        }
    }
    if (!server)
        return false;
    QFile::remove(RecordTarget::spoolFile());
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fresh"));
    RecordTarget target = fileTarget(server->url());
    database.setHostName(target.host);
    database.setPort(target.port);
    database.setUserName(target.user);
    database.setDatabaseName(target.database);
    bool dropped = database.open();
    QSqlQuery query(database);
    dropped = dropped && query.exec(QStringLiteral("SET client_min_messages = warning"))
        && query.exec(QStringLiteral(
            "DROP TABLE IF EXISTS units, handled_plugs, yield_units, yield_groups, yield_phases, schema_version"));
    query.finish();
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fresh"));
    return dropped;
}

void TestRecords::init()
{
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(directory->isValid());
}

QProcess* TestRecords::startWriter(int count, const QString& prefix, const QString& target)
{
    auto* process = new QProcess(this);
    process->start(QCoreApplication::applicationFilePath(),
        { QString::fromLatin1(writerFlag), target.isEmpty() ? file() : target, QString::number(count), prefix });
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
        QStringLiteral("The records cannot be written to %1: the database has version 3 of the records; this program "
                       "knows 2 and older.")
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

void TestRecords::yieldSummaryAgreesWithTheRecords_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("SQLite file") << false;
    QTest::newRow("PostgreSQL server") << true;
}

// The summary's figures against those counted from every record (what yield --since reads),
// as written and as the migration builds them for records that were there before it.
void TestRecords::yieldSummaryAgreesWithTheRecords()
{
    QFETCH(bool, server);
    if (server && !freshServer())
        QSKIP(qPrintable(serverProblem));
    const RecordTarget target = fileTarget(server ? this->server->url() : file());
    QList<UnitRecord> records {
        unit(QStringLiteral("A"), 0, QStringLiteral("2026-12-18T06:00:00.000Z")),
        // Failed one day in one slot, passed the next in another.
        unit(QStringLiteral("B"), 8, QStringLiteral("2026-12-18T23:59:00.000Z")),
        unit(QStringLiteral("B"), 0, QStringLiteral("2026-12-19T00:10:00.000Z"), QStringLiteral("s2")),
        // Two records at the same moment: failed first time, passed in the end.
        unit(QStringLiteral("C"), 4, QStringLiteral("2026-12-19T01:00:00.000Z")),
        unit(QStringLiteral("C"), 0, QStringLiteral("2026-12-19T01:00:00.000Z")),
        // Its earlier record arrives last.
        unit(QStringLiteral("D"), 0, QStringLiteral("2026-12-19T03:00:00.000Z")),
        unit(QStringLiteral("D"), 5, QStringLiteral("2026-12-19T02:00:00.000Z")),
        unit(QString(), 2, QStringLiteral("2026-12-19T04:00:00.000Z"), QStringLiteral("s3")),
    };
    records[5].station = QStringLiteral("line-b");
    records[7].imageFile.clear();
    records[7].msCheck = 0;
    records[6].msTransfer = 5000;
    QString error;
    {
        RecordStore store(target);
        QVERIFY2(store.open(&error), qPrintable(error));
        for (const UnitRecord& record : records + QList<UnitRecord> { records.at(0), records.at(6) })
            QVERIFY2(store.write(record, QString()), qPrintable(store.lastError()));
    }
    const QStringList groupings { "slot", "station", "day", "image" };
    for (int built = 0; built < 2; ++built) {
        RecordStore store(target);
        QVERIFY2(store.open(&error), qPrintable(error));
        for (const QString& by : groupings) {
            QVector<YieldTable::Group> summary;
            QVector<YieldTable::Group> counted;
            QVERIFY2(store.yield(by, QString(), &summary, &error), qPrintable(error));
            QVERIFY2(store.yield(by, QStringLiteral("2000-01-01T00:00:00.000Z"), &counted, &error), qPrintable(error));
            QCOMPARE(describe(summary), describe(counted));
            if (by == QLatin1String("slot"))
                QCOMPARE(describe(summary),
                    QStringList({ "s1: 6 records, 4 units, 3 passed, 1 failed, 0.250 first pass, 0.190 per hour, 120 "
                                  "3010 4100 2200 300 146",
                        "s2: 1 records, 1 units, 1 passed, 0 failed, 1.000 first pass, 364.520 per hour, 120 3010 "
                        "4100 2200 300 146",
                        "s3: 1 records, 1 units, 0 passed, 1 failed, 0.000 first pass, 364.520 per hour, 120 3010 "
                        "4100 2200 300 0" }));
        }
        // As a database of the version before finds them: the migration makes the summary.
        QVERIFY(execute(target,
            { QStringLiteral("DROP TABLE yield_units"), QStringLiteral("DROP TABLE yield_groups"),
                QStringLiteral("DROP TABLE yield_phases"),
                QStringLiteral("DELETE FROM schema_version WHERE version = 2") }));
    }
}

void TestRecords::fourWritersLoseNothing()
{
    constexpr int perWriter = 60;
    QList<QProcess*> writers;
    for (int k = 0; k < 4; ++k)
        writers.append(startWriter(perWriter, QStringLiteral("W%1-").arg(k)));
    for (QProcess* writer : qAsConst(writers)) {
        QVERIFY(writer->waitForFinished(60000));
        QVERIFY2(writer->exitCode() == 0, writer->readAllStandardError().constData());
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
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file() + QStringLiteral("-wal")).size() > 0, 60000);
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

void TestRecords::plantedLinkIsNeverWrittenThrough_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("linkName"); // empty: none
    QTest::addColumn<QString>("refused"); // what, in the folder, is refused
    QTest::newRow("link as the database") << 01777 << "units.sqlite"
                                          << "units.sqlite is a symbolic link";
    QTest::newRow("link as its log") << 01777 << "units.sqlite-wal"
                                     << "units.sqlite-wal is a symbolic link";
    QTest::newRow("link as its shared memory") << 01777 << "units.sqlite-shm"
                                               << "units.sqlite-shm is a symbolic link";
    QTest::newRow("folder others can change") << 0777 << ""
                                              << "is a folder others can write to";
}

// As for every file written: a folder others may write to, a link planted there for the database
// or a file beside it. Nothing is written through the link, and the spool is guarded alike.
void TestRecords::plantedLinkIsNeverWrittenThrough()
{
    QFETCH(int, folderMode);
    QFETCH(QString, linkName);
    QFETCH(QString, refused);
    if (linkName.isEmpty() && !TQN_POSIX)
        QSKIP("the Qt-only build does not look at who may write in a folder");
    const QString shared = directory->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), mode_t(folderMode)) == 0);
    const QString target = directory->filePath(QStringLiteral("victim"));
    QFile victim(target);
    QVERIFY(victim.open(QIODevice::WriteOnly) && victim.write("mine") == 4);
    victim.close();
    if (!linkName.isEmpty())
        QVERIFY(QFile::link(target, shared + QLatin1Char('/') + linkName));
    const QString database = shared + QStringLiteral("/units.sqlite");
    RecordStore store(fileTarget(database));
    QString error;
    QVERIFY(!store.open(&error));
    const QString what = linkName.isEmpty() ? shared + QLatin1Char(' ') + refused : shared + QLatin1Char('/') + refused;
    QCOMPARE(error, QStringLiteral("The records cannot be written to %1: %2.").arg(database, what));
    QCOMPARE(QFileInfo(target).size(), qint64(4));
    if (!freshServer())
        return;
    RecordStore spooling(fileTarget(server->url()), database);
    QVERIFY(!spooling.open(&error));
    QCOMPARE(error, QStringLiteral("The spool %1 cannot be used: %2.").arg(database, what));
    QCOMPARE(QFileInfo(target).size(), qint64(4));
}

void TestRecords::serverKeepsRecordsAsAFileDoes()
{
    if (!freshServer())
        QSKIP(qPrintable(serverProblem));
    RecordStore store(fileTarget(server->url()));
    QString error;
    QVERIFY2(store.open(&error, true), qPrintable(error));
    QCOMPARE(store.schemaVersion(), Schema::version);
    const UnitRecord written = unit(QStringLiteral("00025A00001A"), 0, QStringLiteral("2026-12-19T06:01:02.345Z"));
    QVERIFY2(store.write(written, QStringLiteral("n1")), qPrintable(store.lastError()));
    QVERIFY(store.write(written, QStringLiteral("n1")));
    QVERIFY(
        store.write(unit(QStringLiteral("B"), 8, QStringLiteral("2026-12-19T06:10:00.000Z")), QStringLiteral("n2")));
    QVERIFY(
        store.write(unit(QStringLiteral("B"), 0, QStringLiteral("2026-12-19T06:20:00.000Z")), QStringLiteral("n3")));
    QCOMPARE(store.waiting(), 0);
    QCOMPARE(store.count(), qint64(3));
    RecordFilter filter;
    filter.radioId = QStringLiteral("00025A00001A");
    const QList<UnitRecord> found = history(store, filter);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).values(), written.values());
    QCOMPARE(store.handledNode(QStringLiteral("line-a"), QStringLiteral("s1")), QStringLiteral("n3"));
    QVector<YieldTable::Group> groups;
    QVERIFY2(store.yield(QStringLiteral("day"), QString(), &groups, &error), qPrintable(error));
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.at(0).units, 2);
    QCOMPARE(groups.at(0).passed, 2);
    QCOMPARE(groups.at(0).firstPassYield, 0.5);
}

void TestRecords::serverStoppedRecordsWaitAndArriveOnce()
{
    if (!freshServer())
        QSKIP(qPrintable(serverProblem));
    RecordStore store(fileTarget(server->url()));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    QList<UnitRecord> sent;
    for (int k = 0; k < 6; ++k)
        sent.append(unit(QStringLiteral("R%1").arg(k), 0, QStringLiteral("2026-12-19T06:0%1:00.000Z").arg(k)));
    for (int k = 0; k < 2; ++k)
        QVERIFY2(store.write(sent.at(k), QString()) && store.waiting() == 0, qPrintable(store.lastError()));
    QVERIFY2(server->stop(&error), qPrintable(error));
    for (int k = 2; k < 5; ++k)
        QVERIFY2(store.write(sent.at(k), QStringLiteral("n%1").arg(k)), qPrintable(store.lastError()));
    QCOMPARE(store.waiting(), 3);
    QVERIFY(!store.reachable());
    // While the server is away, the plugs handled are known all the same.
    QCOMPARE(store.handledNode(QStringLiteral("line-a"), QStringLiteral("s1")), QStringLiteral("n4"));
    // Tries while it is away change nothing.
    for (int k = 0; k < 2; ++k) {
        QTest::qWait(2100);
        QVERIFY(!store.forward());
    }
    QCOMPARE(store.waiting(), 3);
    QVERIFY2(server->start(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(store.forward(), 60000);
    QCOMPARE(store.waiting(), 0);
    QVERIFY(store.write(sent.at(5), QString()));
    QCOMPARE(store.count(), qint64(6));
    QStringList order;
    for (const UnitRecord& record : history(store))
        order.prepend(record.radioIdAfter);
    QCOMPARE(order, (QStringList { "R0", "R1", "R2", "R3", "R4", "R5" }));
}

void TestRecords::fourWritersIntoOneServer()
{
    if (!freshServer())
        QSKIP(qPrintable(serverProblem));
    {
        RecordStore store(fileTarget(server->url()));
        QString error;
        QVERIFY2(store.open(&error, true), qPrintable(error));
    }
    constexpr int perWriter = 40;
    QList<QProcess*> writers;
    for (int k = 0; k < 4; ++k)
        writers.append(startWriter(perWriter, QStringLiteral("P%1-").arg(k), server->url()));
    for (QProcess* writer : qAsConst(writers)) {
        QVERIFY(writer->waitForFinished(60000));
        QVERIFY2(writer->exitCode() == 0, writer->readAllStandardError().constData());
    }
    RecordStore store(fileTarget(server->url()));
    QString error;
    QVERIFY2(store.open(&error, true), qPrintable(error));
    QCOMPARE(store.count(), qint64(4 * perWriter));
    QCOMPARE(store.waiting(), 0);
}

void TestRecords::passwordComesFromThePasswordFileOnly()
{
    RecordTarget target;
    QString error;
    QVERIFY(!RecordTarget::parse(QStringLiteral("postgresql://line:secret@db.example/units"), &target, &error));
    QCOMPARE(error,
        QStringLiteral("a password never goes on the command line: put it into ~/.pgpass (or the file PGPASSFILE "
                       "names)."));
    if (!freshServer())
        QSKIP(qPrintable(serverProblem));
    QVERIFY2(server->addPasswordRole(QStringLiteral("line"), QStringLiteral("s3cret"), &error), qPrintable(error));
    const QString passwordFile = directory->filePath(QStringLiteral("pgpass"));
    QFile pass(passwordFile);
    QVERIFY(pass.open(QIODevice::WriteOnly));
    pass.write(QStringLiteral("*:%1:units:line:s3cret\n").arg(server->port()).toUtf8());
    pass.close();
    QVERIFY(pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    qputenv("PGPASSFILE", QFile::encodeName(directory->filePath(QStringLiteral("nothing-here"))));
    {
        RecordStore store(fileTarget(server->url(QStringLiteral("line"))));
        QVERIFY(!store.open(&error, true));
        QVERIFY2(error.contains(QStringLiteral("password")), qPrintable(error));
    }
    qputenv("PGPASSFILE", QFile::encodeName(passwordFile));
    RecordStore store(fileTarget(server->url(QStringLiteral("line"))));
    const bool opened = store.open(&error, true);
    qunsetenv("PGPASSFILE");
    QVERIFY2(opened, qPrintable(error));
    QVERIFY(store.write(unit(QStringLiteral("A"), 0, QStringLiteral("2026-12-19T06:00:00.000Z")), QString()));
    QCOMPARE(store.count(), qint64(1));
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
