/*
 * Runs tqnctl as a child process against an emulated module and checks exit codes, printed text,
 * JSON lines and the commands that reached the module. init() gives each test row a new emulator,
 * while one CliRunner and its temporary home serve them all, so files and the C locale setting
 * carry over. A test sets parameters or faults first, runs tqnctl, then compares the emulator's
 * transcript and flash with what it expects. Faults count occurrences of a command, so they depend
 * on the order of sending: 8 and 3 to read, 4 and 5 to change and commit.
 */
#include "CliRunner.h"
#include "ConfigText.h"
#include "ModuleEmulator.h"

#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using Fault = ModuleEmulator::Fault;
using FaultKind = ModuleEmulator::FaultKind;

// read, write, preset, ports and the usage rules of tqnctl, against the emulated module.
class TestCliConfiguration : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls it before each row but after the row tables are built, so a table cannot use
    // the emulator's port name and writes PORT or emulator in its place.
    void init();
    void cleanup();

    void readShowsValuesAsTheWindowDoes();
    void readReportsJsonLines();
    void readFailuresHaveTheirOwnExitCodes_data();
    void readFailuresHaveTheirOwnExitCodes();
    void writeSendsOnlyTheChanges();
    void writeRefusesBadValuesBeforeTouchingTheModule_data();
    void writeRefusesBadValuesBeforeTouchingTheModule();
    void writeRefusesOddValuesBeforeAnyPort_data();
    void writeRefusesOddValuesBeforeAnyPort();
    void writeStopsAtTheFirstFailure_data();
    void writeStopsAtTheFirstFailure();
    void writeChecksTheValueReadBack_data();
    void writeChecksTheValueReadBack();
    void readReplyMustNameTheIndicesAsked_data();
    void readReplyMustNameTheIndicesAsked();
    void radioIdGoesOnlyToTheModuleItWasReadFrom_data();
    void radioIdGoesOnlyToTheModuleItWasReadFrom();
    void portWithoutPermissionNamesTheDoctor();
    void presetLoadsReadsAndCommits();
    void portsMarksAtMostOnePreselection();
    void usageErrorsExit64_data();
    void usageErrorsExit64();
    void everyCommandHasHelp_data();
    void everyCommandHasHelp();
    void helpListsTheCommandsInColumns();
    void unwritableStdoutExits74_data();
    void unwritableStdoutExits74();
    void outputFailuresAreToldApart_data();
    void outputFailuresAreToldApart();
    void helpTellsTheCodesTheCommandsReturn_data();
    void helpTellsTheCodesTheCommandsReturn();

private:
    // The first byte of each frame the module received, in order; the tests compare the list to
    // prove that nothing more was sent.
    QList<int> commandsSent() const;

    CliRunner runner;
    std::unique_ptr<ModuleEmulator> emulator;
};

namespace {
const QString version = QStringLiteral("V1.2.3 000000AB");
// The high word as four hexadecimal digits and the low word as eight; profiles hold the same two
// words in decimal, 171 and 305419896.
const QString radioId = QStringLiteral("00AB12345678");
constexpr quint32 radioIdHigh = 0xAB;
constexpr quint32 radioIdLow = 0x12345678;

// The kind comes as an int because the tests keep it in an int column, where -1 can stand for no
// fault. The value is the reply code of a ReplyCode fault; the payload is left empty.
Fault configurationFault(int kind, int command, int occurrence, int value)
{
    return { FaultKind(kind), quint8(command), occurrence, value, QByteArray(), ModuleEmulator::Mode::Configuration };
}

// The reply to a read of parameters 1 to 4 with these values.
QByteArray paramsReply(quint32 power, quint32 baud, quint32 high, quint32 low)
{
    QByteArray payload;
    const quint32 words[] = { 1, power, 2, baud, 3, high, 4, low };
    for (const quint32 word : words) {
        // Each word goes out lowest byte first: 115200, which is 0x1C200, becomes 00 C2 01 00.
        // Four pairs of index and value make 32 bytes.
        for (int shift = 0; shift < 32; shift += 8)
            payload.append(char(quint8(word >> shift)));
    }
    return payload;
}
} // namespace

// A new emulator starts with an empty transcript and no faults, so occurrence numbers begin at 1
// in each row. Parameters 1 and 2 keep their defaults, 20 and 115200, on which several tests rely.
void TestCliConfiguration::init()
{
    QVERIFY(runner.isValid());
    emulator = std::make_unique<ModuleEmulator>();
    QVERIFY2(emulator->start(), qPrintable(emulator->errorString()));
    // The version parts go in lowest first: 3, 2, 1 is printed as V1.2.3.
    emulator->setFirmwareVersion(3, 2, 1, 0xAB);
    emulator->setParam(3, radioIdHigh);
    emulator->setParam(4, radioIdLow);
}

// Also runs after a failed check, so the emulator never outlives its row.
void TestCliConfiguration::cleanup()
{
    emulator.reset();
}

QList<int> TestCliConfiguration::commandsSent() const
{
    QList<int> commands;
    // The cast keeps a code of 128 or more positive where char is signed.
    for (const ModuleEmulator::Frame& frame : emulator->transcript())
        commands.append(quint8(frame.bytes.at(0)));
    return commands;
}

// The parameter is set as an unsigned word but shown signed, so 0xFFFFFFFF must print as -1. The
// whole stdout is compared, and the two commands prove that a read sets and commits nothing.
void TestCliConfiguration::readShowsValuesAsTheWindowDoes()
{
    emulator->setParam(1, 0xFFFFFFFF);
    const CliRun run = runner.run({ QStringLiteral("read"), QStringLiteral("--port"), emulator->portName() });
    QCOMPARE(run.exitCode, 0);
    const QString expected
        = QStringLiteral("Version: %1\nPower Level (dBm): -1\nUART Baud Rate: 115200\nRadio ID: %2\n")
              .arg(version, radioId);
    QCOMPARE(QString::fromUtf8(run.out), expected);
    QCOMPARE(commandsSent(), QList<int>({ 8, 3 }));
}

