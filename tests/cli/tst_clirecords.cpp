/*
 * Runs the tqnctl program against an emulated module and checks the record that each write or
 * update leaves in its database. A test first runs a command that changes a module, or fails to,
 * then runs history, yield or db on the same database and compares their text, CSV or JSON output.
 * The tests share one runner and its folder, while init gives each of them a new emulator and
 * removes the database that most of them name with --db. The last test feeds in options that must
 * be refused with a usage error.
 */
#include "CliRunner.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// tqnctl's unit records: what write and update record, where by default, and how history,
// yield and db show them.
class TestCliRecords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void profileWriteIsRecordedAndFoundByItsRadioId();
    void recordsGoToTheDataFolderUnlessToldOtherwise();
    void failedUpdateCountsInTheYield();
    void imageThatIsNoRegularFileIsKnownByItsName();
    void singleUpdateRecordsWhatItsExchangeLearned_data();
    void singleUpdateRecordsWhatItsExchangeLearned();
    void refusedDatabaseOptions_data();
    void refusedDatabaseOptions();

private:
    QString profile() const;
    QString db() const { return runner.path(QStringLiteral("line.sqlite")); }

    // One runner serves the whole test object, so files and seeded keys stay in its folder from
    // one test to the next. A test that counts records has to start from a database of its own or
    // a removed one.
    CliRunner runner;
    std::unique_ptr<ModuleEmulator> emulator;
};

namespace {
// The emulator's own radio identifier, as the window shows it.
const QString unitRadioId = QStringLiteral("123456789ABC");
} // namespace

// QtTest calls this before each test and each data row. The new emulator brings back the made
// values, such as power level 20, which the expected "20 -> 17" rests on, and removing the
// database lets a test expect exactly the records it made itself.
void TestCliRecords::init()
{
    QVERIFY(runner.isValid());
    emulator = std::make_unique<ModuleEmulator>();
    QVERIFY2(emulator->start(), qPrintable(emulator->errorString()));
    // The numbers go in last part first: 3, 2, 1 and 0xAB are shown as "V1.2.3 000000AB", the same
    // text that the profile below carries.
    emulator->setFirmwareVersion(3, 2, 1, 0xAB);
    QFile::remove(db());
}

// Writes the profile anew and returns its path. Of its parameters only powerLevel differs from the
// emulator in a way that may be written: the zero radio identifier must not replace the unit's
// own, which the write test proves by finding the same identifier before and after.
QString TestCliRecords::profile() const
{
    return runner.writeFile(QStringLiteral("line.json"),
        R"({"version": "V1.2.3 000000AB", "configVersion": 0, "parameters": {"powerLevel": 17,)"
        R"( "uartBaudRate": 115200, "radioIdHigh": 0, "radioIdLow": 0}})");
}

