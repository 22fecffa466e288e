/*
 * Drives tqnctl as a child process against emulated modules and checks what reached each module,
 * what the report says and how the command ended. A test starts as many emulators as it needs,
 * passes their port names as arguments, and afterwards reads their transcripts, received images
 * and parameters, so the command's own words are not the only evidence. The runner and its folder
 * serve all the tests, while the emulators are dropped after each one. Firmware files, profiles
 * and reports lie in that shared folder, so their names matter across tests and data rows.
 */
#include "CliRunner.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "TestPlatform.h"
#include "TestWaits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

using Fault = ModuleEmulator::Fault;
using FaultKind = ModuleEmulator::FaultKind;
using Mode = ModuleEmulator::Mode;

// tqnctl on a production line: several emulated modules at once, the report, profiles.
class TestCliProduction : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup by name around each test function and each of its data rows;
    // they do not run as tests.
    void init();
    void cleanup();

    void fourModulesInParallelOneFails_data();
    void fourModulesInParallelOneFails();
    void reportAppendsWithOneHeaderAndPlainLinesNameThePort();
    void terminalShowsABarPerModule();
    void reportKeepsTheFirmwareVersionWhenTheConfigVersionFails_data();
    void reportKeepsTheFirmwareVersionWhenTheConfigVersionFails();
    void refusedBeforeAnyModuleIsTouched_data();
    void refusedBeforeAnyModuleIsTouched();
    void profileFromOneModuleConfiguresTwoOthers();
    void profileWithRadioIdWritesTheIdentifier();
    void profileRefusedAsAWhole_data();
    void profileRefusedAsAWhole();
    void profileForOtherFirmwareNeedsForce();
    void profileWithOddValuesNeedsAllowing();
    void eachModuleIsIdentifiedBeforeItsJump();
    void fileThatDecodesToNoImageTouchesNoModule_data();
    void fileThatDecodesToNoImageTouchesNoModule();
    void interruptKeepsTheFinishedRowsWhole();

private:
    void startEmulators(int count);
    QStringList portArguments() const;
    QString firmwareFile(const QString& name) const;
    QList<int> commandsSent(int module) const;

    CliRunner runner;
    // Held by pointer, so an emulator keeps its address while the vector grows and the references
    // that tests take stay valid.
    std::vector<std::unique_ptr<ModuleEmulator>> emulators;
};

namespace {
// The same text is stored as the variant's key, given to the emulators and used to encrypt the
// firmware files. All three must agree, or the modules could not make sense of the image.
const QByteArray naKey = "00112233445566778899aabbccddeeff";
constexpr int imageBytes = 256;
// In a bootloader frame the command is the second byte, which is where verifiedCrc looks for it.
// In a configuration frame it is the first, which is what commandsSent collects.
constexpr quint8 flashAddressCommand = 0x42;
constexpr quint8 verifyCommand = 0x48;

// Splits at each comma and knows no quoting, so it fits only reports whose fields contain no
// comma. A message with one would shift the columns after it. Empty lines are dropped, so the
// newline at the end adds no row.
QList<QStringList> csvRows(const QByteArray& text)
{
    QList<QStringList> rows;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty())
            rows.append(QString::fromUtf8(line).split(QLatin1Char(',')));
    }
    return rows;
}

// The report as field-name to value maps, one per row, from either format.
QList<QVariantMap> reportRows(const QString& path)
{
    QFile file(path);
    // An unreadable report gives no rows, and the callers' check of the row count then fails.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    QList<QVariantMap> rows;
    if (path.endsWith(QLatin1String(".csv"))) {
        const QList<QStringList> lines = csvRows(text);
        for (int k = 1; k < lines.size(); ++k) {
            QVariantMap row;
            for (int field = 0; field < lines.at(0).size(); ++field)
                row.insert(lines.at(0).at(field), lines.at(k).value(field));
            rows.append(row);
        }
        return rows;
    }
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty())
            rows.append(QJsonDocument::fromJson(line).object().toVariantMap());
    }
    return rows;
}

// Takes the checksum from what the module was really sent: four little-endian bytes from offset 3
// of the first verify frame. Bytes 78 56 34 12 there give "0x12345678". The result is empty if no
// verify frame arrived, as for a module that failed earlier.
QString verifiedCrc(const ModuleEmulator& emulator)
{
    for (const ModuleEmulator::Frame& frame : emulator.transcript()) {
        if (frame.mode == Mode::Bootloader && quint8(frame.bytes.at(1)) == verifyCommand)
            return QString::asprintf("0x%08X", qFromLittleEndian<quint32>(frame.bytes.constData() + 3));
    }
    return QString();
}
} // namespace

void TestCliProduction::init()
{
    QVERIFY(runner.isValid());
    runner.seedKey(QStringLiteral("TQN_Pro_NA"), naKey);
}

void TestCliProduction::cleanup()
{
    // This runs after a failed check as well, since a failing QCOMPARE only leaves the test
    // function. No port stays open into the next test or data row.
    emulators.clear();
}

// Adds modules that are all alike; a test then changes single ones through faults, modes or
// parameters before it starts the child.
void TestCliProduction::startEmulators(int count)
{
    for (int k = 0; k < count; ++k) {
        auto emulator = std::make_unique<ModuleEmulator>();
        QVERIFY2(emulator->start(), qPrintable(emulator->errorString()));
        emulator->setVariantKey(naKey);
        emulator->setBootloaderVersion(2, 1, 0);
        // The version parts go in last first: 3, 2, 1 and 0xAB are what the command shows as
        // "V1.2.3 000000AB". The bootloader's 2, 1, 0 go in the order shown.
        emulator->setFirmwareVersion(3, 2, 1, 0xAB);
        emulator->setConfigVersion(7);
        emulators.push_back(std::move(emulator));
    }
}

QStringList TestCliProduction::portArguments() const
{
    QStringList arguments;
    for (const auto& emulator : emulators)
        arguments << QStringLiteral("--port") << emulator->portName();
    return arguments;
}