void TestCliConfiguration::readReportsJsonLines()
{
    const CliRun run = runner.run(
        { QStringLiteral("read"), QStringLiteral("--json"), QStringLiteral("--port"), emulator->portName() });
    QCOMPARE(run.exitCode, 0);
    // A size of 1 also proves that no plain text was mixed in, as jsonLines() returns nothing in
    // that case.
    QCOMPARE(run.jsonLines().size(), 1);
    const QJsonObject result = run.result();
    QCOMPARE(result.value("type").toString(), QStringLiteral("result"));
    QCOMPARE(result.value("command").toString(), QStringLiteral("read"));
    QCOMPARE(result.value("code").toInt(), 0);
    QCOMPARE(result.value("ok").toBool(), true);
    QCOMPARE(result.value("version").toString(), version);
    QCOMPARE(result.value("powerLevel").toInt(), 20);
    QCOMPARE(result.value("uartBaudRate").toInt(), 115200);
    QCOMPARE(result.value("radioId").toString(), radioId);
    QVERIFY(run.err.isEmpty());
}

// Exit code 10 stands for an exchange that did not take place, 11 for a module that answered
// wrongly and 12 for no port at all. The row with fault command 3 fails after the version was
// already read, yet nothing of it may be printed.
void TestCliConfiguration::readFailuresHaveTheirOwnExitCodes_data()
{
    QTest::addColumn<QString>("port"); // "emulator" for the emulated module
    QTest::addColumn<int>("faultKind"); // -1 for none
    QTest::addColumn<int>("faultCommand");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString exchangeFailed = ConfigText::failureMessage(1);
    QTest::newRow("no such port") << "/nonexistent/tty" << -1 << 0 << 10
                                  << exchangeFailed + "\nThe port /nonexistent/tty does not exist.";
    QTest::newRow("no reply") << "emulator" << int(FaultKind::NoReply) << 3 << 10 << exchangeFailed;
    QTest::newRow("wrong reply code") << "emulator" << int(FaultKind::ReplyCode) << 8 << 11
                                      << ConfigText::failureMessage(0);
    QTest::newRow("empty port name") << "" << -1 << 0 << 12 << QStringLiteral("No serial port found.");
}

// The same failure is run twice, as text and as JSON, and both must give the same code and
// message.
void TestCliConfiguration::readFailuresHaveTheirOwnExitCodes()
{
    QFETCH(QString, port);
    QFETCH(int, faultKind);
    QFETCH(int, faultCommand);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (faultKind >= 0)
        emulator->addFault(configurationFault(faultKind, faultCommand, 1, ModuleEmulator::ackCode));
    const QString portName = port == QLatin1String("emulator") ? emulator->portName() : port;

    const CliRun text = runner.run({ QStringLiteral("read"), QStringLiteral("--port"), portName });
    QCOMPARE(text.exitCode, exitCode);
    QVERIFY(text.out.isEmpty());
    QCOMPARE(QString::fromUtf8(text.err), message + QLatin1Char('\n'));

    // The first run already met the fault, so it is set anew for the JSON run to fail at the same
    // command.
    emulator->clearFaults();
    if (faultKind >= 0)
        emulator->addFault(configurationFault(faultKind, faultCommand, 1, ModuleEmulator::ackCode));
    const CliRun json
        = runner.run({ QStringLiteral("read"), QStringLiteral("--port"), portName, QStringLiteral("--json") });
    QCOMPARE(json.exitCode, exitCode);
    QCOMPARE(json.result().value("code").toInt(), exitCode);
    QCOMPARE(json.result().value("ok").toBool(), false);
    QCOMPARE(json.result().value("message").toString(), message);
}

// Only what is changed goes out; the radio identifier stays the module's own.
void TestCliConfiguration::writeSendsOnlyTheChanges()
{
    // The -1 after --power must be taken as its value although it begins with a dash.
    const CliRun run = runner.run(
        { QStringLiteral("write"), QStringLiteral("--port"), emulator->portName(), QStringLiteral("--power"),
            QStringLiteral("-1"), QStringLiteral("--baud"), QStringLiteral("57600"), QStringLiteral("--json") });
    QCOMPARE(run.exitCode, 0);
    // Version and parameters are read first, then the change is set with 4 and committed with 5,
    // then both are read back.
    QCOMPARE(commandsSent(), QList<int>({ 8, 3, 4, 5, 8, 3 }));
    // Command 04 with 0x18, or 24, payload bytes: first index 1, a count of 2, then the pairs (1,
    // -1) and (2, 57600), where 57600 is 0xE100 sent lowest byte first.
    const QByteArray setParams = QByteArray::fromHex("0418"
                                                     "0100000002000000"
                                                     "01000000ffffffff"
                                                     "0200000000e10000");
    QCOMPARE(emulator->transcript().at(2).bytes.toHex(), setParams.toHex());
    QCOMPARE(emulator->flashParam(1), 0xFFFFFFFFu);
    QCOMPARE(emulator->flashParam(2), 57600u);
    QCOMPARE(emulator->flashParam(3), radioIdHigh);
    QCOMPARE(emulator->flashParam(4), radioIdLow);

    const QList<QJsonObject> lines = run.jsonLines();
    // The acknowledgement comes as a status line of its own, ahead of the result with the values
    // read back.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).value("type").toString(), QStringLiteral("status"));
    QCOMPARE(lines.at(0).value("text").toString(), ConfigText::writeAcknowledgedMessage());
    const QJsonObject result = lines.at(1);
    QCOMPARE(result.value("code").toInt(), 0);
    QCOMPARE(result.value("writeAcknowledged").toBool(), true);
    QCOMPARE(result.value("powerLevel").toInt(), -1);
    QCOMPARE(result.value("uartBaudRate").toInt(), 57600);
    QCOMPARE(result.value("radioId").toString(), radioId);
}

