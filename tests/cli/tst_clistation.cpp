/*
 * Runs "tqnctl station" as a process of its own against emulated modules and checks what it does
 * with units that come, fail, vanish or stay. Rig holds the modules and makes or removes a link
 * per slot, which is all the station sees of plugging. A test prepares and plugs units, starts the
 * station, waits for a row, a record or a command seen by a module, and then lets --count or a
 * signal end it. The outcome is read from the report file, the database, the program's output and
 * the modules' own transcripts. cleanup stops the station before the modules go.
 */
#include "CliRunner.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "PortOpenRecord.h"
#include "PostgresServer.h"
#include "TestPlatform.h"
#include "TestWaits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

using Fault = ModuleEmulator::Fault;
using FaultKind = ModuleEmulator::FaultKind;
using Mode = ModuleEmulator::Mode;

namespace {
// The same key is seeded into the runner, given to each emulated module and used to encrypt the
// image; the updates succeed only while all three agree.
const QByteArray naKey = "00112233445566778899aabbccddeeff";
constexpr int imageBytes = 256;
// Command bytes as they appear in the transcripts. The first two belong to the bootloader's frames
// and the last to the configuration mode's, so a count needs the fitting mode beside the byte.
constexpr quint8 flashAddressCommand = 0x42;
constexpr quint8 verifyCommand = 0x48;
constexpr quint8 writeCommand = 5;
// The units' own radio identifier, as made.
const quint32 unitRadioHigh = ModuleEmulator::defaultValues[3];
// Indexes 3 and 4 are the two halves of the radio identifier, the same numbers that flashParam and
// setFactoryParam take.
const quint32 unitRadioLow = ModuleEmulator::defaultValues[4];

// A station's bench: emulated modules behind links that the test plugs (makes) and
// unplugs (removes), as a USB hub's ports come and go.
class Rig {
public:
    // Removes the links while the modules behind them still exist, since members are destroyed
    // only after this body. A link left behind would make the next plug into that slot fail,
    // because QFile::link does not replace an existing name. Slots without a link just give false,
    // which is ignored.
    ~Rig()
    {
        for (int slot = 1; slot <= int(m_modules.size()); ++slot)
            unplug(slot);
    }
    // Only creates the modules; no slot is plugged yet, so a test can set faults or identifiers
    // before the station can see anything. Each module is set to restart into its firmware after
    // an update, which a test may switch off again.
    bool start(int size, const QString& directory)
    {
        m_directory = directory;
        for (int k = 0; k < size; ++k) {
            auto emulator = std::make_unique<ModuleEmulator>();
            if (!emulator->start())
                return false;
            emulator->setVariantKey(naKey);
            emulator->setBootloaderVersion(2, 1, 0);
            emulator->setRebootAfterUpdate(true);
            m_modules.push_back(std::move(emulator));
        }
        return true;
    }
    // Slots count from 1 and the vector from 0, so slot 1 is element 0. at() throws for a slot
    // that was not started.
    ModuleEmulator& module(int slot) { return *m_modules.at(size_t(slot - 1)); }
    // This path is both the port given to the station and the name under which the slot appears in
    // reports and records. It can be asked for whether or not the slot is plugged.
    QString link(int slot) const { return m_directory + QStringLiteral("/slot%1").arg(slot); }
    // A new unit in the slot: its firmware, its configuration as made, nothing heard yet.
    bool plug(int slot)
    {
        // The order matters. The reset loads the values from flash, then the power level is
        // changed in working memory only: flash still says 20 while the module reports 4. The
        // transcript is cleared after that, so counts begin with this unit, and the link comes
        // last, so that a running station finds the unit complete.
        ModuleEmulator& unit = module(slot);
        unit.setMode(Mode::Configuration);
        unit.setFirmwareVersion(3, 2, 1, 0xAB);
        unit.setConfigVersion(7);
        unit.resetFromFlash();
        unit.setParam(1, 4); // not yet as the line wants it; an update's restart takes it from flash again
        unit.clearTranscript();
        return QFile::link(unit.portName(), link(slot));
    }
    // A unit whose earlier update was cut short: the station updates it at once, without the jump
    // and the module's start-up, for tests about something else.
    bool plugInBootloader(int slot)
    {
        // The mode is set only after the link exists, so this is for use before the station
        // starts; a running station could meet the unit in configuration mode first.
        const bool plugged = plug(slot);
        module(slot).setMode(Mode::Bootloader);
        return plugged;
    }
    // Removes the link itself and not what it points to, so the module lives on with its
    // transcript and can be plugged again.
    bool unplug(int slot) { return QFile::remove(link(slot)); }
    QStringList portArguments(const QList<int>& numbers) const
    {
        QStringList arguments;
        for (int slot : numbers)
            arguments << QStringLiteral("--port") << link(slot);
        return arguments;
    }
    // Counts how often the module received the command since it was last plugged. The command is
    // the second byte of a bootloader frame and the first of a configuration frame. The mode is
    // compared first, so the byte is read only from frames of the mode asked for, and the same
    // value in the other mode does not count.
    int count(int slot, quint8 command, Mode mode = Mode::Configuration)
    {
        int found = 0;
        for (const ModuleEmulator::Frame& frame : module(slot).transcript())
            found += frame.mode == mode && quint8(frame.bytes.at(mode == Mode::Bootloader ? 1 : 0)) == command;
        return found;
    }

private:
    QString m_directory;
    std::vector<std::unique_ptr<ModuleEmulator>> m_modules;
};

// Reads a report into one map per unit, choosing the format by the file's suffix. A file that
// cannot be opened gives no rows, so a test can poll for a row before the station has created the
// report. Values from JSON lines keep their types while those from CSV are all strings; the header
// is handed out for CSV only.
QList<QVariantMap> reportRows(const QString& path, QStringList* header = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QVariantMap> rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (path.endsWith(QLatin1String(".jsonl"))) {
        // The newline that ends the last row leaves an empty part after the split, which is no
        // row.
        for (const QByteArray& line : lines) {
            if (!line.isEmpty())
                rows.append(QJsonDocument::fromJson(line).object().toVariantMap());
        }
        return rows;
    }
    const QStringList names = QString::fromUtf8(lines.value(0)).split(QLatin1Char(','));
    if (header)
        *header = names;
    for (int k = 1; k < lines.size(); ++k) {
        if (lines.at(k).isEmpty())
            continue;
        // The fields the tests look at hold no commas; a row cut short has too few fields.
        const QStringList fields = QString::fromUtf8(lines.at(k)).split(QLatin1Char(','));
        // A missing field reads as empty, so a row that was cut short does not stop the reading.
        // The number of fields really found is kept under "(fields)", a name that no column has,
        // for tests that must know whether the row is whole.
        QVariantMap row;
        for (int field = 0; field < names.size(); ++field)
            row.insert(names.at(field), fields.value(field));
        row.insert(QStringLiteral("(fields)"), fields.size());
        rows.append(row);
    }
    return rows;
}

// Rows stand in the order in which the units finished, so a slot's row has to be looked up by
// name. No match gives an empty map, which the caller must check for before trusting its values.
QVariantMap rowFor(const QList<QVariantMap>& rows, const QString& slot)
{
    for (const QVariantMap& row : rows) {
        if (row.value("slot").toString() == slot)
            return row;
    }
    return {};
}
} // namespace