// The content is the same under any name and is encrypted with naKey. The name still matters,
// because the command takes a variant such as TQN_Pro_EU from it.
QString TestCliProduction::firmwareFile(const QString& name) const
{
    return runner.writeFile(name, FirmwareTestImage::encrypt(FirmwareTestImage::pattern(imageBytes), naKey));
}

// Gives the first byte of each frame, which is the command in configuration mode. Bootloader
// frames carry theirs one byte later, so tests that go on to an update compare only the start of
// this list.
QList<int> TestCliProduction::commandsSent(int module) const
{
    QList<int> commands;
    for (const ModuleEmulator::Frame& frame : emulators.at(size_t(module))->transcript())
        commands.append(quint8(frame.bytes.at(0)));
    return commands;
}

void TestCliProduction::fourModulesInParallelOneFails_data()
{
    QTest::addColumn<QString>("report");
    QTest::newRow("csv") << "units.csv";
    QTest::newRow("json lines") << "units.jsonl";
}

// Makes the third of four modules fail and compares three views of the same run: the JSON on
// stdout, the images in the emulators and the report. One failure must neither stop the other
// modules nor leak into their rows.
void TestCliProduction::fourModulesInParallelOneFails()
{
    QFETCH(QString, report);
    startEmulators(4);
    constexpr int failing = 2;
    // The bad reply comes at the flash address command, before any image data is accepted. This is
    // why this module's received image and its checksum are expected to be empty below.
    emulators.at(failing)->addFault(
        { FaultKind::ReplyCode, flashAddressCommand, 1, 0x14, QByteArray(), Mode::Bootloader });
    const QString file = firmwareFile(QStringLiteral("fw_TQN_Pro_NA.enc"));
    const QString reportPath = runner.path(report);

    const CliRun run = runner.run(QStringList { QStringLiteral("update"), file } + portArguments()
            + QStringList { QStringLiteral("--report"), reportPath, QStringLiteral("--json") },
        60000);
    // 13 is the code of a run over several modules in which one failed. The module's own code, 5,
    // stands in the result's list and in its report row.
    QCOMPARE(run.exitCode, 13);
    const QList<QJsonObject> lines = run.jsonLines();
    QVERIFY(lines.size() > 8);
    // Four modules share one stream and their lines are mixed, so a line without its port could
    // not be assigned to a module.
    for (const QJsonObject& line : lines)
        QVERIFY2(line.contains("port"), QJsonDocument(line).toJson().constData());
    const QJsonObject result = run.result();
    QCOMPARE(result.value("type").toString(), QStringLiteral("result"));
    QCOMPARE(result.value("code").toInt(), 13);
    QCOMPARE(result.value("succeeded").toInt(), 3);
    const QJsonArray failed = result.value("failed").toArray();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).toObject().value("port").toString(), emulators.at(failing)->portName());
    QCOMPARE(failed.at(0).toObject().value("code").toInt(), 5);
    QCOMPARE(failed.at(0).toObject().value("message").toString(),
        QStringLiteral("Receive failure.  Firmware update failed."));

    // The modules must get the file's bytes as they are on disk, still encrypted, so the file is
    // the measure here and not the plain pattern.
    QFile sent(file);
    QVERIFY(sent.open(QIODevice::ReadOnly));
    const QByteArray fileBytes = sent.readAll();
    const QList<QVariantMap> rows = reportRows(reportPath);
    QCOMPARE(int(rows.size()), 4);
    // The report's own times show whether the modules overlapped. With starts at 0.0 s and 0.2 s
    // and 3.1 s each, the latest start, 0.2, lies before the earliest end, 3.1. Run one after the
    // other, the second would start at 3.1 or later and the comparison after the loop would fail.
    QDateTime latestStart;
    QDateTime earliestEnd;
    for (size_t k = 0; k < emulators.size(); ++k) {
        const ModuleEmulator& emulator = *emulators.at(k);
        const bool fails = int(k) == failing;
        QCOMPARE(emulator.receivedImage(), fails ? QByteArray() : fileBytes);
        QVariantMap row;
        // Modules that run side by side may finish in any order, so a row is found by its port and
        // not by its position.
        for (const QVariantMap& candidate : rows) {
            if (candidate.value("port").toString() == emulator.portName())
                row = candidate;
        }
        QVERIFY2(!row.isEmpty(), qPrintable(emulator.portName()));
        const QDateTime start = QDateTime::fromString(row.value("start").toString(), Qt::ISODateWithMs);
        QVERIFY(start.isValid());
        QVERIFY(row.value("start").toString().endsWith(QLatin1Char('Z')));
        const double seconds = row.value("durationSeconds").toDouble();
        QVERIFY2(seconds >= 3.0, "the bootloader's start-up pause is part of every module's time");
        if (!latestStart.isValid() || start > latestStart)
            latestStart = start;
        const QDateTime end = start.addMSecs(qint64(seconds * 1000));
        if (!earliestEnd.isValid() || end < earliestEnd)
            earliestEnd = end;
        QCOMPARE(row.value("variant").toString(), QStringLiteral("TQN_Pro_NA"));
        QCOMPARE(row.value("bootloaderVersion").toString(), QStringLiteral("V.2.1.0"));
        QCOMPARE(row.value("firmwareVersion").toString(), QStringLiteral("V1.2.3 000000AB"));
        QCOMPARE(row.value("configVersion").toString(), QStringLiteral("7"));
        QCOMPARE(row.value("imageSize").toInt(), imageBytes);
        QCOMPARE(row.value("imageCrc").toString(), fails ? QString() : verifiedCrc(emulator));
        QCOMPARE(row.value("code").toInt(), fails ? 5 : 0);
        QCOMPARE(row.value("message").toString(),
            fails ? QStringLiteral("Receive failure.  Firmware update failed.")
                  : QStringLiteral("Firmware update succeeded!"));
    }
    // In parallel: every module was still at work when the last one started.
    QVERIFY(latestStart < earliestEnd);
    QFile written(reportPath);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The report must not contain the key in any spelling; lowering both sides also catches it in
    // capitals.
    QVERIFY(!written.readAll().toLower().contains(naKey.toLower()));
}