// The limits are one step outside 32 bits on either side: 4294967296 is 2 to the power of 32, and
// -2147483649 is one below the lowest signed value. Fractions, hexadecimal and empty text must not
// be read as some other number.
void TestCliConfiguration::writeRefusesBadValuesBeforeTouchingTheModule_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::newRow("letters") << "--power"
                             << "abc";
    QTest::newRow("hexadecimal") << "--power"
                                 << "0x10";
    QTest::newRow("empty") << "--baud"
                           << "";
    QTest::newRow("fraction") << "--baud"
                              << "9600.5";
    QTest::newRow("above 32 bits") << "--baud"
                                   << "4294967296";
    QTest::newRow("below 32 bits") << "--power"
                                   << "-2147483649";
}

void TestCliConfiguration::writeRefusesBadValuesBeforeTouchingTheModule()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    const CliRun run
        = runner.run({ QStringLiteral("write"), QStringLiteral("--port"), emulator->portName(), option, value });
    QCOMPARE(run.exitCode, 64);
    QVERIFY2(run.err.contains(option.toUtf8()), run.err.constData());
    QVERIFY2(run.err.contains("not a decimal 32-bit number"), run.err.constData());
    // Waits 200 ms for a frame that must not come; a refused value leaves the module untouched.
    QVERIFY(!emulator->waitForFrames(1, 200));
}

// Exit code 65 marks a well-formed number outside the usual values, unlike the 64 for text that is
// no number. The row with a port that does not exist proves the order: were the port opened first,
// the code would be 10. The last two rows take limits themselves, -40 and 921600, which are
// allowed without the option.
void TestCliConfiguration::writeRefusesOddValuesBeforeAnyPort_data()
{
    QTest::addColumn<QStringList>("options"); // PORT: the emulated module's
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    const QString rates = QStringLiteral(" is not a standard rate (1200, 2400, 4800, 9600, 19200, 38400, 57600, "
                                         "115200, 230400, 460800, 921600).  Nothing was written; --allow-odd-value "
                                         "writes it anyway.\n");
    const QString outside = QStringLiteral(" is outside -40 to 36.  Nothing was written; --allow-odd-value writes it "
                                           "anyway.\n");
    QTest::newRow("5000 dBm") << QStringList { "--port", "PORT", "--power", "5000" } << 65
                              << "--power: Power Level (dBm) 5000" + outside;
    QTest::newRow("-41 dBm, a good baud rate") << QStringList { "--port", "PORT", "--baud", "9600", "--power", "-41" }
                                               << 65 << "--power: Power Level (dBm) -41" + outside;
    QTest::newRow("12345 baud") << QStringList { "--port", "PORT", "--baud", "12345" } << 65
                                << "--baud: UART Baud Rate 12345" + rates;
    QTest::newRow("12345 baud, no such port") << QStringList { "--port", "/nonexistent/ttyUSB9", "--baud", "12345" }
                                              << 65 << "--baud: UART Baud Rate 12345" + rates;
    QTest::newRow("5000 dBm allowed") << QStringList { "--port", "PORT", "--power", "5000", "--allow-odd-value" } << 0
                                      << QString();
    QTest::newRow("12345 baud allowed") << QStringList { "--allow-odd-value", "--port", "PORT", "--baud", "12345" } << 0
                                        << QString();
    QTest::newRow("the ends of the range") << QStringList { "--port", "PORT", "--power", "-40" } << 0 << QString();
    QTest::newRow("921600 baud") << QStringList { "--port", "PORT", "--baud", "921600" } << 0 << QString();
}

// stderr is compared whole, so an allowed value must also pass without a warning.
void TestCliConfiguration::writeRefusesOddValuesBeforeAnyPort()
{
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QString, err);
    // Case matters here, so --port stays as it is and only PORT is replaced.
    options.replaceInStrings(QStringLiteral("PORT"), emulator->portName());
    const CliRun run = runner.run(QStringList { QStringLiteral("write") } + options);
    QCOMPARE(run.exitCode, code);
    QCOMPARE(QString::fromUtf8(run.err), err);
    if (code != 0) {
        QVERIFY(!emulator->waitForFrames(1, 200));
        return;
    }
    // The number after the option is what the flash must hold; the conversion to unsigned turns
    // -40 into 0xFFFFFFD8, the word the module stores. Parameter 1 is the power level and 2 the
    // baud rate.
    const int value = options.at(options.indexOf(QRegularExpression("--power|--baud")) + 1).toInt();
    QCOMPARE(emulator->flashParam(options.contains("--power") ? 1 : 2), quint32(value));
}