// Each test gets a new rig, while the runner with its folder and key serves them all. Tests that
// need the station to go on running use startStation and finish; those that only want the outcome
// of a short run call the runner directly and leave station null.
class TestCliStation : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fourSlotsOneUnitFails_data();
    void fourSlotsOneUnitFails();
    void portThatComesAndGoesWithinASecondIsNotOpened();
    void portNotNamedIsNeverOpened();
    void moduleThatDoesNotComeBackGetsItsRow();
    void ctrlCLetsTheRunningJobsFinish();
    void killLeavesWholeRows();
    void killedStationStartedAgainHandlesEachUnitOnce();
    void serverAwayDuringARunLosesNothing();
    void refusedBeforeAnyPortIsTouched_data();
    void refusedBeforeAnyPortIsTouched();
    void terminalShowsALinePerSlot();
    void secondCtrlCNamesTheSlotsItLeaves();
    void relativeSlotNameIsFromTheCurrentFolder();
    void moduleWaitingInItsBootloaderIsFinished();

private:
    QString firmwareFile() const;
    QString profileFile() const;
    void startStation(const QStringList& arguments);
    // The records in db, by history --json: each an object.
    QList<QJsonObject> history(const QString& db, const QStringList& filter = QStringList()) const;
    int finish(int timeoutMs);

    CliRunner runner;
    std::unique_ptr<Rig> rig;
    std::unique_ptr<QProcess> station;
    // Kept apart because QProcess reports 0 as the process id once the process has ended, and
    // cleanup needs the number after that.
    qint64 stationPid = 0;
};

// The tests count rows in reports of these two names, so one left by an earlier test could satisfy
// a count before the station has done anything. The hub folder must exist before a link can be
// made in it.
void TestCliStation::init()
{
    QVERIFY(runner.isValid());
    runner.seedKey(QStringLiteral("TQN_Pro_NA"), naKey);
    rig = std::make_unique<Rig>();
    QDir().mkpath(runner.path(QStringLiteral("hub")));
    for (const QString& report : { QStringLiteral("units.csv"), QStringLiteral("units.jsonl") })
        QFile::remove(runner.path(report));
}

// QtTest calls this after a failed test too, when the station may still be running. A killed
// process cannot remove its own lock files, so that is done for it once it has ended; otherwise
// they could outlast the test. The station goes before the rig, so its ports do not vanish under
// it.
void TestCliStation::cleanup()
{
    if (station && station->state() != QProcess::NotRunning) {
        station->kill();
        station->waitForFinished();
    }
    if (station)
        CliRunner::removeLockFilesOf(stationPid);
    station.reset();
    rig.reset();
}

// Written anew on each call with the same content. The 256 bytes are the size before encryption,
// which is what receivedImage is compared with.
QString TestCliStation::firmwareFile() const
{
    return runner.writeFile(
        QStringLiteral("fw_TQN_Pro_NA.enc"), FirmwareTestImage::encrypt(FirmwareTestImage::pattern(imageBytes), naKey));
}