// Starts from a report that already has a header and one row. The run must add exactly one row,
// write no second header and leave the older lines as they were.
void TestCliProduction::reportAppendsWithOneHeaderAndPlainLinesNameThePort()
{
    const QString header = QStringLiteral(
        "port,start,durationSeconds,variant,bootloaderVersion,firmwareVersion,configVersion,imageSize,imageCrc,code,"
        "message\n");
    const QString earlier = QStringLiteral("/dev/earlier,2024-01-01T00:00:00.000Z,5.000,,,,,256,,0,earlier row\n");
    const QString reportPath = runner.writeFile(QStringLiteral("units.csv"), (header + earlier).toUtf8());
    // No emulator is needed: a port that does not exist fails when it is opened, and the failed
    // attempt still gets its row.
    const QString port = QStringLiteral("/nonexistent/tty");
    const CliRun run = runner.run({ QStringLiteral("update"), firmwareFile(QStringLiteral("fw.enc")),
        QStringLiteral("--port"), port, QStringLiteral("--report"), reportPath });
    QCOMPARE(run.exitCode, 1); // one module: its own status code, as without --report
    QFile file(reportPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = csvRows(file.readAll());
    QCOMPARE(int(rows.size()), 3);
    // Joining the fields again restores the line as it was split, so this compares the complete
    // old text.
    QCOMPARE(rows.at(0).join(','), header.trimmed());
    QCOMPARE(rows.at(1).join(','), earlier.trimmed());
    QCOMPARE(rows.at(2).at(0), port);
    // Counted from 0 in the header above, column 9 is the code and column 10 the message.
    QCOMPARE(rows.at(2).at(9), QStringLiteral("1"));
    QCOMPARE(rows.at(2).at(10),
        QStringLiteral(
            "Error opening serial port.  Firmware update failed. The port /nonexistent/tty does not exist."));

    // The firmware's silence is no line of its own: what the look for its bootloader found follows.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    for (const QByteArray& line : lines.mid(0, lines.size() - 1))
        QVERIFY2(line.startsWith(port.toUtf8() + ": "), line.constData());
    QCOMPARE(lines.last(),
        QByteArray("/nonexistent/tty: code 1, Error opening serial port.  Firmware update failed. The port "
                   "/nonexistent/tty does not exist."));
    // The summary of what failed goes to stderr, while the lines about each port stay on stdout.
    QVERIFY(run.err.startsWith("0 of 1 modules updated. Failed:\n  /nonexistent/tty: code 1, Error opening"));
}

void TestCliProduction::terminalShowsABarPerModule()
{
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot tell a terminal from a file, so it never draws bars");
    startEmulators(2);
    for (const auto& emulator : emulators)
        emulator->setMode(Mode::Bootloader); // updated at once: the bars are the point
    const CliRun run = runner.runOnTerminal(
        QStringList { QStringLiteral("update"), firmwareFile(QStringLiteral("fw.enc")) } + portArguments(), 60000);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("\033[2A"), run.out.constData()); // back up over both lines
    for (const auto& emulator : emulators) {
        // The port name is escaped because it may hold characters that mean something in a regular
        // expression. Blanks may follow it as padding, and 24 marks in the brackets are a full
        // bar.
        const QRegularExpression done(QRegularExpression::escape(emulator->portName()) + " +\\[#{24}\\] 100%");
        QVERIFY2(QString::fromUtf8(run.out).contains(done), run.out.constData());
    }
    QVERIFY(run.out.contains("2 of 2 modules updated."));
    // A progress line printed in between would upset the count of lines that the cursor moves back
    // over.
    QVERIFY(!run.out.contains("Progress:"));
}

void TestCliProduction::reportKeepsTheFirmwareVersionWhenTheConfigVersionFails_data()
{
    // The kind travels as an int, which a test column takes without registering a type, and is
    // cast back in the test.
    QTest::addColumn<int>("fault");
    QTest::newRow("refused") << int(FaultKind::ReplyCode);
    QTest::newRow("no reply") << int(FaultKind::NoReply);
}

// What was read is recorded, even when the read after it fails; the update goes on.
void TestCliProduction::reportKeepsTheFirmwareVersionWhenTheConfigVersionFails()
{
    QFETCH(int, fault);
    startEmulators(1);
    constexpr quint8 configVersionCommand = 7;
    emulators.front()->addFault({ FaultKind(fault), configVersionCommand, 1, 0x15, QByteArray(), Mode::Configuration });
    // The fault's number keeps the two data rows apart. Reports are appended to and the folder
    // outlives a row, so with one shared name the second run would find two rows where one is
    // expected.
    const QString reportPath = runner.path(QStringLiteral("versions-%1.jsonl").arg(fault));
    const CliRun run = runner.run(QStringList { QStringLiteral("update"), firmwareFile(QStringLiteral("fw.enc")),
                                      QStringLiteral("--report"), reportPath }
        + portArguments());
    QCOMPARE(run.exitCode, 0);
    const QList<QVariantMap> rows = reportRows(reportPath);
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(rows.at(0).value("firmwareVersion").toString(), QStringLiteral("V1.2.3 000000AB"));
    QCOMPARE(rows.at(0).value("configVersion").toString(), QString());
    QCOMPARE(rows.at(0).value("code").toInt(), 0);
    // 8 asks for the firmware version, 7 for the configuration version, and 11 is the jump to the
    // bootloader. The jump directly after 7 shows that the failed question is neither repeated nor
    // allowed to stop the update.
    QCOMPARE(commandsSent(0).mid(0, 3), QList<int>({ 8, 7, 11 }));
}