// Each row breaks one step, and the command list must end with that step. The commit row ends with
// 7 in flash although the write was not acknowledged, because only the reply was altered. In the
// last row the fault waits for the second command 3, which is the read-back, so the write counts
// as acknowledged and the exit code is still 11.
void TestCliConfiguration::writeStopsAtTheFirstFailure_data()
{
    QTest::addColumn<int>("faultKind");
    QTest::addColumn<int>("faultCommand");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<quint32>("flashPower"); // a refused reply still lets the module carry the command out

    const quint32 unchanged = ModuleEmulator::defaultValues[1];
    QTest::newRow("first read unanswered")
        << int(FaultKind::NoReply) << 8 << 1 << 10 << QList<int>({ 8 }) << false << unchanged;
    QTest::newRow("first read refused") << int(FaultKind::ReplyCode) << 3 << 1 << 11 << QList<int>({ 8, 3 }) << false
                                        << unchanged;
    QTest::newRow("commit refused") << int(FaultKind::ReplyCode) << 5 << 1 << 11 << QList<int>({ 8, 3, 4, 5 }) << false
                                    << 7u;
    QTest::newRow("read-back refused") << int(FaultKind::ReplyCode) << 3 << 2 << 11 << QList<int>({ 8, 3, 4, 5, 8, 3 })
                                       << true << 7u;
}

void TestCliConfiguration::writeStopsAtTheFirstFailure()
{
    QFETCH(int, faultKind);
    QFETCH(int, faultCommand);
    QFETCH(int, occurrence);
    QFETCH(int, exitCode);
    QFETCH(QList<int>, commands);
    QFETCH(bool, acknowledged);
    QFETCH(quint32, flashPower);
    // The reply code matters only for the ReplyCode rows; a NoReply fault sends none.
    emulator->addFault(configurationFault(faultKind, faultCommand, occurrence, ModuleEmulator::configRejectCode));
    const CliRun run = runner.run({ QStringLiteral("write"), QStringLiteral("--port"), emulator->portName(),
        QStringLiteral("--power"), QStringLiteral("7"), QStringLiteral("--json") });
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.result().value("writeAcknowledged").toBool(), acknowledged);
    QCOMPARE(commandsSent(), commands);
    QCOMPARE(emulator->flashParam(1), flashPower);
}

// The module stores 26 when 27 is asked, or keeps another low word than the one sent: that is no
// success, for the first parameter read back as for the last.
void TestCliConfiguration::writeChecksTheValueReadBack_data()
{
    QTest::addColumn<bool>("fromProfile");
    QTest::addColumn<int>("readBack"); // the occurrence of the read whose reply is altered
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<QString>("message");
    QTest::newRow("power level, the first")
        << false << 2 << paramsReply(26, 115200, radioIdHigh, radioIdLow) << QList<int>({ 8, 3, 4, 5, 8, 3 })
        << "Read back Power Level (dBm) as 26 instead of 27.";
    // This row alters the third command 3 and not the second, because --with-radio-id adds a read
    // of the identifier before the write.
    QTest::newRow("radio identifier's low word, the last")
        << true << 3 << paramsReply(20, 115200, radioIdHigh, 2) << QList<int>({ 8, 3, 3, 4, 5, 8, 3 })
        << "Read back Radio ID Low Word as 2 instead of 1.";
}

void TestCliConfiguration::writeChecksTheValueReadBack()
{
    QFETCH(bool, fromProfile);
    QFETCH(int, readBack);
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, commands);
    QFETCH(QString, message);
    // The same power level as in the profile, so that in that row the low word is the only value
    // to change, from 0x12345678 to 1.
    emulator->setParam(1, 20);
    emulator->addFault({ FaultKind::ReplacePayload, 3, readBack, 0, reply, ModuleEmulator::Mode::Configuration });
    QStringList arguments { QStringLiteral("write"), QStringLiteral("--port"), emulator->portName() };
    if (fromProfile) {
        // The profile keeps the high word at 171, which is 0xAB, and carries the emulator's own
        // version, so it is not refused as made on other firmware.
        const QByteArray profile
            = R"({"version": "V1.2.3 000000AB", "configVersion": 0, "parameters": )"
              R"({"powerLevel": 20, "uartBaudRate": 115200, "radioIdHigh": 171, "radioIdLow": 1}})";
        arguments << QStringLiteral("--from") << runner.writeFile(QStringLiteral("unit.json"), profile)
                  << QStringLiteral("--with-radio-id");
    } else {
        arguments << QStringLiteral("--power") << QStringLiteral("27") << QStringLiteral("--json");
    }
    const CliRun run = runner.run(arguments);
    QCOMPARE(run.exitCode, 11);
    QCOMPARE(commandsSent(), commands);
    // With --from the message appears in the text on stdout, behind a prefix that ends in a colon.
    if (fromProfile) {
        QVERIFY2(run.out.contains(": " + message.toUtf8() + "\n"), run.out.constData());
        return;
    }
    QCOMPARE(run.result().value("ok").toBool(), false);
    QCOMPARE(run.result().value("message").toString(), message);
}

// A read reply whose pairs name other indices than those asked (1, 2, 1, 2, or one index byte
// flipped) is no answer to the read: nothing of it is printed, saved or written on.
void TestCliConfiguration::readReplyMustNameTheIndicesAsked_data()
{
    // Each byte in indices is the new index of one of the four pairs in the reply: in 01020300 the
    // fourth pair claims to be 0 instead of 4.
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("renumberedRead");
    QTest::addColumn<QByteArray>("indices");
    QTest::addColumn<QList<int>>("commands");
    QTest::newRow("read, 1 2 1 2") << "read" << 1 << QByteArray("01020102") << QList<int>({ 8, 3 });
    QTest::newRow("read, index 4 flipped to 0") << "read" << 1 << QByteArray("01020300") << QList<int>({ 8, 3 });
    QTest::newRow("read --save") << "save" << 1 << QByteArray("01020102") << QList<int>({ 7, 8, 3 });
    // The fault hits the second read, after the commit, so all six commands go out.
    QTest::newRow("write, read-back with index 1 flipped to 0")
        << "write" << 2 << QByteArray("00020304") << QList<int>({ 8, 3, 4, 5, 8, 3 });
    QTest::newRow("write --from, first read 1 2 1 2") << "from" << 1 << QByteArray("01020102") << QList<int>({ 8, 3 });
}