// Gives the station something to change: power level 17 against the made 20 and 57600 baud against
// 115200. The version and configVersion 7 are those that plug sets. The identifier's numbers are
// 0xAB and 0x12345678, which would show as 00AB12345678 if they ever got into a unit.
QString TestCliStation::profileFile() const
{
    // Another unit's radio identifier: it must never reach these.
    return runner.writeFile(QStringLiteral("line.json"),
        R"({"version": "V1.2.3 000000AB", "configVersion": 7, "parameters": {"powerLevel": 17,
            "uartBaudRate": 57600, "radioIdHigh": 171, "radioIdLow": 305419896}})");
}

void TestCliStation::startStation(const QStringList& arguments)
{
    station = std::make_unique<QProcess>();
    runner.prepareProcess(*station, QStringList { QStringLiteral("station") } + arguments);
    station->start();
    QVERIFY(station->waitForStarted());
    stationPid = station->processId();
}

// Lines of another type, such as the closing result, are left out. The exit code is not looked at,
// so a poll made before the station has created its database simply finds too few records and
// tries again.
QList<QJsonObject> TestCliStation::history(const QString& db, const QStringList& filter) const
{
    const CliRun run = runner.run(
        QStringList { QStringLiteral("history"), QStringLiteral("--json"), QStringLiteral("--db"), db } + filter);
    QList<QJsonObject> records;
    for (const QJsonObject& line : run.jsonLines()) {
        if (line.value("type").toString() == QLatin1String("record"))
            records.append(line);
    }
    return records;
}

// Gives the exit code, or -1 when the station runs on past the limit or was ended by a signal.
// waitForFinished also returns false for a process that had already ended before the call, so call
// this while the station is still running.
int TestCliStation::finish(int timeoutMs)
{
    if (!station->waitForFinished(timeoutMs))
        return -1;
    return station->exitStatus() == QProcess::NormalExit ? station->exitCode() : -1;
}

void TestCliStation::fourSlotsOneUnitFails_data()
{
    QTest::addColumn<QString>("report");
    QTest::newRow("csv") << "units.csv";
    QTest::newRow("json lines") << "units.jsonl";
}

void TestCliStation::fourSlotsOneUnitFails()
{
    QFETCH(QString, report);
    QVERIFY(rig->start(4, runner.path(QStringLiteral("hub"))));
    constexpr int failing = 3;
    for (int slot = 1; slot <= 4; ++slot)
        QVERIFY(rig->plug(slot));
    // Slot 3 answers the flash address command with code 0x14, which the station reports as code
    // 5. The other three units must go through untouched by that.
    rig->module(failing).addFault(
        { FaultKind::ReplyCode, flashAddressCommand, 1, 0x14, QByteArray(), Mode::Bootloader });
    const QString reportPath = runner.path(report);

    // With --count 4 the station ends by itself after four units, and the failed one counts among
    // them. Exit code 13 says that the run ended in order but a unit failed; with all units passed
    // it is 0.
    startStation(QStringList { firmwareFile(), QStringLiteral("--profile"), profileFile() }
        + rig->portArguments({ 1, 2, 3, 4 })
        + QStringList { QStringLiteral("--report"), reportPath, QStringLiteral("--count"), QStringLiteral("4"),
            QStringLiteral("--json") });
    QCOMPARE(finish(jobTimeoutMs), 13);

    const QList<QByteArray> lines = station->readAllStandardOutput().split('\n');
    QJsonObject result;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        QVERIFY2(object.contains("slot"), line.constData());
        // Overwritten by each line, so after the loop it holds the last one, which must be the
        // result. Requiring "slot" in every line covers the result as well.
        result = object;
    }
    QCOMPARE(result.value("type").toString(), QStringLiteral("result"));
    QCOMPARE(result.value("passed").toInt(), 3);
    const QJsonArray failed = result.value("failed").toArray();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).toObject().value("slot").toString(), rig->link(failing));
    QCOMPARE(failed.at(0).toObject().value("code").toInt(), 5);

    const QList<QVariantMap> rows = reportRows(reportPath);
    QCOMPARE(rows.size(), 4);
    for (int slot = 1; slot <= 4; ++slot) {
        const QVariantMap row = rowFor(rows, rig->link(slot));
        QVERIFY2(!row.isEmpty(), qPrintable(rig->link(slot)));
        ModuleEmulator& unit = rig->module(slot);
        // Read before the update begins, so the failed unit's row has it too.
        QCOMPARE(row.value("firmwareVersion").toString(), QStringLiteral("V1.2.3 000000AB"));
        QCOMPARE(row.value("imageFile").toString(), QStringLiteral("fw_TQN_Pro_NA.enc"));
        if (slot == failing) {
            QCOMPARE(row.value("code").toInt(), 5);
            QCOMPARE(row.value("message").toString(), QStringLiteral("Receive failure.  Firmware update failed."));
            // After a failed update the profile must not be written: nothing was read back, and
            // the power level in flash is still the made one.
            QCOMPARE(row.value("readBack").toString(), QString());
            QCOMPARE(unit.flashParam(1), ModuleEmulator::defaultValues[1]);
            continue;
        }
        QCOMPARE(row.value("code").toInt(), 0);
        QCOMPARE(row.value("variant").toString(), QStringLiteral("TQN_Pro_NA"));
        QCOMPARE(row.value("firmwareVersionAfter").toString(), QStringLiteral("V1.2.3 000000AB"));
        QCOMPARE(row.value("profileFile").toString(), QStringLiteral("line.json"));
        QCOMPARE(row.value("readBack").toString(), QStringLiteral("matches"));
        // One text in CSV, a list in JSON lines.
        const QVariant changes = row.value("changedParameters");
        const QStringList changed = changes.type() == QVariant::String ? changes.toString().split(QStringLiteral("; "))
                                                                       : changes.toStringList();
        // The old value is 20 and not the 4 that plug set, because the restart after the update
        // loaded the parameters from flash again. A station that read them before the update would
        // report 4 here.
        QCOMPARE(changed, QStringList({ "powerLevel: 20 -> 17", "uartBaudRate: 115200 -> 57600" }));
        QCOMPARE(unit.receivedImage().size(), imageBytes);
        QCOMPARE(unit.flashParam(1), 17u);
        QCOMPARE(unit.flashParam(2), 57600u);
        // The radio identifier is the unit's own.
        QCOMPARE(unit.flashParam(3), unitRadioHigh);
        QCOMPARE(unit.flashParam(4), unitRadioLow);
        // One verification means that the unit was flashed once, although it stayed plugged after
        // its job.
        QCOMPARE(rig->count(slot, verifyCommand, Mode::Bootloader), 1);
    }
}