// Three exit codes occur: 64 for a command line that contradicts itself, 3 for a firmware file or
// key that cannot be used, and 12 when no port is found.
void TestCliProduction::refusedBeforeAnyModuleIsTouched_data()
{
    QTest::addColumn<QStringList>("arguments"); // after "update"; PORTS stands for the emulators' --port options
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // part of what is said

    const QString file = QStringLiteral("FILE");
    QTest::newRow("--port and --match") << QStringList { file, "PORTS", "--match", "tty" } << 64 << "not both";
    // This row and the two after it name one port in different ways: in full, without /dev/ (for
    // example pts/3 for /dev/pts/3) and through a symbolic link. Comparing the text alone would
    // miss the last two, and two updates on one port would mix their frames.
    QTest::newRow("one port twice") << QStringList { file, "PORTS", "FIRSTPORT" } << 64 << "the same port";
    QTest::newRow("one port twice, once without /dev/")
        << QStringList { file, "PORTS", "FIRSTPORT_SHORT" } << 64 << "the same port";
    QTest::newRow("one port twice, once through a link")
        << QStringList { file, "PORTS", "FIRSTPORT_LINK" } << 64 << "the same port";
    QTest::newRow("report suffix") << QStringList { file, "PORTS", "--report", "r.txt" } << 64 << ".csv or .jsonl";
    QTest::newRow("no such file") << QStringList { "missing.enc", "PORTS" } << 3
                                  << "Error reading file.  Firmware update failed. The file does not exist.";
    // The file exists and is complete; only the key is missing, because init stores one for
    // TQN_Pro_NA alone.
    QTest::newRow("no key for the variant")
        << QStringList { "fw_TQN_Pro_EU.enc", "PORTS" } << 3
        << "No firmware key is stored for TQN_Pro_EU.  Set it with: tqnctl keys set TQN_Pro_EU --from-file FILE";
    QTest::newRow("nothing matches") << QStringList { file, "--match", "no-such-device-anywhere" } << 12
                                     << "No serial port found.";
}

void TestCliProduction::refusedBeforeAnyModuleIsTouched()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, message);
    startEmulators(2);
    // Written ahead of the loop, because the row that names this file is expanded to a path only
    // and does not create it.
    firmwareFile(QStringLiteral("fw_TQN_Pro_EU.enc"));
    QStringList expanded { QStringLiteral("update") };
    // Turns the row's placeholders into what is known only at run time. A word with a dot, such as
    // missing.enc or r.txt, becomes a path in the runner's folder whether or not such a file
    // exists. The remaining words, such as --match, pass unchanged.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("PORTS"))
            expanded += portArguments();
        else if (argument == QLatin1String("FIRSTPORT"))
            expanded << QStringLiteral("--port") << emulators.front()->portName();
        else if (argument == QLatin1String("FIRSTPORT_SHORT"))
            expanded << QStringLiteral("--port") << emulators.front()->portName().mid(int(qstrlen("/dev/")));
        else if (argument == QLatin1String("FIRSTPORT_LINK")) {
            const QString link = runner.path(QStringLiteral("ttyLink"));
            QVERIFY(QFile::link(emulators.front()->portName(), link));
            expanded << QStringLiteral("--port") << link;
        } else if (argument == QLatin1String("FILE"))
            expanded << firmwareFile(QStringLiteral("fw.enc"));
        else if (argument.contains(QLatin1Char('.')))
            expanded << runner.path(argument);
        else
            expanded << argument;
    }
    const CliRun run = runner.run(expanded);
    QCOMPARE(run.exitCode, code);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    // Both modules are asked, not only the first: the refusal has to come before either of them
    // has seen a frame.
    for (const auto& emulator : emulators)
        QVERIFY(!emulator->waitForFrames(1, 0));
}