void TestCliConfiguration::readReplyMustNameTheIndicesAsked()
{
    QFETCH(QString, command);
    QFETCH(int, renumberedRead);
    QFETCH(QByteArray, indices);
    QFETCH(QList<int>, commands);
    emulator->addFault({ FaultKind::Renumber, 3, renumberedRead, 0, QByteArray::fromHex(indices),
        ModuleEmulator::Mode::Configuration });
    const QString profilePath = runner.path(QStringLiteral("saved.json"));
    // The words read and save both run the read command, without and with --save; write and from
    // both run write.
    const bool reading = command == "read" || command == "save";
    QStringList arguments { reading ? QStringLiteral("read") : QStringLiteral("write") };
    arguments << QStringLiteral("--port") << emulator->portName();
    if (command == "save")
        arguments << QStringLiteral("--save") << profilePath;
    else if (command == "write")
        arguments << QStringLiteral("--power") << QStringLiteral("7");
    else if (command == "from")
        arguments << QStringLiteral("--from")
                  << runner.writeFile(QStringLiteral("unit.json"),
                         R"({"version": "V1.2.3 000000AB", "configVersion": 0, "parameters": {"powerLevel": 7,)"
                         R"( "uartBaudRate": 115200, "radioIdHigh": 171, "radioIdLow": 305419896}})");
    const CliRun run = runner.run(arguments);
    QCOMPARE(run.exitCode, 11);
    QCOMPARE(commandsSent(), commands);
    QVERIFY2(!run.out.contains("UART Baud Rate: "), run.out.constData());
    if (command != "from")
        QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("Could not communicate with TQN Pro.\n"));
    // A refused reply must not leave even a partial profile behind.
    QVERIFY(!QFile::exists(profilePath));
    // Only the write row got as far as the commit before its fault, so its flash holds 7 while the
    // others keep the default.
    QCOMPARE(emulator->flashParam(1), command == "write" ? 7u : ModuleEmulator::defaultValues[1]);
}

// A read reply with one byte of the identifier wrong, or another module in its place before the
// write: the identifier must not go out, and nothing else either.
void TestCliConfiguration::radioIdGoesOnlyToTheModuleItWasReadFrom_data()
{
    // Value 1 alters the first full read, so tqnctl goes on with a wrong identifier; 2 alters the
    // check before the write. In the last row the profile's high word equals the module's 171 and
    // only the low word differs, which must bring about the same check.
    QTest::addColumn<int>("alteredRead"); // 0 for none
    QTest::addColumn<quint32>("profileHigh");
    QTest::newRow("as read") << 0 << 205u;
    QTest::newRow("first read corrupted") << 1 << 205u;
    QTest::newRow("another module at the second read") << 2 << 205u;
    QTest::newRow("low word alone changed, another module at the second read") << 2 << radioIdHigh;
}

void TestCliConfiguration::radioIdGoesOnlyToTheModuleItWasReadFrom()
{
    QFETCH(int, alteredRead);
    QFETCH(quint32, profileHigh);
    const QByteArray profile = R"({"version": "V1.2.3 000000AB", "configVersion": 0, "parameters": {"powerLevel": 20,)"
                               R"( "uartBaudRate": 115200, "radioIdHigh": )"
        + QByteArray::number(profileHigh) + R"(, "radioIdLow": 1}})";
    const QString path = runner.writeFile(QStringLiteral("unit.json"), profile);
    // The second read is the check, which asks for the identifier's two words alone.
    const QByteArray altered = alteredRead == 1 ? paramsReply(20, 115200, radioIdHigh, radioIdLow ^ 0x100)
                                                : paramsReply(20, 115200, radioIdHigh, radioIdLow ^ 0x100).mid(16);
    // Flipping bit 8 turns the low word 0x12345678 into 0x12345778. For the second read mid(16)
    // drops the first two pairs of 8 bytes each, leaving parameters 3 and 4.
    if (alteredRead > 0)
        emulator->addFault(
            { FaultKind::ReplacePayload, 3, alteredRead, 0, altered, ModuleEmulator::Mode::Configuration });
    const CliRun run = runner.run({ QStringLiteral("write"), QStringLiteral("--from"), path, QStringLiteral("--port"),
        emulator->portName(), QStringLiteral("--with-radio-id") });
    // Without a fault the extra read agrees and the write goes through; the two frames are the
    // third and fourth of the transcript.
    if (alteredRead == 0) {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(commandsSent(), QList<int>({ 8, 3, 3, 4, 5, 8, 3 }));
        // A read with 8 payload bytes: first index 3, count 2.
        QCOMPARE(emulator->transcript().at(2).bytes, QByteArray::fromHex("03080300000002000000"));
        // fromHex() skips the spaces; CD is 205, the new high word. Parameters 1 and 2 are not
        // sent because the profile equals the module there.
        QCOMPARE(emulator->transcript().at(3).bytes,
            QByteArray::fromHex("0418 03000000 02000000 03000000 CD000000 04000000 01000000"));
        QCOMPARE(emulator->flashParam(3), 205u);
        QCOMPARE(emulator->flashParam(4), 1u);
        return;
    }
    QCOMPARE(run.exitCode, 11);
    QVERIFY2(run.out.contains(
                 ": The module on the port is not the one that was read: its radio identifier differs.  Nothing was "
                 "written; read its configuration again.\n"),
        run.out.constData());
    // The list ends with the check: neither a set (4) nor a commit (5) followed.
    QCOMPARE(commandsSent(), QList<int>({ 8, 3, 3 }));
    QCOMPARE(emulator->param(3), radioIdHigh);
    QCOMPARE(emulator->param(4), radioIdLow);
}