void TestCliStation::portThatComesAndGoesWithinASecondIsNotOpened()
{
    QVERIFY(rig->start(1, runner.path(QStringLiteral("hub"))));
    startStation(QStringList { QStringLiteral("--profile"), profileFile() } + rig->portArguments({ 1 }));
    // Lets the station start and see the slot empty, so that each later plug is a change it has to
    // notice.
    QTest::qWait(500);
    // The unit is there for 400 ms and gone for 400 ms, three times over. None of these stays may
    // be long enough for the station to open the port.
    for (int k = 0; k < 3; ++k) {
        QVERIFY(rig->plug(1));
        QTest::qWait(400);
        QVERIFY(rig->unplug(1));
        QTest::qWait(400);
    }
    // Time for a late attempt to show: a station that had merely put off the opening would be
    // caught here.
    QTest::qWait(1500);
    QCOMPARE(rig->module(1).transcript().size(), 0);
    // The transcript holds only what was sent. A port opened and closed without a byte shows up in
    // the open record alone, so both are checked.
    QCOMPARE(rig->module(1).openRecord().opens(), 0);
    ::kill(pid_t(station->processId()), SIGINT);
    // Without --count only a signal ends the station, and a run without any unit is a success.
    QCOMPARE(finish(jobTimeoutMs), 0);
    const QString out = QString::fromUtf8(station->readAllStandardOutput());
    QVERIFY(out.contains("0 units passed, 0 failed.\n"));
    // Each plain line with its time.
    const QRegularExpression firstLine(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d %1: Empty: No module\n").arg(QRegularExpression::escape(rig->link(1))));
    QVERIFY2(firstLine.match(out).hasMatch(), qPrintable(out));
    // Not there at the start: said, since a mistyped name would wait for ever.
    QVERIFY(station->readAllStandardError().contains(
        QStringLiteral("tqnctl: warning: %1 does not exist; the slot waits for it to appear.\n")
            .arg(rig->link(1))
            .toUtf8()));
}

void TestCliStation::portNotNamedIsNeverOpened()
{
    QVERIFY(rig->start(2, runner.path(QStringLiteral("hub"))));
    QVERIFY(rig->plugInBootloader(1));
    QVERIFY(rig->plugInBootloader(2));
    // The emulator records every open of its port, however brief; the named slot's shows that they are seen.
    startStation(QStringList { firmwareFile(), QStringLiteral("--profile"), profileFile(), QStringLiteral("--count"),
                     QStringLiteral("1") }
        + rig->portArguments({ 1 }));
    // Both units are equally ready, so the only thing that keeps slot 2 untouched is that its port
    // was not named.
    QCOMPARE(finish(jobTimeoutMs), 0);
    QCOMPARE(rig->count(1, verifyCommand, Mode::Bootloader), 1);
    QVERIFY(rig->module(1).openRecord().opens() > 0);
    QCOMPARE(rig->module(2).openRecord().opens(), 0);
    // Zero opens proves something only if the record missed none.
    QVERIFY(rig->module(2).openRecord().isComplete());
    QCOMPARE(rig->module(2).transcript().size(), 0);
}

// The program's own restart limit, waited out once; the rest of what follows such a unit is shown
// with shorter limits on the library.
void TestCliStation::moduleThatDoesNotComeBackGetsItsRow()
{
    QVERIFY(rig->start(1, runner.path(QStringLiteral("hub"))));
    QVERIFY(rig->plug(1));
    // Left in its bootloader after the update: it never answers as a module again.
    rig->module(1).setRebootAfterUpdate(false);
    const QString reportPath = runner.path(QStringLiteral("units.csv"));
    startStation(QStringList { firmwareFile(), QStringLiteral("--profile"), profileFile(), QStringLiteral("--report"),
                     reportPath }
        + rig->portArguments({ 1 }));
    // The station has no --count and keeps running, so the test polls the report until the row is
    // there. The limit has to be longer than the 30 s that the station itself waits for the
    // module.
    QTRY_COMPARE_WITH_TIMEOUT(reportRows(reportPath).size(), 1, jobTimeoutMs);
    const QVariantMap row = reportRows(reportPath).constFirst();
    QCOMPARE(row.value("code").toInt(), 10);
    QCOMPARE(row.value("message").toString(),
        QStringLiteral("The module did not answer within 30 s of its update; replug it."));
    QCOMPARE(row.value("firmwareVersionAfter").toString(), QString());
    // The duration covers the update and the wait for the restart. At least 30 s shows that the
    // limit was waited out, less than 40 s that it was not waited out twice.
    const double seconds = row.value("durationSeconds").toDouble();
    QVERIFY2(seconds >= 30.0 && seconds < 40.0, qPrintable(QString::number(seconds)));
    // The image was transferred and verified; what failed is only the module's return.
    QCOMPARE(rig->count(1, verifyCommand, Mode::Bootloader), 1);
    ::kill(pid_t(station->processId()), SIGINT);
    // The signal ends the station in order, and the code still tells of the failed unit.
    QCOMPARE(finish(jobTimeoutMs), 13);
}

void TestCliStation::ctrlCLetsTheRunningJobsFinish()
{
    QVERIFY(rig->start(2, runner.path(QStringLiteral("hub"))));
    QVERIFY(rig->plugInBootloader(1));
    QVERIFY(rig->plugInBootloader(2));
    // The second unit is slow to verify: Ctrl+C comes while its job runs.
    rig->module(2).addFault({ FaultKind::Delay, verifyCommand, 1, 1500, QByteArray(), Mode::Bootloader });
    const QString reportPath = runner.path(QStringLiteral("units.csv"));
    startStation(QStringList { firmwareFile(), QStringLiteral("--report"), reportPath } + rig->portArguments({ 1, 2 }));
    // The module has received the verify command but holds back its answer, so the job of slot 2
    // is certain to be running when the signal goes out.
    QTRY_VERIFY_WITH_TIMEOUT(rig->count(2, verifyCommand, Mode::Bootloader) == 1, jobTimeoutMs);
    ::kill(pid_t(station->processId()), SIGINT);
    QCOMPARE(finish(jobTimeoutMs), 0);
    QStringList header;
    const QList<QVariantMap> rows = reportRows(reportPath, &header);
    QCOMPARE(rows.size(), 2);
    for (const QVariantMap& row : rows) {
        // As many fields as the header has: the row was written to its end although the station
        // was already stopping.
        QCOMPARE(row.value("(fields)").toInt(), header.size());
        QCOMPARE(row.value("code").toInt(), 0);
    }
    QVERIFY(station->readAllStandardOutput().contains("2 units passed, 0 failed.\n"));
    QVERIFY(station->readAllStandardError().contains("stopping; the running jobs finish"));
}

void TestCliStation::secondCtrlCNamesTheSlotsItLeaves()
{
    QVERIFY(rig->start(2, runner.path(QStringLiteral("hub"))));
    QVERIFY(rig->plugInBootloader(1));
    QVERIFY(rig->plugInBootloader(2));
    // The answer is held back for 4000 ms, far longer than the 300 ms between the two signals, so
    // slot 2 is still in its job when the second one arrives.
    rig->module(2).addFault({ FaultKind::Delay, verifyCommand, 1, 4000, QByteArray(), Mode::Bootloader });
    startStation(QStringList { firmwareFile() } + rig->portArguments({ 1, 2 }));
    QTRY_VERIFY_WITH_TIMEOUT(rig->count(2, verifyCommand, Mode::Bootloader) == 1, jobTimeoutMs);
    ::kill(pid_t(station->processId()), SIGINT);
    // Signals of the same kind do not queue: two sent back to back could reach the station as one.
    QTest::qWait(300);
    ::kill(pid_t(station->processId()), SIGINT);
    QVERIFY(station->waitForFinished(jobTimeoutMs));
    // Slot 2 is still verifying; slot 1 may be waiting for its unit to restart.
    const QString err = QString::fromUtf8(station->readAllStandardError());
    // Captures the list of slots. It is split and searched for slot 2 instead of being compared as
    // a whole, because slot 1 may or may not stand in it.
    const QRegularExpressionMatch left = QRegularExpression(
        QStringLiteral("tqnctl: interrupted; the modules still in a job are left as they are: (.*)\\.\n"))
                                             .match(err);
    QVERIFY2(left.hasMatch(), qPrintable(err));
    QVERIFY2(left.captured(1).split(QStringLiteral(", ")).contains(rig->link(2)), qPrintable(err));
}

void TestCliStation::relativeSlotNameIsFromTheCurrentFolder()
{
    QVERIFY(rig->start(1, runner.path(QStringLiteral("hub"))));
    QVERIFY(rig->plugInBootloader(1));
    const QString reportPath = runner.path(QStringLiteral("units.jsonl"));
    // startStation is not used because the working folder has to be set before the process starts.
    // It must be the folder that holds hub, so that "hub/slot1" leads to the link of slot 1.
    station = std::make_unique<QProcess>();
    runner.prepareProcess(*station,
        { QStringLiteral("station"), firmwareFile(), QStringLiteral("--port"), QStringLiteral("hub/slot1"),
            QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--report"), reportPath });
    station->setWorkingDirectory(runner.path(QString()));
    station->start();
    QVERIFY(station->waitForStarted());
    QCOMPARE(finish(jobTimeoutMs), 0);
    // The report names the slot by its full path, and the absence of a warning below shows that
    // the link was found at the start.
    QCOMPARE(reportRows(reportPath).constFirst().value("slot").toString(), rig->link(1));
    QVERIFY(!station->readAllStandardError().contains("warning"));
}

void TestCliStation::killLeavesWholeRows()
{
    QVERIFY(rig->start(2, runner.path(QStringLiteral("hub"))));
    QVERIFY(rig->plugInBootloader(1));
    QVERIFY(rig->plugInBootloader(2));
    // Slot 2 is held back for 3000 ms, so the first row is that of slot 1 and the kill comes while
    // slot 2 is still in its job.
    rig->module(2).addFault({ FaultKind::Delay, verifyCommand, 1, 3000, QByteArray(), Mode::Bootloader });
    const QString reportPath = runner.path(QStringLiteral("units.jsonl"));
    startStation(QStringList { firmwareFile(), QStringLiteral("--report"), reportPath } + rig->portArguments({ 1, 2 }));
    QTRY_COMPARE_WITH_TIMEOUT(reportRows(reportPath).size(), 1, jobTimeoutMs);
    ::kill(pid_t(station->processId()), SIGKILL);
    // finish would return -1 here, because a process ended by a signal has no normal exit. SIGKILL
    // cannot be caught either, so whatever is in the file was written before it.
    QVERIFY(station->waitForFinished(jobTimeoutMs));
    QFile file(reportPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.endsWith('\n'));
    const QList<QByteArray> lines = text.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject row = QJsonDocument::fromJson(lines.constFirst()).object();
    QCOMPARE(row.value("slot").toString(), rig->link(1));
    QCOMPARE(row.value("code").toInt(), 0);
    QVERIFY(row.contains("readBack")); // the last field: the row is whole
}

// Four units, each with a radio identifier of its own; the third is slow to verify, so the
// kill comes while its update runs and the fourth is plugged only then. The station started
// again leaves the two it finished alone (they stayed plugged), finishes the third and
// handles the fourth: one record per unit, and no finished unit is flashed again.
void TestCliStation::killedStationStartedAgainHandlesEachUnitOnce()
{
    // A killed station never clears the exclusive mode of the ports it held, and a pseudo-terminal
    // whose other side stays open keeps it: only root opens such a port again. A real device
    // loses the mode with its last close.
    if (::geteuid() != 0)
        QSKIP("a pseudo-terminal keeps the killed station's exclusive mode, which only root opens past");
    QVERIFY(rig->start(4, runner.path(QStringLiteral("hub"))));
    // The identifiers must be set before plug, which loads the parameters from flash. For slot 1
    // the halves are 0x25A and 0x11, shown as 025A00000011: four digits for the first half and
    // eight for the second.
    for (int slot = 1; slot <= 4; ++slot) {
        rig->module(slot).setFactoryParam(3, 0x25A);
        rig->module(slot).setFactoryParam(4, quint32(0x10 + slot));
    }
    for (int slot = 1; slot <= 3; ++slot)
        QVERIFY(rig->plug(slot));
    rig->module(3).addFault({ FaultKind::Delay, verifyCommand, 1, 4000, QByteArray(), Mode::Bootloader });
    const QString db = runner.path(QStringLiteral("line.sqlite"));
    // Both starts use the same arguments, so the second station finds the records of the first in
    // the same database.
    const QStringList arguments = QStringList { firmwareFile(), QStringLiteral("--profile"), profileFile(),
        QStringLiteral("--db"), db, QStringLiteral("--station-name"), QStringLiteral("bench-1") }
        + rig->portArguments({ 1, 2, 3, 4 });
    startStation(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(history(db).size(), 2, jobTimeoutMs);
    ::kill(pid_t(station->processId()), SIGKILL);
    QVERIFY(station->waitForFinished(jobTimeoutMs));
    // The killed station must not have left a record for the third unit, whose job was cut short.
    QCOMPARE(history(db).size(), 2);
    QVERIFY(rig->plug(4));

    startStation(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(history(db).size(), 4, jobTimeoutMs);
    // Time for a wrong second job on units 1 and 2 to begin. Without it the station would be
    // stopped as soon as the fourth record is there, and such a job could go unseen.
    QTest::qWait(2500);
    ::kill(pid_t(station->processId()), SIGINT);
    QCOMPARE(finish(jobTimeoutMs), 0);
    // The second station counts only its own work, units 3 and 4.
    QVERIFY(station->readAllStandardOutput().contains("2 units passed, 0 failed.\n"));
    for (int slot = 1; slot <= 4; ++slot) {
        const QString radioId = QStringLiteral("025A0000001%1").arg(slot); // as the window shows it
        const QList<QJsonObject> records = history(db, { QStringLiteral("--radio-id"), radioId });
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).value("slot").toString(), rig->link(slot));
        QCOMPARE(records.at(0).value("station").toString(), QStringLiteral("bench-1"));
        QCOMPARE(records.at(0).value("code").toInt(), 0);
        // Only plug clears a transcript and no unit was plugged twice, so this counts over both
        // stations: each unit had its profile written once.
        QCOMPARE(rig->count(slot, writeCommand), 1);
    }
    // Unit 3 is left out because its first update was cut short during verification, so it may
    // well be verified a second time.
    QCOMPARE(rig->count(1, verifyCommand, Mode::Bootloader), 1);
    QCOMPARE(rig->count(2, verifyCommand, Mode::Bootloader), 1);
    QCOMPARE(rig->count(4, verifyCommand, Mode::Bootloader), 1);
}

// The station writes into a server that is stopped for 30 s while units are handled: their records
// wait, the station says so while it lasts, and once the server is back every record is there once.
void TestCliStation::serverAwayDuringARunLosesNothing()
{
    constexpr qint64 outageMs = 30000;
    if (!PostgresServer::missing().isEmpty())
        QSKIP(qPrintable(PostgresServer::missing()));
    PostgresServer server;
    QString error;
    QVERIFY2(server.create(&error), qPrintable(error));
    // The schema is created by a command of its own before the station starts, and history below
    // reads through the same URL.
    const CliRun init
        = runner.run({ QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), server.url() });
    QCOMPARE(init.exitCode, 0);
    QVERIFY(init.out.startsWith("The records in the PostgreSQL database units on "));
    QVERIFY(rig->start(4, runner.path(QStringLiteral("hub"))));
    for (int slot = 1; slot <= 4; ++slot) {
        // Each unit gets an identifier of its own, 025A00000011 to 025A00000014, so that at the
        // end a lost record can be told from a doubled one.
        rig->module(slot).setFactoryParam(3, 0x25A);
        rig->module(slot).setFactoryParam(4, quint32(0x10 + slot));
    }
    QVERIFY(rig->plug(1));
    QVERIFY(rig->plug(2));
    startStation(QStringList { QStringLiteral("--json"), QStringLiteral("--profile"), profileFile(),
                     QStringLiteral("--db"), server.url() }
        + rig->portArguments({ 1, 2, 3, 4 }));
    // Two records have to be in the server before it stops, so that the run covers units handled
    // before the outage as well as during it.
    QTRY_COMPARE_WITH_TIMEOUT(history(server.url()).size(), 2, jobTimeoutMs);
    QVERIFY2(server.stop(&error), qPrintable(error));
    QElapsedTimer away;
    away.start();
    QVERIFY(rig->plug(3));
    QVERIFY(rig->plug(4));
    // Reading takes the output away from the process, so it is gathered here. Testing each piece
    // by itself could miss a line that arrives in two parts or came with an earlier read.
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += station->readAllStandardOutput())
            .contains(R"({"slot":"","text":"Database unreachable: 2 records waiting","type":"log"})"),
        30000);
    QVERIFY(said.contains(R"("text":"Database unreachable: 1 records waiting")"));
    // Away for 30 s, as a server restarted for maintenance is: the station tries again and
    // again meanwhile, and never says it has them all.
    QTest::qWait(int(qMax(qint64(0), outageMs - away.elapsed())));
    said += station->readAllStandardOutput();
    QVERIFY(!said.contains("The database has every record"));
    // The outage must not end the station, for the waiting records still have to be delivered.
    QCOMPARE(station->state(), QProcess::Running);
    QVERIFY2(server.start(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT((said += station->readAllStandardOutput())
                                 .contains(R"({"slot":"","text":"The database has every record","type":"log"})"),
        30000);
    ::kill(pid_t(station->processId()), SIGINT);
    QCOMPARE(finish(jobTimeoutMs), 0);
    // Two records from before the outage and two that waited. Together with one record per
    // identifier below, this shows that sending again added no doubles.
    QCOMPARE(history(server.url()).size(), 4);
    for (int slot = 1; slot <= 4; ++slot) {
        const QString radioId = QStringLiteral("025A0000001%1").arg(slot);
        QCOMPARE(history(server.url(), { QStringLiteral("--radio-id"), radioId }).size(), 1);
    }
}

// The words in capitals stand for arguments that exist only once the test runs, and the test
// replaces them. An empty message means that only the code is compared. No key is seeded for the
// variant of OTHERFIRMWARE, while NOIMAGE can be decrypted but holds only the letter x.
void TestCliStation::refusedBeforeAnyPortIsTouched_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("neither file nor profile") << QStringList() << 64 << "give a firmware file, a profile or both.";
    QTest::newRow("no slot") << QStringList { "PROFILE" } << 64
                             << "name the slots with --port (once per slot) or --match TEXT.";
    QTest::newRow("bad count") << QStringList { "PROFILE", "--count", "0", "SLOT" } << 64
                               << "--count takes a whole number of units, 1 or more.";
    QTest::newRow("no key") << QStringList { "OTHERFIRMWARE", "SLOT" } << 3 << "";
    QTest::newRow("no image in the file") << QStringList { "NOIMAGE", "SLOT" } << 3 << "";
    QTest::newRow("malformed profile") << QStringList { "BADPROFILE", "SLOT" } << 65 << "";
    QTest::newRow("report suffix") << QStringList { "PROFILE", "--report", "r.txt", "SLOT" } << 64
                                   << "the report must end in .csv or .jsonl.";
}

void TestCliStation::refusedBeforeAnyPortIsTouched()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, message);
    QVERIFY(rig->start(1, runner.path(QStringLiteral("hub"))));
    // A unit that is ready to be handled is plugged in, so an empty transcript at the end means
    // that the refusal came first.
    QVERIFY(rig->plug(1));
    QStringList expanded;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("PROFILE"))
            expanded << QStringLiteral("--profile") << profileFile();
        else if (argument == QLatin1String("BADPROFILE"))
            expanded << QStringLiteral("--profile")
                     << runner.writeFile(QStringLiteral("bad.json"), R"({"version": "V1.2.3 000000AB"})");
        else if (argument == QLatin1String("OTHERFIRMWARE"))
            expanded << runner.writeFile(QStringLiteral("fw_TQN_Pro_EU.enc"), QByteArray(imageBytes, 'x'));
        else if (argument == QLatin1String("NOIMAGE"))
            expanded << runner.writeFile(
                QStringLiteral("fw_TQN_Pro_NA.enc"), FirmwareTestImage::encrypt(QByteArray(imageBytes, 'x'), naKey));
        else if (argument == QLatin1String("SLOT"))
            expanded << rig->portArguments({ 1 });
        else
            expanded << argument;
    }
    const CliRun run = runner.run(QStringList { QStringLiteral("station"), QStringLiteral("--json") } + expanded);
    QCOMPARE(run.exitCode, code);
    if (!message.isEmpty())
        QCOMPARE(run.result().value("message").toString(), message);
    QCOMPARE(run.result().value("code").toInt(), code);
    if (code != 64) // a usage error is no station event
        QVERIFY(run.result().contains("slot"));
    // The refusal must come before anything is sent to the module, whatever the code was.
    QCOMPARE(rig->module(1).transcript().size(), 0);
}