// Follows a profile from the module it is read from to two others: saved, tried with --dry-run,
// written, and then written again to modules that are partly or wholly alike. Each stage relies on
// the state the one before left in the emulators, so their order cannot be changed.
void TestCliProduction::profileFromOneModuleConfiguresTwoOthers()
{
    startEmulators(3);
    ModuleEmulator& source = *emulators.at(0);
    // Parameter 1 is the power level, 2 the baud rate, 3 and 4 are the high and low words of the
    // radio identifier, as the saved profile shows below.
    source.setParam(1, 17);
    source.setParam(2, 57600);
    source.setParam(3, 0xAB);
    source.setParam(4, 0x12345678);
    emulators.at(1)->setParam(1, 3);
    emulators.at(1)->setParam(2, 9600);
    emulators.at(2)->setParam(1, 4);
    emulators.at(2)->setParam(2, 57600);
    // The source has index 0 and its pair is unused, so k fits both arrays. The targets'
    // identifiers differ from each other and from the source's, so an overwritten one would be
    // noticed.
    const quint32 radioIds[3][2] = { {}, { 1, 2 }, { 5, 6 } };
    for (int k = 1; k < 3; ++k) {
        emulators.at(size_t(k))->setParam(3, radioIds[k][0]);
        emulators.at(size_t(k))->setParam(4, radioIds[k][1]);
    }

    const QString profilePath = runner.path(QStringLiteral("line.json"));
    const CliRun save = runner.run(
        { QStringLiteral("read"), QStringLiteral("--port"), source.portName(), QStringLiteral("--save"), profilePath });
    QCOMPARE(save.exitCode, 0);
    QFile profileFile(profilePath);
    QVERIFY(profileFile.open(QIODevice::ReadOnly));
    const QJsonObject profile = QJsonDocument::fromJson(profileFile.readAll()).object();
    QCOMPARE(profile.value("version").toString(), QStringLiteral("V1.2.3 000000AB"));
    QCOMPARE(profile.value("configVersion").toInt(), 7);
    const QJsonObject parameters = profile.value("parameters").toObject();
    QCOMPARE(parameters.value("powerLevel").toInt(), 17);
    QCOMPARE(parameters.value("uartBaudRate").toInt(), 57600);
    QCOMPARE(parameters.value("radioIdHigh").toInt(), 0xAB);
    QCOMPARE(parameters.value("radioIdLow").toInt(), 0x12345678);

    // With the transcripts emptied, the next check counts only the frames of the run that follows.
    for (const auto& emulator : emulators)
        emulator->clearTranscript();
    const QString first = emulators.at(1)->portName();
    const QString second = emulators.at(2)->portName();
    const CliRun dryRun = runner.run({ QStringLiteral("write"), QStringLiteral("--from"), profilePath,
        QStringLiteral("--port"), first, QStringLiteral("--port"), second, QStringLiteral("--dry-run") });
    QCOMPARE(dryRun.exitCode, 0);
    QVERIFY2(dryRun.out.endsWith("2 of 2 modules would change; nothing was written.\n"), dryRun.out.constData());
    for (int k = 1; k < 3; ++k) {
        // 8 and 3 read the version and the parameters. A dry run must stop there, before 4, which
        // writes, and 5, which commits.
        QCOMPARE(commandsSent(k), QList<int>({ 8, 3 }));
        emulators.at(size_t(k))->clearTranscript();
    }

    const CliRun write = runner.run({ QStringLiteral("write"), QStringLiteral("--from"), profilePath,
        QStringLiteral("--port"), first, QStringLiteral("--port"), second });
    QCOMPARE(write.exitCode, 0);
    const QString out = QString::fromUtf8(write.out);
    QVERIFY2(out.contains(first + ": Power Level (dBm): 3 -> 17\n"), write.out.constData());
    QVERIFY(out.contains(first + ": UART Baud Rate: 9600 -> 57600\n"));
    QVERIFY(out.contains(second + ": Power Level (dBm): 4 -> 17\n"));
    // The second module already had 57600, so no baud rate line may appear for it. The identifiers
    // do differ from the profile, but without --with-radio-id they are neither written nor
    // mentioned.
    QVERIFY(!out.contains(second + ": UART Baud Rate"));
    QVERIFY(!out.contains("Radio ID"));
    QVERIFY(out.contains(first + ": Written, committed to flash and read back.\n"));
    QVERIFY(out.contains("2 of 2 modules configured.\n"));
    for (int k = 1; k < 3; ++k) {
        const ModuleEmulator& target = *emulators.at(size_t(k));
        QCOMPARE(target.flashParam(1), 17u);
        QCOMPARE(target.flashParam(2), 57600u);
        QCOMPARE(target.flashParam(3), radioIds[k][0]);
        QCOMPARE(target.flashParam(4), radioIds[k][1]);
        // Read, write and commit, read back.
        QCOMPARE(commandsSent(k), QList<int>({ 8, 3, 4, 5, 8, 3 }));
    }
    // Only what differs goes out: the first module's power level and baud rate, the second's power level.
    QCOMPARE(emulators.at(1)->transcript().at(2).bytes,
        QByteArray::fromHex("0418 01000000 02000000 01000000 11000000 02000000 00E10000"));
    // Transcript entry 2 is the write, after the two reads. 0x10 is the length, 16 bytes or four
    // little-endian words; the last two are parameter 1 and its value 0x11, which is 17. The first
    // module's frame has 0x18, 24 bytes, as a second pair follows: parameter 2 with 0xE100, which
    // is 57600. The word before the pairs is their number, 1 here and 2 there.
    QCOMPARE(
        emulators.at(2)->transcript().at(2).bytes, QByteArray::fromHex("0410 01000000 01000000 01000000 11000000"));
    // Its transcript was emptied after the profile was saved, so writing to the others must not
    // have touched the source again.
    QCOMPARE(source.transcript().size(), 0);

    // Once alike, nothing more is written.
    emulators.at(1)->clearTranscript();
    const CliRun again = runner.run(
        { QStringLiteral("write"), QStringLiteral("--from"), profilePath, QStringLiteral("--port"), first });
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out,
        (first + ": No change; nothing written.\n1 of 1 modules already as the profile; nothing was written.\n")
            .toUtf8());
    // The two reads remain even when nothing is written, since only they can show that the module
    // is already alike.
    QCOMPARE(commandsSent(1), QList<int>({ 8, 3 }));

    // Of several, those already alike are counted apart from those written.
    emulators.at(2)->setParam(1, 4);
    const QStringList both { QStringLiteral("write"), QStringLiteral("--from"), profilePath, QStringLiteral("--port"),
        first, QStringLiteral("--port"), second };
    const CliRun mixed = runner.run(both);
    QCOMPARE(mixed.exitCode, 0);
    QVERIFY2(mixed.out.endsWith("1 of 2 modules configured, 1 already as the profile.\n"), mixed.out.constData());
    // The run before brought the second module into line, so the same command now finds nothing to
    // write on either port.
    const CliRun alike = runner.run(both);
    QCOMPARE(alike.exitCode, 0);
    QVERIFY2(
        alike.out.endsWith("2 of 2 modules already as the profile; nothing was written.\n"), alike.out.constData());
}

// The identifier is per unit: only with --with-radio-id, and then its words really go out.
void TestCliProduction::profileWithRadioIdWritesTheIdentifier()
{
    startEmulators(1);
    ModuleEmulator& target = *emulators.front();
    target.setParam(3, 0x11);
    target.setParam(4, 0x22);
    // Power level and baud rate are copied from the module, so only the identifier can differ.
    // JSON has no hexadecimal numbers: 171 is 0xAB and 305419896 is 0x12345678, the values
    // expected in flash at the end.
    const QString path = runner.writeFile(QStringLiteral("unit.json"),
        R"({"version": "V1.2.3 000000AB", "configVersion": 7, "parameters": {"powerLevel": )"
            + QByteArray::number(target.param(1)) + R"(, "uartBaudRate": )" + QByteArray::number(target.param(2))
            + R"(, "radioIdHigh": 171, "radioIdLow": 305419896}})");
    const QStringList write { QStringLiteral("write"), QStringLiteral("--from"), path, QStringLiteral("--port"),
        target.portName() };
    // First without the option: the identifier differs, and yet the command must report no change
    // and leave 0x11 in place.
    const CliRun without = runner.run(write);
    QCOMPARE(without.exitCode, 0);
    QVERIFY2(without.out.contains("No change; nothing written."), without.out.constData());
    QCOMPARE(target.param(3), 0x11u);
    const CliRun with = runner.run(write + QStringList { QStringLiteral("--with-radio-id") });
    QCOMPARE(with.exitCode, 0);
    QCOMPARE(target.flashParam(3), 0xABu);
    QCOMPARE(target.flashParam(4), 0x12345678u);
}