// Run as a user who may not open the port, tqnctl says so and names the command that finds the fix.
void TestCliConfiguration::portWithoutPermissionNamesTheDoctor()
{
    // Root may open the port whatever its mode, so the child has to run as another user; that
    // switch and the chown need root themselves.
    if (::geteuid() != 0)
        QSKIP("needs root to run tqnctl as another user");
    if (!::getpwnam("nobody"))
        QSKIP("the user nobody is not on this machine");
    const QByteArray path = QFile::encodeName(emulator->portName());
    // Owner and group root with mode 0600 leave the user nobody no access.
    QVERIFY(::chown(path.constData(), 0, 0) == 0);
    QVERIFY(::chmod(path.constData(), 0600) == 0);
    const CliRun run = runner.runVia({ QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                                         QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups") },
        { QStringLiteral("read"), QStringLiteral("--port"), emulator->portName() });
    // The same code 10 as for a port that does not exist; only the second line of stderr tells the
    // two apart.
    QCOMPARE(run.exitCode, 10);
    QCOMPARE(QString::fromUtf8(run.err),
        ConfigText::failureMessage(1)
            + QStringLiteral("\nPermission denied on %1; run: tqnctl doctor --port %1\n").arg(emulator->portName()));
}

// A preset is loaded by the module itself, so no command 4 goes out: after 10 the values are read
// with 8 and 3, and 5 commits them last.
void TestCliConfiguration::presetLoadsReadsAndCommits()
{
    const CliRun run
        = runner.run({ QStringLiteral("preset"), QStringLiteral("2"), QStringLiteral("--port"), emulator->portName() });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(commandsSent(), QList<int>({ 10, 8, 3, 5 }));
    // Preset 2 is sent as index 1, hence presetValues[1] below.
    QCOMPARE(emulator->transcript().at(0).bytes.toHex(), QByteArray("0a0401000000"));
    // Compares the flash and not just the printed text, so that a missing commit fails.
    for (int index = 1; index < ModuleEmulator::paramCount; ++index)
        QCOMPARE(emulator->flashParam(index), ModuleEmulator::presetValues[1][index]);
    const QString out = QString::fromUtf8(run.out);
    QVERIFY2(out.startsWith(ConfigText::writeAcknowledgedMessage() + QLatin1Char('\n')), qPrintable(out));
    QVERIFY(
        out.contains(QStringLiteral("Power Level (dBm): ") + ConfigText::value(ModuleEmulator::presetValues[1][1])));
}

// The ports are those of the machine the test runs on, so their number is not known beforehand:
// with none the count of marks must be 0, with one or more exactly 1.
void TestCliConfiguration::portsMarksAtMostOnePreselection()
{
    const CliRun run = runner.run({ QStringLiteral("ports"), QStringLiteral("--json") });
    QCOMPARE(run.exitCode, 0);
    const QJsonArray ports = run.result().value("ports").toArray();
    int preselected = 0;
    for (const QJsonValue& port : ports)
        preselected += port.toObject().value("preselected").toBool() ? 1 : 0;
    QCOMPARE(preselected, ports.isEmpty() ? 0 : 1);
}

void TestCliConfiguration::usageErrorsExit64_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList();
    QTest::newRow("unknown command") << QStringList({ "frobnicate" });
    QTest::newRow("unknown option") << QStringList({ "read", "--bogus" });
    QTest::newRow("stray argument") << QStringList({ "read", "extra" });
    QTest::newRow("option without value") << QStringList({ "read", "--port" });
    QTest::newRow("preset 0") << QStringList({ "preset", "0" });
    QTest::newRow("preset missing") << QStringList({ "preset" });
    QTest::newRow("update without file") << QStringList({ "update" });
    QTest::newRow("inspect two files") << QStringList({ "inspect", "a.enc", "b.enc" });
    QTest::newRow("keys without action") << QStringList({ "keys" });
    QTest::newRow("keys unknown action") << QStringList({ "keys", "show" });
}

void TestCliConfiguration::usageErrorsExit64()
{
    QFETCH(QStringList, arguments);
    const CliRun text = runner.run(arguments);
    QCOMPARE(text.exitCode, 64);
    QVERIFY(text.out.isEmpty());
    QVERIFY(text.err.startsWith("tqnctl: "));

    // Right after the command word, where no option can take it for its value.
    const CliRun json = runner.run(arguments.mid(0, 1) + QStringList { QStringLiteral("--json") } + arguments.mid(1));
    // With no command at all the JSON run gets --json alone; for read --port it gets read --json
    // --port, so --port still lacks its value.
    QCOMPARE(json.exitCode, 64);
    QCOMPARE(json.jsonLines().size(), 1);
    QCOMPARE(json.result().value("code").toInt(), 64);
    QVERIFY(!json.result().value("message").toString().isEmpty());
    // No wait is needed here, as no run was given the emulator's port.
    QVERIFY(!emulator->waitForFrames(1, 0));
}

void TestCliConfiguration::everyCommandHasHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");
    QTest::newRow("tqnctl") << QStringList({ "--help" }) << "Usage: tqnctl COMMAND";
    // The two keys rows are split at the space into separate words; the usage line must name both.
    for (const char* command :
        { "ports", "read", "write", "preset", "update", "station", "inspect", "keys status", "keys set" })
        QTest::newRow(command) << QString::fromLatin1(command).split(' ') + QStringList({ "--help" })
                               << QStringLiteral("Usage: tqnctl ") + QLatin1String(command);
}

// --help is enough for a command that otherwise needs arguments, such as update or preset: exit
// code 0, with the usage first and the exit codes further down.
void TestCliConfiguration::everyCommandHasHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    const CliRun run = runner.run(arguments);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(usage.toUtf8()), run.out.constData());
    QVERIFY2(run.out.contains("Exit codes"), run.out.constData());
}