void TestCliStation::terminalShowsALinePerSlot()
{
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot tell a terminal from a file, so it never draws bars");
    // Only slot 1 gets a unit. The station must end after that one and show the other slot as
    // empty all the while.
    QVERIFY(rig->start(2, runner.path(QStringLiteral("hub"))));
    QVERIFY(rig->plug(1));
    const CliRun run = runner.runOnTerminal(QStringList { QStringLiteral("station"), QStringLiteral("--profile"),
                                                profileFile(), QStringLiteral("--count"), QStringLiteral("1") }
            + rig->portArguments({ 1, 2 }),
        30000);
    QCOMPARE(run.exitCode, 0);
    const QString out = QString::fromUtf8(run.out);
    // The terminal sequence moves the cursor up two lines, one per slot, so that each drawing
    // covers the one before.
    QVERIFY2(out.contains("\033[2A"), run.out.constData()); // back up over both lines
    // The last drawing: the unit's slot waits for its removal and shows the result; the other is empty.
    const QString last = out.mid(out.lastIndexOf(QStringLiteral("\033[2A")));
    // The link is escaped because a path may hold characters with a meaning in a regular
    // expression, and " +" allows for the padding between the columns.
    const QRegularExpression done(QRegularExpression::escape(rig->link(1))
        + " Waiting for removal +Remove the unit  \\| last: passed, V1\\.2\\.3 000000AB");
    QVERIFY2(last.contains(done), qPrintable(last));
    QVERIFY2(last.contains(QRegularExpression(QRegularExpression::escape(rig->link(2)) + " Empty +No module")),
        qPrintable(last));
    // Drawn as the unit is done: its bar full, the outcome as its step.
    QVERIFY2(out.contains(QRegularExpression(QRegularExpression::escape(rig->link(1))
                 + " Done +\\[#{20}\\] 100% 2 parameters written and read back\\.")),
        qPrintable(out));
    QVERIFY(out.contains("1 units passed, 0 failed."));
}