void TestCliRecords::profileWriteIsRecordedAndFoundByItsRadioId()
{
    const QString path = profile();
    const CliRun write = runner.run({ QStringLiteral("write"), QStringLiteral("--from"), path, QStringLiteral("--port"),
        emulator->portName(), QStringLiteral("--db"), db(), QStringLiteral("--station-name"), QStringLiteral("bench-2"),
        QStringLiteral("--operator"), QStringLiteral("Kim"), QStringLiteral("--order"), QStringLiteral("WO-7") });
    QCOMPARE(write.exitCode, 0);
    // An identifier that no unit here has: a filter that matches nothing is no error, so the exit
    // code stays 0 and the output is empty.
    const CliRun other = runner.run({ QStringLiteral("history"), QStringLiteral("--db"), db(),
        QStringLiteral("--radio-id"), QStringLiteral("00AB12345678") });
    QCOMPARE(other.exitCode, 0);
    QCOMPARE(other.out, QByteArray());

    // The identifier is given in lower case while the record shows it in upper case, so the search
    // must not depend on case.
    const CliRun plain = runner.run({ QStringLiteral("history"), QStringLiteral("--db"), db(),
        QStringLiteral("--radio-id"), unitRadioId.toLower() });
    QCOMPARE(plain.exitCode, 0);
    const QList<QByteArray> line = plain.out.split('\n');
    // One record gives one line with a newline at its end, so the split yields two parts, the
    // second of them empty.
    QCOMPARE(line.size(), 2);
    // The line begins with the time of the write, which differs from run to run, so it is compared
    // from the closing Z of that time onwards.
    QVERIFY2(line.at(0).endsWith("Z  123456789ABC  bench-2  " + emulator->portName().toUtf8()
                 + "  passed  Written, committed to flash and read back."),
        line.at(0).constData());

    const CliRun csv = runner.run({ QStringLiteral("history"), QStringLiteral("--db"), db(), QStringLiteral("--csv") });
    QCOMPARE(csv.exitCode, 0);
    const QList<QByteArray> rows = csv.out.trimmed().split('\n');
    QCOMPARE(rows.size(), 2);
    // The report's columns in the report's order, the new ones after them.
    QCOMPARE(rows.at(0),
        QByteArray("slot,byPath,usbSerial,start,end,durationSeconds,variant,bootloaderVersion,firmwareVersion,"
                   "configVersion,imageFile,imageSize,imageCrc,code,message,firmwareVersionAfter,configVersionAfter,"
                   "profileFile,changedParameters,readBack,recordId,station,radioIdBefore,radioIdAfter,imageSha256,"
                   "profileSha256,msIdentify,msJump,msTransfer,msRestart,msConfigure,msCheck,operator,workOrder"));

    const CliRun json
        = runner.run({ QStringLiteral("history"), QStringLiteral("--db"), db(), QStringLiteral("--json") });
    // value(0) gives an empty object when nothing was printed, so the comparisons below then fail
    // with a message instead of reading past the end of the list.
    const QJsonObject record = json.jsonLines().value(0);
    QCOMPARE(record.value("type").toString(), QStringLiteral("record"));
    QCOMPARE(record.value("radioIdBefore").toString(), unitRadioId);
    QCOMPARE(record.value("radioIdAfter").toString(), unitRadioId);
    QCOMPARE(record.value("firmwareVersion").toString(), QStringLiteral("V1.2.3 000000AB"));
    QCOMPARE(record.value("profileFile").toString(), QStringLiteral("line.json"));
    // The hash must be that of the file's bytes as they lie on disk. It is computed here from the
    // same file, so a hash of a parsed or reformatted profile would not match.
    QFile bytes(path);
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    QCOMPARE(record.value("profileSha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(record.value("changedParameters").toArray().at(0).toString(), QStringLiteral("powerLevel: 20 -> 17"));
    QCOMPARE(record.value("readBack").toString(), QStringLiteral("matches"));
    QCOMPARE(record.value("operator").toString(), QStringLiteral("Kim"));
    QCOMPARE(record.value("workOrder").toString(), QStringLiteral("WO-7"));
    // The identifier is new for each record, so only its length can be compared.
    QCOMPARE(record.value("recordId").toString().size(), 36);
    QCOMPARE(json.result().value("message").toString(), QStringLiteral("1 records."));
}

void TestCliRecords::recordsGoToTheDataFolderUnlessToldOtherwise()
{
    const QString file = runner.path(QStringLiteral("data/tqn-configurator/units.sqlite"));
    // init removes only line.sqlite. Without this line a file left in the data folder would break
    // both the check that --no-db creates none and the count of one record.
    QFile::remove(file);
    // This write leaves no record but does change the module. The next one therefore starts from
    // 10, and its record must say "10 -> 12": the old value comes from the module and not from an
    // earlier record.
    const CliRun none = runner.run({ QStringLiteral("write"), QStringLiteral("--power"), QStringLiteral("10"),
        QStringLiteral("--port"), emulator->portName(), QStringLiteral("--no-db") });
    QCOMPARE(none.exitCode, 0);
    QVERIFY(!QFileInfo::exists(file));
    const CliRun write = runner.run({ QStringLiteral("write"), QStringLiteral("--power"), QStringLiteral("12"),
        QStringLiteral("--port"), emulator->portName() });
    QCOMPARE(write.exitCode, 0);
    QVERIFY(QFileInfo::exists(file));
    // Without --db, db and history must look in the same default file that write used, so their
    // output also proves that the three commands agree on the place.
    const CliRun status = runner.run({ QStringLiteral("db"), QStringLiteral("status") });
    QCOMPARE(status.exitCode, 0);
    QCOMPARE(QString::fromUtf8(status.out),
        QStringLiteral("Records go to the SQLite file %1.\nSchema version 2, 1 records.\n").arg(file));
    const CliRun history = runner.run({ QStringLiteral("history"), QStringLiteral("--json") });
    // A value given by option is recorded under its label, "Power Level (dBm)", whereas a write
    // from a profile records the profile's own key, "powerLevel".
    QCOMPARE(history.jsonLines().value(0).value("changedParameters").toArray().at(0).toString(),
        QStringLiteral("Power Level (dBm): 10 -> 12"));
}

void TestCliRecords::failedUpdateCountsInTheYield()
{
    const QByteArray key = "00112233445566778899aabbccddeeff";
    // The seeded key and the one the image is encrypted with must be the same, and the variant in
    // the file name must be the one the key is seeded for.
    runner.seedKey(QStringLiteral("TQN_Pro_NA"), key);
    const QString firmware = runner.writeFile(
        QStringLiteral("fw_TQN_Pro_NA.enc"), FirmwareTestImage::encrypt(FirmwareTestImage::pattern(256), key));
    const CliRun passed = runner.run({ QStringLiteral("write"), QStringLiteral("--from"), profile(),
        QStringLiteral("--port"), emulator->portName(), QStringLiteral("--db"), db() });
    QCOMPARE(passed.exitCode, 0);
    // The port does not exist, so the update fails before it reaches a module. It must still leave
    // a record, with "-" where the radio identifier was never learned.
    const CliRun failed
        = runner.run({ QStringLiteral("update"), firmware, QStringLiteral("--port"), QStringLiteral("/nonexistent/tty"),
            QStringLiteral("--db"), db(), QStringLiteral("--station-name"), QStringLiteral("bench-2") });
    QCOMPARE(failed.exitCode, 1);
    const CliRun failures
        = runner.run({ QStringLiteral("history"), QStringLiteral("--db"), db(), QStringLiteral("--failed") });
    // The database holds a passed and a failed record by now; one line shows that --failed drops
    // the passed one.
    QCOMPARE(failures.out.count('\n'), 1);
    QVERIFY2(
        failures.out.endsWith(
            "Z  -  bench-2  /nonexistent/tty  failed (code 1)  Error opening serial port.  Firmware update failed.\n"),
        failures.out.constData());
    const CliRun yield = runner.run(
        { QStringLiteral("yield"), QStringLiteral("--db"), db(), QStringLiteral("--by"), QStringLiteral("slot") });
    QCOMPARE(yield.exitCode, 0);
    const QList<QByteArray> lines = yield.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    // By slot name: /dev/pts/N before /nonexistent/tty.
    QVERIFY2(lines.at(0).startsWith(
                 emulator->portName().toUtf8() + ": 1 units, 1 passed, 0 failed, first-pass yield 100.0 %, "),
        lines.at(0).constData());
    // Rates and times vary with the machine, so only the labels around them are compared.
    QVERIFY(lines.at(0).contains(" units/h; median ms: identify "));
    QVERIFY2(lines.at(1).startsWith("/nonexistent/tty: 1 units, 0 passed, 1 failed, first-pass yield 0.0 %, "),
        lines.at(1).constData());
}

void TestCliRecords::imageThatIsNoRegularFileIsKnownByItsName()
{
    const QByteArray key = "00112233445566778899aabbccddeeff";
    runner.seedKey(QStringLiteral("TQN_Pro_NA"), key);
    const QString firmware = runner.writeFile(
        QStringLiteral("fw_TQN_Pro_NA.enc"), FirmwareTestImage::encrypt(FirmwareTestImage::pattern(256), key));
    // Its only purpose is to leave one record that names the image, which a failed update does
    // too.
    const CliRun failed = runner.run({ QStringLiteral("update"), firmware, QStringLiteral("--port"),
        QStringLiteral("/nonexistent/tty"), QStringLiteral("--db"), db() });
    QCOMPARE(failed.exitCode, 1);
    // The same name on a FIFO that nobody writes to, and a device that never ends.
    QVERIFY(QDir().mkpath(runner.path(QStringLiteral("fifo"))));
    const QString fifo = runner.path(QStringLiteral("fifo/fw_TQN_Pro_NA.enc"));
    // The FIFO needs a folder of its own, made first, because it must bear the same file name as
    // the recorded image while the real file keeps its place.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& image : { fifo, QStringLiteral("/dev/zero") }) {
        // Opening a FIFO for reading blocks until a writer comes, and reading /dev/zero never
        // reaches an end, so a history that read the image's content would hang here. The limit of
        // 10000 ms turns that into a failure. The FIFO then finds the one record by its name; no
        // record is named zero, so the device finds none.
        const CliRun history = runner.run(
            { QStringLiteral("history"), QStringLiteral("--db"), db(), QStringLiteral("--image"), image }, 10000);
        QVERIFY2(history.finished, qPrintable(image));
        QCOMPARE(history.exitCode, 0);
        QCOMPARE(history.out.count('\n'), image == fifo ? 1 : 0);
    }
}

void TestCliRecords::singleUpdateRecordsWhatItsExchangeLearned_data()
{
    QTest::addColumn<bool>("backup");
    QTest::newRow("plain") << false;
    QTest::newRow("with --backup") << true;
}

// The bytes of a single update stay as they are: what it asks anyway is recorded, and the
// configuration read of --backup gives the radio identifier and what the restarted module says.
void TestCliRecords::singleUpdateRecordsWhatItsExchangeLearned()
{
    QFETCH(bool, backup);
    const QByteArray key = "00112233445566778899aabbccddeeff";
    runner.seedKey(QStringLiteral("TQN_Pro_NA"), key);
    // The emulator needs the key of the image as well, or it could not make sense of what it
    // receives.
    emulator->setVariantKey(key);
    emulator->setBootloaderVersion(2, 1, 0);
    emulator->setRebootAfterUpdate(true);
    // Again last part first, so 4, 2, 1 and 0xAC become "V1.2.4 000000AC". The bootloader's 2, 1,
    // 0 above are given in reading order and shown as "V.2.1.0". The updated version differs from
    // the first one, so the record cannot pass by repeating the old text.
    emulator->setUpdatedFirmwareVersion(4, 2, 1, 0xAC);
    const QString firmware = runner.writeFile(
        QStringLiteral("fw_TQN_Pro_NA.enc"), FirmwareTestImage::encrypt(FirmwareTestImage::pattern(4096), key));
    QStringList arguments { QStringLiteral("update"), firmware, QStringLiteral("--port"), emulator->portName(),
        QStringLiteral("--db"), db() };
    if (backup)
        arguments << QStringLiteral("--backup") << runner.path(QStringLiteral("backups"));
    // The clock runs around the whole process, start and exit included, and so gives an upper
    // bound for the times that the record claims.
    QElapsedTimer clock;
    clock.start();
    const CliRun update = runner.run(arguments, 60000);
    const qint64 elapsedMs = clock.elapsed();
    QCOMPARE(update.exitCode, 0);
    const CliRun json
        = runner.run({ QStringLiteral("history"), QStringLiteral("--db"), db(), QStringLiteral("--json") });
    const QJsonObject record = json.jsonLines().value(0);
    // The default of -1 keeps a record without a code from passing as code 0.
    QCOMPARE(record.value("code").toInt(-1), 0);
    QCOMPARE(record.value("variant").toString(), QStringLiteral("TQN_Pro_NA"));
    QCOMPARE(record.value("bootloaderVersion").toString(), QStringLiteral("V.2.1.0"));
    QCOMPARE(record.value("firmwareVersion").toString(), QStringLiteral("V1.2.3 000000AB"));
    QCOMPARE(record.value("imageSize").toVariant().toLongLong(), QFileInfo(firmware).size());
    QVERIFY2(record.value("imageCrc").toString().startsWith(QLatin1String("0x")),
        qPrintable(record.value("imageCrc").toString()));
    // A field that is missing reads as an empty string too, so the plain row accepts either form
    // of "not known".
    QCOMPARE(record.value("radioIdBefore").toString(), backup ? unitRadioId : QString());
    QCOMPARE(record.value("radioIdAfter").toString(), backup ? unitRadioId : QString());
    QCOMPARE(record.value("firmwareVersionAfter").toString(), backup ? QStringLiteral("V1.2.4 000000AC") : QString());
    // Never asked: the configuration's version.
    QCOMPARE(record.value("configVersion").toString(), QString());
    const qint64 identify = record.value("msIdentify").toVariant().toLongLong();
    const qint64 jump = record.value("msJump").toVariant().toLongLong();
    const qint64 transfer = record.value("msTransfer").toVariant().toLongLong();
    const qint64 restart = record.value("msRestart").toVariant().toLongLong();
    QVERIFY2(identify > 0 && jump >= 3000 && transfer > 0,
        qPrintable(QStringLiteral("%1 %2 %3").arg(identify).arg(jump).arg(transfer)));
    // The restart is the firmware's start-up and the read of --backup; without it, unknown.
    QVERIFY2(backup ? restart >= 3000 : restart == 0, qPrintable(QString::number(restart)));
    // The phases may not overlap or be counted twice. With --backup the jump and the restart alone
    // make up at least 6000 ms, so the measured time has to be longer than that.
    QVERIFY(identify + jump + transfer + restart <= elapsedMs);
}

// Each row names a command line and the start of the error it must give. They fail while the
// options are read, so no row needs a module or a reachable database.
void TestCliRecords::refusedDatabaseOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("both") << QStringList { "write", "--power", "1", "--db", "x.sqlite", "--no-db" }
                          << "tqnctl: give either --db or --no-db, not both.";
    QTest::newRow("password") << QStringList { "history", "--db", "postgresql://line:pw@db.example/units" }
                              << "tqnctl: a password never goes on the command line: put it into ~/.pgpass "
                                 "(or the file PGPASSFILE names).";
    QTest::newRow("other scheme") << QStringList { "yield", "--db", "mysql://db.example/units" }
                                  << "tqnctl: the database mysql://db.example/units is neither a file nor a "
                                     "postgresql:// URL.";
    QTest::newRow("group") << QStringList { "yield", "--by", "week" }
                           << "tqnctl: --by takes slot, station, day or image.";
    QTest::newRow("time") << QStringList { "history", "--since", "yesterday" }
                          << "tqnctl: --since takes a date (2026-12-19) or a date and time "
                             "(2026-12-19T08:30:00Z).";
}

void TestCliRecords::refusedDatabaseOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CliRun run = runner.run(arguments);
    QCOMPARE(run.exitCode, 64);
    // Only the start is compared, so more text may follow the message on the error output.
    QVERIFY2(QString::fromUtf8(run.err).startsWith(message), run.err.constData());
}

// Makes a main without a GUI, so the tests need no display. The moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliRecords)
#include "tst_clirecords.moc"