// The list is made from the subcommand table: a usage that leaves no room has its
// summary on the next line, and the man page is made from this text.
void TestCliConfiguration::helpListsTheCommandsInColumns()
{
    // Summaries begin after 36 characters: ports fills 7 with its indent and is padded by 29,
    // while the usage of write is longer than that and pushes its summary to the next line.
    const CliRun run = runner.run({ QStringLiteral("--help") });
    QCOMPARE(run.exitCode, 0);
    // The text is pinned at both ends, by the heading before the list and the sentence after it,
    // so a command added to the table fails here until its rows are added too.
    const QByteArray commands
        = "\nCommands:\n"
          "  ports                             list the serial ports, marking the default one\n"
          "  read [--port P]                   firmware version, power level, UART baud rate, radio ID\n"
          "  write [--port P] [--power N] [--baud N]\n"
          "                                    change values, commit them to flash, read them back\n"
          "  read --save PROFILE.json          also save the configuration as a profile\n"
          "  write --from PROFILE.json [--port P ... | --match TEXT] [--dry-run] [--with-radio-id] [--force]\n"
          "                                    give modules a profile's configuration\n"
          "  preset 1|2 [--port P]             load a preset and commit it to flash\n"
          "  update FILE [--port P] [--force-image]\n"
          "                                    update the firmware from an encrypted .enc file\n"
          "  update FILE --port A --port B ... | --match TEXT [--report F.csv|F.jsonl]\n"
          "                                    several modules at once, a report row each\n"
          "  station [FILE] [--profile P.json] (--port A ... | --match TEXT) [--report F] [--count N]\n"
          "                                    handle each module plugged into a slot once: update, configure, check, "
          "report row\n"
          "  history [--radio-id HEX] [--slot S] [--since T] [--failed] [--image F] [--csv]\n"
          "                                    the unit records, newest first\n"
          "  yield [--by slot|station|day|image] [--since T]\n"
          "                                    units, passed, failed, first-pass yield\n"
          "  db init [--db FILE|URL]           create or update the unit database's tables\n"
          "  db status [--db FILE|URL]         where records go, how many there are and wait\n"
          "  inspect FILE                      check a firmware file without a module\n"
          "  keys status                       which variants' firmware keys are configured\n"
          "  keys set VARIANT --from-file F    store a variant's key, read from a file\n"
          "  doctor [--port P]                 find what keeps a port from working, and the fix\n"
          "  --version                         tqnctl's version\n"
          "\nEvery command takes --help";
    QVERIFY2(run.out.contains(commands), run.out.constData());
}

// 65, 66 and 73 are not keys set's alone: profiles and reports return them too.
void TestCliConfiguration::helpTellsTheCodesTheCommandsReturn_data()
{
    // The text must be found as it stands, line breaks and indents included, so a reworded or
    // rewrapped help needs the same change here.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("text");
    QTest::newRow("tqnctl")
        << QStringList { "--help" }
        << "  13     several modules (update, write --from) or a station: at least one failed\n"
           "  14     doctor: a check failed\n"
           "  64     usage error\n"
           "  65     keys set: the file holds no well-formed key; write --from: the profile is\n"
           "         malformed or made on other firmware; write: a value the module hardly takes\n"
           "         (given or in the profile), unless --allow-odd-value\n"
           "  66     keys set: the key file cannot be read; write --from: the profile cannot be "
           "read;\n"
           "         history, yield, db status: the unit database cannot be read or reached\n"
           "  73     keys set: the settings could not be written; update --report, station --report,\n"
           "         read --save: the report or profile could not be written, or the path is a link,\n"
           "         FIFO, device, socket, folder or another user's file; db init: the unit\n"
           "         database cannot be made or reached; any command: the system refused to\n"
           "         keep tqnctl out of core dumps, so no key is read\n"
           "  74     the standard output could not be written (a command that failed keeps its "
           "code)\n";
    // The texts of read, write, preset and update begin in the middle of a sentence and run to its
    // end, so a code added after 12 fails the row.
    QTest::newRow("read") << QStringList { "read", "--help" }
                          << "12 no serial port, 64 usage error, 73 the --save profile could not be written or its "
                             "path is not a regular file of yours.\n";
    QTest::newRow("write") << QStringList { "write", "--help" }
                           << "12 no serial port, 13 --from with several modules: at least one failed, 64 usage "
                              "error, 65 the --from profile is malformed or made on other firmware (see --force), "
                              "or a value the module hardly takes without --allow-odd-value, 66 the profile cannot be "
                              "read or is not a regular file.\n";
    QTest::newRow("preset") << QStringList { "preset", "--help" } << "12 no serial port, 64 usage error.\n";
    QTest::newRow("update") << QStringList { "update", "--help" }
                            << "12 no serial port, 13 several modules: at least one failed, 64 usage error, 73 the "
                               "--report file (or the --backup profile) could not be written or is not a regular file "
                               "of yours; with --restore, 10 or 11 when writing the backup back failed.\n";
    QTest::newRow("station")
        << QStringList { "station", "--help" }
        << "Exit codes: 0 every unit passed, 13 at least one failed; before any port is touched: 3 "
           "or 7 the firmware file would be refused, 64 usage error, 65 the profile is malformed, "
           "66 the profile cannot be read, 73 the report cannot be written or is not a regular "
           "file of yours (also when a row could not be written).\n";
}

void TestCliConfiguration::helpTellsTheCodesTheCommandsReturn()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);
    const CliRun run = runner.run(arguments);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(QString::fromUtf8(run.out).contains(text), run.out.constData());
}