void TestCliProduction::profileRefusedAsAWhole_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const QByteArray version = R"("version": "V1.2.3 000000AB", "configVersion": 7)";
    // Wraps parameters in a profile whose versions match the emulators', so that a refusal comes
    // from the parameters and not from the firmware version.
    const auto with = [&version](const QByteArray& parameters) {
        return "{" + version + R"(, "parameters": {)" + parameters + "}}";
    };
    // A complete set with ordinary values. Rows that build on it add a single defect, which must
    // then be the one reported.
    const QByteArray whole = R"("powerLevel": 20, "uartBaudRate": 115200, "radioIdHigh": 1, "radioIdLow": 2)";
    QTest::newRow("not JSON") << QByteArray("{ version") << QStringList() << 65 << "not JSON";
    QTest::newRow("partial") << with(R"("powerLevel": 20, "radioIdHigh": 1, "radioIdLow": 2)") << QStringList() << 65
                             << "field \"parameters.uartBaudRate\" is missing";
    QTest::newRow("text for a number") << with(
        R"("powerLevel": "20", "uartBaudRate": 1, "radioIdHigh": 1, "radioIdLow": 2)")
                                       << QStringList() << 65 << "field \"parameters.powerLevel\" must be";
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit word can hold. It must
    // be refused, not cut down to 0.
    QTest::newRow("beyond 32 bits") << with(
        R"("powerLevel": 4294967296, "uartBaudRate": 1, "radioIdHigh": 1, "radioIdLow": 2)")
                                    << QStringList() << 65 << "field \"parameters.powerLevel\" must be";
    // Names are matched with their case, and an unknown one is an error. Were it skipped, a typing
    // mistake would go unnoticed.
    QTest::newRow("misspelt parameter") << with(QByteArray(whole) + R"(, "powerlevel": 1)") << QStringList() << 65
                                        << "field \"parameters.powerlevel\" is not a parameter";
    QTest::newRow("no version") << QByteArray(R"({"configVersion": 7, "parameters": {)" + whole + "}}") << QStringList()
                                << 65 << "field \"version\" is missing";
    // A reader keeps only the last of two: the profile would mean whichever one it keeps.
    QTest::newRow("a parameter twice") << with(QByteArray(whole) + R"(, "powerLevel": 99)") << QStringList() << 65
                                       << "field \"parameters.powerLevel\" appears twice";
    QTest::newRow("a parameter twice, escaped once")
        << with(QByteArray(whole) + R"(, "power\u004cevel": 99)") << QStringList() << 65
        << "field \"parameters.powerLevel\" appears twice";
    // The scan reads past an escaped quote or backslash as the reader does, or it loses its place.
    QTest::newRow("a parameter twice, after an escaped quote")
        << with(QByteArray(whole) + R"(, "a\"": 0, "powerLevel": 99)") << QStringList() << 65
        << "field \"parameters.powerLevel\" appears twice";
    // The name is a, then an escaped backslash, so the quote after it does end the name. A scan
    // that took this quote as escaped would run on into the next name. The name is no parameter
    // either, but the duplicate is what gets reported.
    QTest::newRow("a parameter twice, after an escaped backslash")
        << with(QByteArray(whole) + R"(, "a\\": 0, "powerLevel": 99)") << QStringList() << 65
        << "field \"parameters.powerLevel\" appears twice";
    QTest::newRow("a parameter twice, escaped as \\u")
        << with(QByteArray(whole) + R"(, "\u0070owerLevel": 99)") << QStringList() << 65
        << "field \"parameters.powerLevel\" appears twice";
    QTest::newRow("odd power level")
        << with(R"("powerLevel": 5000, "uartBaudRate": 115200, "radioIdHigh": 1, )"
                R"("radioIdLow": 2)")
        << QStringList() << 65
        << "is refused: field \"parameters.powerLevel\": Power Level (dBm) 5000 is "
           "outside -40 to 36.  Nothing was written; --allow-odd-value writes it anyway.\n";
    // The added port does not exist. Code 65 with the message about the baud rate shows that the
    // profile is judged before a port is opened.
    QTest::newRow("odd baud rate, port missing")
        << with(R"("powerLevel": 20, "uartBaudRate": 12345, "radioIdHigh": 1, "radioIdLow": 2)")
        << QStringList { "--port", "/nonexistent/ttyUSB9" } << 65
        << "is refused: field \"parameters.uartBaudRate\": UART Baud Rate 12345 is not a standard rate (1200, 2400, "
           "4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600).  Nothing was written; "
           "--allow-odd-value writes it anyway.\n";
    // Both objects have the same content, and the profile is refused all the same: the repeated
    // name is enough.
    QTest::newRow("parameters twice") << QByteArray(
        "{" + version + R"(, "parameters": {)" + whole + R"(}, "parameters": {)" + whole + "}}")
                                      << QStringList() << 65 << "field \"parameters\" appears twice";
    // Here version stands once at the top and once inside parameters. Duplicates are looked for
    // within one object, so the complaint must be about an unknown parameter and not about a name
    // that appears twice.
    QTest::newRow("same name in two objects is no duplicate")
        << QByteArray("{" + version + R"(, "parameters": {)" + whole + R"(, "version": 1}})") << QStringList() << 65
        << "field \"parameters.version\" is not a parameter";
    // The profile itself is good. An identifier belongs to one unit, so asking for it on two ports
    // is an error of the command line, 64, and not of the data, 65.
    QTest::newRow("radio identifier to two ports")
        << with(whole) << QStringList { "--with-radio-id", "SECONDPORT" } << 64 << "exactly one --port";
}