void TestCliStation::moduleWaitingInItsBootloaderIsFinished()
{
    QVERIFY(rig->start(1, runner.path(QStringLiteral("hub"))));
    QVERIFY(rig->plug(1));
    // An earlier update was cut short: the unit waits in its bootloader.
    rig->module(1).setMode(Mode::Bootloader);
    const QString reportPath = runner.path(QStringLiteral("units.csv"));
    startStation(QStringList { firmwareFile(), QStringLiteral("--report"), reportPath, QStringLiteral("--count"),
                     QStringLiteral("1") }
        + rig->portArguments({ 1 }));
    QCOMPARE(finish(jobTimeoutMs), 0);
    const QVariantMap row = reportRows(reportPath).value(0);
    QCOMPARE(row.value("code").toInt(), 0);
    // The unit never ran its firmware before the update, so the earlier version stays empty. The
    // later one is known because the unit restarted into its firmware afterwards.
    QCOMPARE(row.value("firmwareVersion").toString(), QString());
    QCOMPARE(row.value("firmwareVersionAfter").toString(), QStringLiteral("V1.2.3 000000AB"));
    QCOMPARE(rig->module(1).receivedImage().size(), imageBytes);
    // No jump: the unit was in its bootloader already.
    QCOMPARE(rig->count(1, 11), 0);
}

// As no GUI is needed, the tests run without a display. The moc file follows because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestCliStation)
#include "tst_clistation.moc"