// 74 takes the place of the 0 of a command that succeeded but could not print.
void TestCliConfiguration::unwritableStdoutExits74_data()
{
    QTest::addColumn<QStringList>("arguments"); // PORT: the emulated module's
    QTest::addColumn<int>("code");
    QTest::newRow("read --json") << QStringList { "read", "--port", "PORT", "--json" } << 74;
    QTest::newRow("read") << QStringList { "read", "--port", "PORT" } << 74;
    QTest::newRow("write") << QStringList { "write", "--port", "PORT", "--power", "11" } << 74;
    QTest::newRow("ports") << QStringList { "ports" } << 74;
    QTest::newRow("keys status --json") << QStringList { "keys", "status", "--json" } << 74;
    QTest::newRow("--help") << QStringList { "--help" } << 74;
    // A command that failed keeps its own code; the lost output is said all the same.
    QTest::newRow("inspect of a missing file") << QStringList { "inspect", "missing.enc" } << 3;
}

// Output that never arrived is a failure: a script must not take a full disk for success.
void TestCliConfiguration::unwritableStdoutExits74()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    arguments.replaceInStrings(QStringLiteral("PORT"), emulator->portName());
    // The message ends in the C library's text for the error, which a translated locale would
    // change. The setting stays on for the tests after this one.
    runner.useCLocale();
    QProcess process;
    // The test drives the process itself, since none of CliRunner's own runs can send stdout to a
    // file of the caller's choice.
    runner.prepareProcess(process, arguments);
    // A write to /dev/full fails with ENOSPC, as on a full disk.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start();
    QVERIFY(process.waitForFinished(30000));
    // The exit code means something only after a normal exit, so a crash is caught first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), code);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(
        err.endsWith("tqnctl: the standard output could not be written: No space left on device\n"), err.constData());
    // One line for the lost output alone; the failed command with code 3 prints its own message as
    // well, which makes two.
    QCOMPARE(err.count('\n'), code == 74 ? 1 : 2);
}

// The rows separate three cases: a lost stdout gives 74, a usage error keeps 64 although stdout is
// lost as well, and a lost warning on stderr leaves 0.
void TestCliConfiguration::outputFailuresAreToldApart_data()
{
    QTest::addColumn<QStringList>("launcher");
    QTest::addColumn<QStringList>("arguments"); // KEY: a key file other users can read, which keys set warns about
    QTest::addColumn<QString>("stdoutFile"); // empty: read by the test
    QTest::addColumn<QString>("stderrFile");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err"); // what stderr holds, when read
    const QString lost = QStringLiteral("tqnctl: the standard output could not be written: No space left on device\n");
    const QStringList keysSet { "keys", "set", "TQN_Pro_NA", "--from-file", "KEY" };
    // Unbuffered, the write itself falls short and nothing is left for the flush to fail on.
    QTest::newRow("short write, unbuffered stdout")
        << QStringList { "stdbuf", "-o0" } << QStringList { "--help" } << "/dev/full" << QString() << 74 << lost;
    QTest::newRow("short write, unbuffered stdout, failed command")
        << QStringList { "stdbuf", "-o0" } << QStringList { "--json", "frobnicate" } << "/dev/full" << QString() << 64
        << lost;
    // A warning that cannot be shown is no lost standard output.
    QTest::newRow("stderr full") << QStringList() << keysSet << QString() << "/dev/full" << 0 << QString();
    // sh gets the tqnctl path as $0 and its arguments as $@, and exec replaces the shell with
    // stderr closed, so the exit code is tqnctl's own.
    QTest::newRow("stderr closed") << QStringList { "sh", "-c", "exec \"$0\" \"$@\" 2>&-" } << keysSet << QString()
                                   << QString() << 0 << QString();
}

void TestCliConfiguration::outputFailuresAreToldApart()
{
    QFETCH(QStringList, launcher);
    QFETCH(QStringList, arguments);
    QFETCH(QString, stdoutFile);
    QFETCH(QString, stderrFile);
    QFETCH(int, code);
    QFETCH(QString, err);
    const QString key = runner.writeFile(QStringLiteral("open.key"), "00112233445566778899aabbccddeeff\n");
    // Read access for group and others is what makes keys set print its warning.
    QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
    arguments.replaceInStrings(QStringLiteral("KEY"), key);
    runner.useCLocale();
    QProcess process;
    runner.prepareProcess(process, arguments);
    if (!launcher.isEmpty()) {
        // program() is read before it is replaced, so the path of tqnctl becomes an argument of
        // the launcher.
        process.setArguments(launcher.mid(1) + QStringList { process.program() } + arguments);
        process.setProgram(launcher.constFirst());
        // stdbuf preloads its library, which a sanitizer build would otherwise refuse.
        QProcessEnvironment environment = process.processEnvironment();
        // Appended to the options already set, which are kept; the part before the colon may be
        // empty.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        process.setProcessEnvironment(environment);
    }
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    if (!stderrFile.isEmpty())
        process.setStandardErrorFile(stderrFile);
    process.start();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), code);
    // stderr can be read back only when it went to no file and the sh row did not close it.
    if (stderrFile.isEmpty() && launcher.value(0) != QLatin1String("sh"))
        QVERIFY2(QString::fromUtf8(process.readAllStandardError()).endsWith(err), qPrintable(err));
    // In these rows the warning was lost but the key was stored; stdout must say so and name the
    // settings file of the temporary home.
    if (stdoutFile.isEmpty())
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
            QStringLiteral("Key for TQN_Pro_NA stored in %1.\n").arg(runner.settingsFile()));
}

// Needs only a core application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCliConfiguration)
#include "tst_cliconfiguration.moc"