void TestCliProduction::profileRefusedAsAWhole()
{
    QFETCH(QByteArray, profile);
    QFETCH(QStringList, extra);
    QFETCH(int, code);
    QFETCH(QString, message);
    startEmulators(2);
    const QString path = runner.writeFile(QStringLiteral("profile.json"), profile);
    QStringList arguments { QStringLiteral("write"), QStringLiteral("--from"), path, QStringLiteral("--port"),
        emulators.front()->portName() };
    // SECONDPORT becomes the other emulator's --port option, as its name is known only once it has
    // started; the other words are passed on as they are.
    for (const QString& argument : extra)
        arguments += argument == QLatin1String("SECONDPORT")
            ? QStringList { QStringLiteral("--port"), emulators.back()->portName() }
            : QStringList { argument };
    const CliRun run = runner.run(arguments);
    QCOMPARE(run.exitCode, code);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    for (const auto& emulator : emulators)
        QVERIFY(!emulator->waitForFrames(1, 0));
}

void TestCliProduction::profileForOtherFirmwareNeedsForce()
{
    startEmulators(1);
    emulators.front()->setParam(1, 3);
    // Taken before the run, so the check afterwards compares with what flash really held and does
    // not assume that it is 3.
    const quint32 flashedBefore = emulators.front()->flashParam(1);
    const QString path = runner.writeFile(QStringLiteral("profile.json"),
        R"({"version": "V1.3.0 00000001", "configVersion": 7,
            "parameters": {"powerLevel": 25, "uartBaudRate": 38400, "radioIdHigh": 1, "radioIdLow": 2}})");
    const QStringList arguments { QStringLiteral("write"), QStringLiteral("--from"), path, QStringLiteral("--port"),
        emulators.front()->portName() };
    const CliRun refused = runner.run(arguments);
    // This refusal needs the module's own version, so it comes after reading, unlike the ones for
    // a faulty profile, and it is reported on stdout under the module.
    QCOMPARE(refused.exitCode, 65);
    QVERIFY2(refused.out.contains("Refused: the profile was made on firmware V1.3.0 00000001, this module runs "
                                  "V1.2.3 000000AB; --force writes it anyway."),
        refused.out.constData());
    QCOMPARE(commandsSent(0), QList<int>({ 8, 3 })); // read, never written
    QCOMPARE(emulators.front()->flashParam(1), flashedBefore);

    const CliRun forced = runner.run(arguments + QStringList { QStringLiteral("--force") });
    QCOMPARE(forced.exitCode, 0);
    QCOMPARE(emulators.front()->flashParam(1), 25u);
    QCOMPARE(emulators.front()->flashParam(2), 38400u);
}

// One module runs its firmware, one waits in its bootloader, and on the third port something
// that is no TQN Pro answers nothing: only the first gets the jump, the third nothing more.
// What the profile would write is checked; --allow-odd-value lets it through.
void TestCliProduction::profileWithOddValuesNeedsAllowing()
{
    startEmulators(1);
    ModuleEmulator& target = *emulators.front();
    // Both values are odd: -41 is one below the lower limit of -40, and 1843200 is missing from
    // the list of standard rates. The refusal is expected to name the power level only.
    const QString path = runner.writeFile(QStringLiteral("odd.json"),
        R"({"version": "V1.2.3 000000AB", "configVersion": 7,
            "parameters": {"powerLevel": -41, "uartBaudRate": 1843200, "radioIdHigh": 1, "radioIdLow": 2}})");
    const QStringList arguments { QStringLiteral("write"), QStringLiteral("--from"), path, QStringLiteral("--port"),
        target.portName() };
    const CliRun refused = runner.run(arguments);
    QCOMPARE(refused.exitCode, 65);
    QCOMPARE(QString::fromUtf8(refused.err),
        QStringLiteral("The profile %1 is refused: field \"parameters.powerLevel\": Power Level (dBm) -41 is "
                       "outside -40 to 36.  Nothing was written; --allow-odd-value writes it anyway.\n")
            .arg(path));
    QVERIFY(!target.waitForFrames(1, 0));

    const CliRun allowed = runner.run(arguments + QStringList { QStringLiteral("--allow-odd-value") });
    QCOMPARE(allowed.exitCode, 0);
    // The power level is signed but is held in an unsigned word, so -41 is stored in two's
    // complement as 4294967255.
    QCOMPARE(target.flashParam(1), quint32(-41));
    QCOMPARE(target.flashParam(2), 1843200u);
}

// Sets up one module in each state and reads the order of the questions from the raw bytes. 0800
// asks the firmware for its version. An answer leads on to 0700 and the jump, while silence leads
// to FF0F00B1, which looks for the bootloader instead.
void TestCliProduction::eachModuleIsIdentifiedBeforeItsJump()
{
    startEmulators(3);
    emulators.at(1)->setMode(Mode::Bootloader);
    emulators.at(2)->setSilent(true);
    const QString reportPath = runner.path(QStringLiteral("identified.csv"));
    const CliRun run = runner.run(QStringList { QStringLiteral("update"), firmwareFile(QStringLiteral("fw.enc")),
                                      QStringLiteral("--report"), reportPath }
            + portArguments(),
        60000);
    QCOMPARE(run.exitCode, 13);
    const QList<QVariantMap> rows = reportRows(reportPath);
    QCOMPARE(rows.size(), 3);
    QMap<QString, QVariantMap> byPort;
    for (const QVariantMap& row : rows)
        byPort.insert(row.value("port").toString(), row);
    const QString silentPort = emulators.at(2)->portName();
    // The codes are compared as text on purpose: for a port without a row, toInt() would give 0,
    // which is also the code for success.
    QCOMPARE(byPort.value(emulators.at(0)->portName()).value("code").toString(), QString("0"));
    QCOMPARE(byPort.value(emulators.at(1)->portName()).value("code").toString(), QString("0"));
    QCOMPARE(byPort.value(silentPort).value("code").toString(), QString("2"));
    QCOMPARE(byPort.value(silentPort).value("message").toString(),
        "No TQN Pro answered on " + silentPort
            + ": neither its firmware nor its bootloader. Could not communicate with TQN Pro.  Verify that you are in "
              "bootloader mode and try again.");
    // Command 11 with a length byte of 0, in the same form as 0800 and 0700.
    const QByteArray jump = QByteArray::fromHex("0B00");
    QVERIFY(
        emulators.at(0)->receivedBytes().startsWith(QByteArray::fromHex("0800") + QByteArray::fromHex("0700") + jump));
    QVERIFY(!emulators.at(1)->receivedBytes().contains(jump));
    QVERIFY(emulators.at(1)->receivedBytes().startsWith(QByteArray::fromHex("0800"
                                                                            "FF0F00B1"
                                                                            "FF0F00B1")));
    // The complete traffic is compared here, not only its beginning: one question to the firmware,
    // one to the bootloader, and nothing after that.
    QCOMPARE(emulators.at(2)->receivedBytes(),
        QByteArray::fromHex("0800"
                            "FF0F00B1"));
    // Its firmware's silence is no failure to report: the first word about it is where it was found.
    const QByteArray inBootloader = emulators.at(1)->portName().toUtf8() + ": ";
    // The prefix includes the colon and the blank, so the lines of /dev/pts/10 are not taken for
    // those of /dev/pts/1.
    QByteArrayList linesOfIt;
    for (const QByteArray& line : run.out.split('\n')) {
        if (line.startsWith(inBootloader))
            linesOfIt.append(line.mid(inBootloader.size()));
    }
    QVERIFY2(!linesOfIt.isEmpty(), run.out.constData());
    QCOMPARE(linesOfIt.first(), QByteArray("The TQN Pro is already in its bootloader; updating it."));
    QVERIFY(run.out.contains(emulators.at(0)->portName().toUtf8() + ": TQN Pro firmware V1.2.3 000000AB"));
}

void TestCliProduction::fileThatDecodesToNoImageTouchesNoModule_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("refused") << false;
    QTest::newRow("forced") << true;
}

// The file has a name with a variant whose key is stored, and a size like that of a real image.
// Only its decoded content can give it away, and --force-image sends the same bytes with success.
void TestCliProduction::fileThatDecodesToNoImageTouchesNoModule()
{
    QFETCH(bool, force);
    startEmulators(2);
    const QString file = runner.writeFile(QStringLiteral("TQN_Pro_NA_x.enc"), QByteArray(imageBytes, '\x5A'));
    QStringList arguments = QStringList { QStringLiteral("update"), file } + portArguments();
    if (force)
        arguments << QStringLiteral("--force-image");
    const CliRun run = runner.run(arguments, 60000);
    QCOMPARE(run.exitCode, force ? 0 : 3);
    if (force)
        return;
    QCOMPARE(QString::fromUtf8(run.err),
        QString("TQN_Pro_NA_x.enc does not decode to a firmware image for TQN_Pro_NA.  The stored key is wrong, the "
                "file is the wrong file, or it is damaged.  Nothing was sent; --force-image sends it anyway.\n"));
    // Waiting with the event loop running gives bytes that are still under way time to arrive;
    // checking at once could miss them.
    QTest::qWait(200);
    for (const auto& emulator : emulators)
        QCOMPARE(emulator->receivedBytes(), QByteArray());
}

// Ctrl+C during a many-module update: the rows of the modules that finished stay whole, the
// last line says what is left, and the process ends by the signal as a shell expects.
void TestCliProduction::interruptKeepsTheFinishedRowsWhole()
{
    startEmulators(2);
    for (const auto& emulator : emulators)
        emulator->setMode(Mode::Bootloader); // updated at once: the rows are the point
    // The second module's verdict comes late, within the update's wait for it.
    emulators.at(1)->addFault({ FaultKind::Delay, verifyCommand, 1, 1800, QByteArray(), Mode::Bootloader });
    const QString report = runner.path(QStringLiteral("interrupted.csv"));
    // The child is started through QProcess directly, because the test has to act while the update
    // is still running.
    QProcess update;
    runner.prepareProcess(update,
        QStringList { QStringLiteral("update"), firmwareFile(QStringLiteral("fw_TQN_Pro_NA.enc")),
            QStringLiteral("--report"), report }
            + portArguments());
    update.start();
    // Opens the report anew at each call, since the child is still writing to it. A file that does
    // not exist yet counts as 0 lines, so polling can begin right after the start.
    const auto reportLines = [&report] {
        QFile file(report);
        return file.open(QIODevice::ReadOnly) ? csvRows(file.readAll()).size() : 0;
    };
    // The signal has to fall between the two rows: after the first module's is written and before
    // the second's, which the delayed reply holds back. Sent earlier, there would be no finished
    // row to check.
    QTRY_COMPARE_WITH_TIMEOUT(reportLines(), 2, jobTimeoutMs); // the header and the first module
    // Kept in a variable because processId() returns 0 once the process has ended, and the lock
    // files are removed after that.
    const qint64 pid = update.processId();
    ::kill(pid_t(pid), SIGINT);
    QVERIFY(update.waitForFinished(jobTimeoutMs));
    CliRunner::removeLockFilesOf(pid);
    // QProcess reports death by a signal as CrashExit. A handler that merely returned an exit code
    // would give NormalExit, and a calling shell could not tell that the run was interrupted.
    QCOMPARE(update.exitStatus(), QProcess::CrashExit);
    QVERIFY2(update.readAllStandardError().endsWith(
                 "tqnctl: interrupted; the modules still updating are left as they are.\n"),
        "no word of the interruption");
    QFile written(report);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray rows = written.readAll();
    // Counting the rows would accept one that was cut off in the middle; the newline at the end
    // shows that the last one was written in full.
    QVERIFY(rows.endsWith('\n'));
    QCOMPARE(csvRows(rows).size(), 2); // the header and the finished module
}

// Creates a QCoreApplication, so no display is needed. The class with Q_OBJECT is defined in this
// source file, which is why the generated moc code is included after it.
QTEST_GUILESS_MAIN(TestCliProduction)
#include "tst_cliproduction.moc"
