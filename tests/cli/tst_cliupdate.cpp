#include "CliRunner.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "TestPlatform.h"
#include "UpdateStatusMessage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

using Fault = ModuleEmulator::Fault;
using FaultKind = ModuleEmulator::FaultKind;
using Mode = ModuleEmulator::Mode;

// update and inspect: the window's Load sequence and the file checks, from the command line.
class TestCliUpdate : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void updateReachesCodeZeroAndInspectKnowsItsCrc();
    void updateDrawsAProgressBarOnATerminal();
    void updateGoesOnWhenNobodyReads();
    void abortDuringAnUpdateLeavesNoKeyOnDisk();
    void updateStatusCodesAreExitCodes_data();
    void updateStatusCodesAreExitCodes();
    void updateWithoutPortExits12();
    void updateRefusesBeforeTheJump_data();
    void updateRefusesBeforeTheJump();
    void updateWithoutKeyForTheModuleStopsBeforeTheTransfer();
    void inspectChecksTheFileAsTheUpdateWould_data();
    void inspectChecksTheFileAsTheUpdateWould();
    void inspectNamesAMalformedKey();
    void inspectRefusesAFileWithoutKeyAsTheUpdateDoes_data();
    void inspectRefusesAFileWithoutKeyAsTheUpdateDoes();
    void inspectNeverShowsAKey();
    void inspectAndUpdateRefuseAFileThatClaimsNoSize();
    void updateIdentifiesTheModuleBeforeTheJump_data();
    void updateIdentifiesTheModuleBeforeTheJump();
    void updateRefusesAFileThatDecodesToNoImage_data();
    void updateRefusesAFileThatDecodesToNoImage();
    void inspectShowsTheImageVerdictAndBothWords();
    void fileOverTheSizeLimitIsRefusedAsSuch();
    void programLeftDumpableReadsNoKey_data();
    void programLeftDumpableReadsNoKey();
    void secondUpdateInThePauseIsRefused_data();
    void secondUpdateInThePauseIsRefused();
    void keyWrittenWithCommasIsUsed();
    void backupIsKeptAndWrittenBack_data();
    void backupIsKeptAndWrittenBack();
    void restoreNeedsABackupAndABackupAFolder();

private:
    QString firmwareFile(const QString& name, int size = 256, const QByteArray& key = QByteArray()) const;
    QStringList update(const QString& file, const QString& port) const;

    CliRunner runner;
    std::unique_ptr<ModuleEmulator> emulator;
};

namespace {
const QByteArray naKey = "00112233445566778899aabbccddeeff";
const QByteArray euKey = "FFEEDDCCBBAA99887766554433221100";
constexpr quint8 verifyCommand = 0x48;

QStringList statusTexts(const QList<QJsonObject>& lines)
{
    QStringList texts;
    for (const QJsonObject& line : lines) {
        if (line.value("type").toString() == QLatin1String("status"))
            texts.append(line.value("text").toString());
    }
    return texts;
}

QList<int> progressValues(const QList<QJsonObject>& lines)
{
    QList<int> values;
    for (const QJsonObject& line : lines) {
        if (line.value("type").toString() == QLatin1String("progress"))
            values.append(line.value("value").toInt());
    }
    return values;
}
} // namespace

void TestCliUpdate::init()
{
    QVERIFY(runner.isValid());
    runner.seedKey(QStringLiteral("TQN_Pro_NA"), naKey);
    emulator = std::make_unique<ModuleEmulator>();
    QVERIFY2(emulator->start(), qPrintable(emulator->errorString()));
    emulator->setVariantKey(naKey);
    emulator->setBootloaderVersion(2, 1, 0);
    emulator->setFirmwareVersion(3, 2, 1, 0xABCD);
}

void TestCliUpdate::cleanup()
{
    emulator.reset();
}

QString TestCliUpdate::firmwareFile(const QString& name, int size, const QByteArray& key) const
{
    return runner.writeFile(
        name, FirmwareTestImage::encrypt(FirmwareTestImage::pattern(size), key.isEmpty() ? naKey : key));
}

QStringList TestCliUpdate::update(const QString& file, const QString& port) const
{
    return { QStringLiteral("update"), file, QStringLiteral("--port"), port };
}

void TestCliUpdate::updateReachesCodeZeroAndInspectKnowsItsCrc()
{
    const QString file = firmwareFile(QStringLiteral("fw_TQN_Pro_NA.enc"));
    const CliRun run = runner.run(update(file, emulator->portName()) + QStringList { QStringLiteral("--json") });
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> lines = run.jsonLines();
    QVERIFY(!lines.isEmpty());
    QCOMPARE(statusTexts(lines),
        QStringList({ "TQN Pro firmware V1.2.3 0000ABCD", "Jumping device to bootloader mode",
            "Beginning TQN Pro Firmware update", "Opening Serial Port", "Checking hardware type",
            "Bootloader version: V.2.1.0 (TQN_Pro_NA)", "Reading firmware file", "Setting up firmware transfer",
            "Sending file to TQN Pro", "Verifying load" }));
    const QList<int> progress = progressValues(lines);
    QVERIFY(progress.size() > 10);
    QCOMPARE(progress.first(), 0);
    QCOMPARE(progress.last(), 100);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    const QJsonObject result = run.result();
    QCOMPARE(result.value("type").toString(), QStringLiteral("result"));
    QCOMPARE(result.value("code").toInt(), 0);
    QCOMPARE(result.value("message").toString(), QStringLiteral("Firmware update succeeded!"));
    QFile sent(file);
    QVERIFY(sent.open(QIODevice::ReadOnly));
    QCOMPARE(emulator->receivedImage(), sent.readAll());

    QByteArray verifyPayload;
    for (const ModuleEmulator::Frame& frame : emulator->transcript()) {
        if (frame.mode == Mode::Bootloader && quint8(frame.bytes.at(1)) == verifyCommand)
            verifyPayload = frame.bytes.mid(3, 4);
    }
    QCOMPARE(verifyPayload.size(), 4);
    const QString acceptedCrc = QString::asprintf("0x%08X", qFromLittleEndian<quint32>(verifyPayload.constData()));
    const CliRun inspect = runner.run({ QStringLiteral("inspect"), file, QStringLiteral("--json") });
    QCOMPARE(inspect.exitCode, 0);
    const QJsonObject variant = inspect.result().value("variants").toArray().at(0).toObject();
    QCOMPARE(variant.value("name").toString(), QStringLiteral("TQN_Pro_NA"));
    QCOMPARE(variant.value("crc").toString(), acceptedCrc);
}

void TestCliUpdate::updateDrawsAProgressBarOnATerminal()
{
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot tell a terminal from a file, so it never draws bars");
    emulator->setMode(Mode::Bootloader); // updated at once: the bars are the point
    const QString file = firmwareFile(QStringLiteral("fw.enc"));
    const CliRun run = runner.runOnTerminal(update(file, emulator->portName()));
    QCOMPARE(run.exitCode, 0);
    const QByteArray fullBar = "\r[" + QByteArray(40, '#') + "] 100%";
    QVERIFY2(run.out.contains(fullBar), run.out.constData());
    QVERIFY(run.out.contains("\r[##"));
    QVERIFY(run.out.contains("Sending file to TQN Pro"));
    QVERIFY(run.out.contains("Firmware update succeeded!"));
    QVERIFY(!run.out.contains("Progress:"));
}

void TestCliUpdate::updateGoesOnWhenNobodyReads()
{
    emulator->setMode(Mode::Bootloader); // updated at once: the output is the point
    const QString file = firmwareFile(QStringLiteral("fw.enc"));
    runner.useCLocale();
    const CliRun run = runner.runWithoutReader(update(file, emulator->portName()));
    QCOMPARE(emulator->receivedImage().size(), 256);
    // The module is updated, but the caller was told nothing: that is a failure of its own.
    QCOMPARE(run.exitCode, 74);
    QCOMPARE(run.err, QByteArray("tqnctl: the standard output could not be written: Broken pipe\n"));
}

// A crash while the key is in memory: whatever the system would write as a core must not
// hold the key in any of its forms.
void TestCliUpdate::abortDuringAnUpdateLeavesNoKeyOnDisk()
{
    QTemporaryDir cores;
    QVERIFY(cores.isValid());
    emulator->setMode(Mode::Bootloader); // updated at once: the key is read all the same
    const QString file = firmwareFile(QStringLiteral("fw.enc"), 64 * 1024);
    QProcess process;
    runner.prepareProcess(process, update(file, emulator->portName()) + QStringList { "--json" });
    // Cores allowed and written where the test looks, as a shell with ulimit -c unlimited would.
    process.setArguments(
        QStringList { "-c", "ulimit -c unlimited && exec \"$0\" \"$@\"", process.program() } + process.arguments());
    process.setProgram(QStringLiteral("sh"));
    process.setWorkingDirectory(cores.path());
    process.start();
    QVERIFY(process.waitForStarted());
    // Aborted once the transfer runs: the key has been read and the image decrypted with it.
    QTRY_VERIFY_WITH_TIMEOUT(emulator->receivedImage().size() >= 4096, 20000);
    const qint64 pid = process.processId(); // the shell's, which tqnctl took over
    QCOMPARE(::kill(pid_t(pid), SIGABRT), 0);
    QVERIFY(process.waitForFinished(10000));
    CliRunner::removeLockFilesOf(pid);
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), SIGABRT);
    const QByteArray raw = QByteArray::fromHex(naKey);
    for (const QString& name : QDir(cores.path()).entryList(QDir::Files)) {
        QFile core(cores.filePath(name));
        QVERIFY(core.open(QIODevice::ReadOnly));
        const QByteArray bytes = core.readAll();
        QVERIFY2(!bytes.contains(raw), qPrintable(name + " holds the key's bytes"));
        QVERIFY2(!bytes.toLower().contains(naKey.toLower()), qPrintable(name + " holds the key as text"));
        const QString wide = QString::fromLatin1(naKey);
        QVERIFY2(!bytes.contains(QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2)),
            qPrintable(name + " holds the key as UTF-16"));
    }
}

// Where the jump is not what a row is about, the module waits in its bootloader already and is
// updated without the jump and the pause.
void TestCliUpdate::updateStatusCodesAreExitCodes_data()
{
    QTest::addColumn<QString>("fileName"); // empty: no file at all
    QTest::addColumn<int>("start"); // 0: no such port, so nothing was sent; 1: firmware running; 2: in its bootloader
    QTest::addColumn<quint32>("hardwareId");
    QTest::addColumn<QByteArray>("moduleKey");
    QTest::addColumn<int>("faultKind"); // -1: none
    QTest::addColumn<int>("faultCommand");
    QTest::addColumn<int>("code");

    const quint32 na = ModuleEmulator::hardwareIdNA;
    QTest::newRow("0 success") << "fw.enc" << 1 << na << naKey << -1 << 0 << 0;
    QTest::newRow("1 no such port") << "fw.enc" << 0 << na << naKey << -1 << 0 << 1;
    QTest::newRow("2 bootloader silent") << "fw.enc" << 1 << na << naKey << int(FaultKind::NoReply) << 0x0F << 2;
    QTest::newRow("5 receive failure") << "fw.enc" << 2 << na << naKey << int(FaultKind::ReplyCode) << 0x42 << 5;
    QTest::newRow("6 unknown hardware") << "fw.enc" << 1 << 0x12345678u << naKey << -1 << 0 << 6;
    // An EU file under the EU key, which is stored for the check before the jump.
    QTest::newRow("7 other variant") << "fw_TQN_Pro_EU.enc" << 2 << na << naKey << -1 << 0 << 7;
    QTest::newRow("8 CRC mismatch") << "fw.enc" << 2 << na << euKey << -1 << 0 << 8;
}

void TestCliUpdate::updateStatusCodesAreExitCodes()
{
    QFETCH(QString, fileName);
    QFETCH(int, start);
    QFETCH(quint32, hardwareId);
    QFETCH(QByteArray, moduleKey);
    QFETCH(int, faultKind);
    QFETCH(int, faultCommand);
    QFETCH(int, code);
    emulator->setHardwareId(hardwareId);
    emulator->setVariantKey(moduleKey);
    if (start == 2)
        emulator->setMode(Mode::Bootloader);
    if (faultKind >= 0)
        emulator->addFault({ FaultKind(faultKind), quint8(faultCommand), 1, 0x14, QByteArray(), Mode::Bootloader });
    const QString file = firmwareFile(fileName, 256, fileName.contains("TQN_Pro_EU") ? euKey : naKey);
    const QString port = start ? emulator->portName() : QStringLiteral("/nonexistent/tty");

    runner.seedKey(QStringLiteral("TQN_Pro_EU"), euKey); // so that an EU file gets past the check before the jump
    const CliRun run = runner.run(update(file, port));
    runner.removeKey(QStringLiteral("TQN_Pro_EU"));
    QCOMPARE(run.exitCode, code);
    QByteArray message = UpdateStatusMessage::forCode(code).text.toUtf8();
    if (!start)
        message += "\nThe port /nonexistent/tty does not exist.";
    QVERIFY2((code == 0 ? run.out : run.err).endsWith(message + '\n'), run.out + run.err);
    QCOMPARE(run.out.startsWith("TQN Pro firmware V1.2.3 0000ABCD\nJumping device to bootloader mode\n"), start == 1);
    QCOMPARE(run.out.startsWith("The TQN Pro is already in its bootloader; updating it.\n"), start == 2);
    QCOMPARE(run.out.contains("\nBeginning TQN Pro Firmware update\n"), start > 0);
    QVERIFY(!run.out.contains('\r'));
    QCOMPARE(run.out.contains("Progress: 100%\n"), code == 0);
}

void TestCliUpdate::updateWithoutPortExits12()
{
    const CliRun run = runner.run(update(firmwareFile(QStringLiteral("fw.enc")), QString()) + QStringList { "--json" });
    QCOMPARE(run.exitCode, 12);
    QCOMPARE(run.jsonLines().size(), 1);
    QCOMPARE(run.result().value("message").toString(), QStringLiteral("No serial port found."));
    QVERIFY(!emulator->waitForFrames(1, 0));
}

// A file the update would refuse, or one no stored key can decode, is refused before the
// module is sent into its bootloader: nothing reaches the module.
void TestCliUpdate::updateRefusesBeforeTheJump_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("size"); // -1: no file
    QTest::addColumn<bool>("naKeyStored");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // The code's own text, then why, as the many-module update says it.
    const QString readError = QStringLiteral("Error reading file.  Firmware update failed. ");
    QTest::newRow("missing") << "fw.enc" << -1 << true << 3 << readError + "The file does not exist.";
    QTest::newRow("wrong suffix") << "fw.bin" << 256 << true << 3 << readError + "The suffix is not \"enc\".";
    QTest::newRow("empty") << "fw.enc" << 0 << true << 3 << readError + "The file cannot be read or is empty.";
    QTest::newRow("1001 bytes") << "fw.enc" << 1001 << true << 3 << readError + "The size is not a multiple of 4.";
    QTest::newRow("both names")
        << "TQN_Pro_NA_TQN_Pro_EU.enc" << 256 << true << 7
        << "The TQN Pro regional variant does not match firmware file. The file name rules out every variant.";
    QTest::newRow("EU file, no EU key")
        << "fw_TQN_Pro_EU.enc" << 256 << true << 3
        << "No firmware key is stored for TQN_Pro_EU.  Set it with: tqnctl keys set TQN_Pro_EU --from-file FILE";
    QTest::newRow("no key at all")
        << "fw.enc" << 256 << false << 3
        << "No firmware key is stored for TQN_Pro_NA or TQN_Pro_EU.  Set one with: tqnctl keys "
           "set TQN_Pro_NA --from-file FILE (or TQN_Pro_EU)";
}

void TestCliUpdate::updateRefusesBeforeTheJump()
{
    QFETCH(QString, fileName);
    QFETCH(int, size);
    QFETCH(bool, naKeyStored);
    QFETCH(int, code);
    QFETCH(QString, message);
    if (!naKeyStored)
        runner.removeKey(QStringLiteral("TQN_Pro_NA"));
    const QString file = size < 0 ? runner.path(fileName) : firmwareFile(fileName, size);
    if (size < 0)
        QFile::remove(file);

    QElapsedTimer timer;
    timer.start();
    const CliRun run = runner.run(update(file, emulator->portName()));
    QVERIFY2(timer.elapsed() < 2900, "the refusal waited for the bootloader's 3000 ms");
    QCOMPARE(run.exitCode, code);
    QCOMPARE(QString::fromUtf8(run.err), message + '\n');
    QCOMPARE(run.out, QByteArray());
    QVERIFY(!emulator->waitForFrames(1, 200));
}

// The file's name allows both variants and only the EU key is stored: the module, an NA one,
// is identified and the update ends before the flash address, with the module still unflashed.
void TestCliUpdate::updateWithoutKeyForTheModuleStopsBeforeTheTransfer()
{
    runner.removeKey(QStringLiteral("TQN_Pro_NA"));
    runner.seedKey(QStringLiteral("TQN_Pro_EU"), euKey);
    // A real image under the EU key, so that the check before the jump lets it pass.
    const CliRun run = runner.run(update(firmwareFile(QStringLiteral("fw.enc"), 256, euKey), emulator->portName()));
    runner.removeKey(QStringLiteral("TQN_Pro_EU"));
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.out.contains("\nBootloader version: V.2.1.0 (TQN_Pro_NA)\nNo firmware key for TQN_Pro_NA\n"), run.out);
    QCOMPARE(run.err, QByteArray("Error reading file.  Firmware update failed.\n"));
    QList<quint8> bootloaderCommands;
    for (const ModuleEmulator::Frame& frame : emulator->transcript()) {
        if (frame.mode == Mode::Bootloader)
            bootloaderCommands.append(quint8(frame.bytes.at(1)));
    }
    QCOMPARE(bootloaderCommands, QList<quint8>({ 0x0F, 0x15 }));
}

void TestCliUpdate::inspectChecksTheFileAsTheUpdateWould_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("size"); // -1: no file
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("naAllowed");
    QTest::addColumn<bool>("euAllowed");
    QTest::addColumn<bool>("naCrc");

    QTest::newRow("NA file") << "fw_TQN_Pro_NA.enc" << 256 << 0 << true << false << true;
    QTest::newRow("neutral name, suffix in capitals") << "fw.ENC" << 256 << 0 << true << true << true;
    QTest::newRow("other name in the folder only") << "TQN_Pro_EU/fw.enc" << 256 << 0 << true << true << true;
    // No EU key is stored: the update would refuse it.
    QTest::newRow("EU file") << "fw_TQN_Pro_EU.enc" << 256 << 3 << false << true << false;
    QTest::newRow("both names") << "TQN_Pro_NA_TQN_Pro_EU.enc" << 256 << 7 << false << false << false;
    QTest::newRow("wrong suffix") << "fw.enc.bak" << 256 << 3 << true << true << false;
    QTest::newRow("1001 bytes") << "fw.enc" << 1001 << 3 << true << true << false;
    QTest::newRow("empty") << "fw.enc" << 0 << 3 << true << true << false;
    QTest::newRow("missing") << "fw.enc" << -1 << 3 << true << true << false;
}

void TestCliUpdate::inspectChecksTheFileAsTheUpdateWould()
{
    QFETCH(QString, fileName);
    QFETCH(int, size);
    QFETCH(int, code);
    QFETCH(bool, naAllowed);
    QFETCH(bool, euAllowed);
    QFETCH(bool, naCrc);
    QVERIFY(QDir(runner.path(QString())).mkpath(QStringLiteral("TQN_Pro_EU")));
    const QString file = size < 0 ? runner.path(fileName) : firmwareFile(fileName, size);
    if (size < 0)
        QFile::remove(file);

    const CliRun run = runner.run({ QStringLiteral("inspect"), file, QStringLiteral("--json") });
    QCOMPARE(run.exitCode, code);
    const QJsonObject result = run.result();
    QCOMPARE(result.value("code").toInt(), code);
    const QJsonArray variants = result.value("variants").toArray();
    QCOMPARE(variants.size(), 2);
    QCOMPARE(variants.at(0).toObject().value("allowed").toBool(), naAllowed);
    QCOMPARE(variants.at(1).toObject().value("allowed").toBool(), euAllowed);
    QCOMPARE(variants.at(0).toObject().contains("crc"), naCrc);
    QVERIFY(!variants.at(1).toObject().contains("crc")); // no EU key configured
    QCOMPARE(variants.at(1).toObject().value("keyConfigured").toBool(), false);
    if (size >= 0) {
        QCOMPARE(result.value("size").toInt(), size);
        QCOMPARE(result.value("sizeMultipleOf4").toBool(), size % 4 == 0);
    }
}

// A stored text that is no key is called malformed, not missing; the text itself is not shown.
void TestCliUpdate::inspectNamesAMalformedKey()
{
    runner.seedKey(QStringLiteral("TQN_Pro_EU"), "0123 4567 89AB");
    const CliRun run = runner.run({ QStringLiteral("inspect"), firmwareFile(QStringLiteral("fw.enc")) });
    runner.removeKey(QStringLiteral("TQN_Pro_EU"));
    QVERIFY2(run.out.contains("TQN_Pro_EU: allowed; no CRC, the stored key is malformed\n"), run.out.constData());
    QVERIFY(!run.out.contains("0123"));
}

// No stored key decodes the file for a variant its name allows: inspect exits and says what
// the update says, and the update sends nothing.
void TestCliUpdate::inspectRefusesAFileWithoutKeyAsTheUpdateDoes_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("naKeyText"); // empty: none stored
    QTest::addColumn<QString>("message");
    QTest::newRow("EU file, no EU key")
        << "fw_TQN_Pro_EU.enc" << naKey
        << "No firmware key is stored for TQN_Pro_EU.  Set it with: tqnctl keys set TQN_Pro_EU --from-file FILE";
    QTest::newRow("no key at all") << "fw.enc" << QByteArray()
                                   << "No firmware key is stored for TQN_Pro_NA or TQN_Pro_EU.  Set one with: tqnctl "
                                      "keys set TQN_Pro_NA --from-file FILE (or TQN_Pro_EU)";
    QTest::newRow("NA file, malformed NA key") << "fw_TQN_Pro_NA.enc" << QByteArray("0123 4567 89AB")
                                               << "The stored firmware key for TQN_Pro_NA is malformed.";
}

void TestCliUpdate::inspectRefusesAFileWithoutKeyAsTheUpdateDoes()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, naKeyText);
    QFETCH(QString, message);
    const QString file = firmwareFile(fileName);
    runner.removeKey(QStringLiteral("TQN_Pro_NA"));
    if (!naKeyText.isEmpty())
        runner.seedKey(QStringLiteral("TQN_Pro_NA"), naKeyText);
    const CliRun inspect = runner.run({ QStringLiteral("inspect"), file });
    const CliRun json = runner.run({ QStringLiteral("inspect"), file, QStringLiteral("--json") });
    const CliRun update = runner.run(this->update(file, emulator->portName()));
    QCOMPARE(inspect.exitCode, 3);
    QCOMPARE(QString::fromUtf8(inspect.err), message + '\n');
    QCOMPARE(json.exitCode, 3);
    QCOMPARE(json.result().value("ok").toBool(true), false);
    QCOMPARE(json.result().value("message").toString(), message);
    QCOMPARE(update.exitCode, 3);
    QCOMPARE(QString::fromUtf8(update.err), message + '\n');
    QVERIFY(!emulator->waitForFrames(1, 0));
}

void TestCliUpdate::inspectNeverShowsAKey()
{
    runner.seedKey(QStringLiteral("TQN_Pro_EU"), euKey);
    const QString file = firmwareFile(QStringLiteral("fw.enc"));
    for (const QStringList& extra : { QStringList(), QStringList { QStringLiteral("--json") } }) {
        const CliRun run = runner.run(QStringList { QStringLiteral("inspect"), file } + extra);
        QCOMPARE(run.exitCode, 0);
        const QByteArray all = (run.out + run.err).toLower();
        QVERIFY(all.contains("crc"));
        QVERIFY(!all.contains(naKey.toLower()));
        QVERIFY(!all.contains(euKey.toLower()));
    }
}

// A kernel file reads as text but reports the size 0, which is what the update announces:
// inspect gives the update's verdict on it, not one of its own.
void TestCliUpdate::inspectAndUpdateRefuseAFileThatClaimsNoSize()
{
    const QString file = runner.path(QStringLiteral("fw.enc"));
    QFile::remove(file);
    QVERIFY(QFile::link(QStringLiteral("/proc/version"), file));
    const CliRun inspect = runner.run({ QStringLiteral("inspect"), file, QStringLiteral("--json") });
    QCOMPARE(inspect.exitCode, 3);
    QCOMPARE(inspect.result().value("readable").toBool(), false);
    QCOMPARE(inspect.result().value("message").toString(), QString("The file cannot be read or is empty."));
    const CliRun update = runner.run(
        { QStringLiteral("update"), file, QStringLiteral("--port"), emulator->portName(), QStringLiteral("--json") });
    QCOMPARE(update.exitCode, 3);
    QVERIFY(!emulator->waitForFrames(1, 0));
}

// Only a module whose firmware tells its version gets the jump; one waiting in its bootloader is
// updated without it and without the pause; on a port where nothing answers, nothing more is sent.
void TestCliUpdate::updateIdentifiesTheModuleBeforeTheJump_data()
{
    // 0 firmware running, 1 in its bootloader, 2 another device, 3 a bootloader of unknown hardware
    QTest::addColumn<int>("moduleState");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("firstBytes"); // what the port received first
    QTest::newRow("firmware answers") << 0 << 0
                                      << QByteArray::fromHex("0800"
                                                             "0B00"
                                                             "FF0F00B1");
    QTest::newRow("already in its bootloader") << 1 << 0
                                               << QByteArray::fromHex("0800"
                                                                      "FF0F00B1"
                                                                      "FF0F00B1"
                                                                      "FF1500B1");
    QTest::newRow("nothing answers") << 2 << 2
                                     << QByteArray::fromHex("0800"
                                                            "FF0F00B1");
    QTest::newRow("bootloader of unknown hardware") << 3 << 6
                                                    << QByteArray::fromHex("0800"
                                                                           "FF0F00B1");
}

void TestCliUpdate::updateIdentifiesTheModuleBeforeTheJump()
{
    QFETCH(int, moduleState);
    QFETCH(int, code);
    QFETCH(QByteArray, firstBytes);
    if (moduleState == 1 || moduleState == 3)
        emulator->setMode(Mode::Bootloader);
    if (moduleState == 3)
        emulator->setHardwareId(0x12345678);
    emulator->setSilent(moduleState == 2);
    const QString port = emulator->portName();
    const QStringList arguments = update(firmwareFile(QStringLiteral("TQN_Pro_NA_fw.enc")), port);
    QElapsedTimer timer;
    timer.start();
    CliRun run;
    std::atomic<bool> ended { false };
    std::thread child([&] {
        run = runner.run(arguments);
        ended = true;
    });
    // When the first bootloader frame arrives; the update after it takes what a loaded machine makes it.
    qint64 firstFrameMs = -1;
    while (!ended && firstFrameMs < 0) {
        if (emulator->receivedBytes().contains(QByteArray::fromHex("FF0F00B1")))
            firstFrameMs = timer.elapsed();
        QThread::msleep(5);
    }
    child.join();
    const qint64 elapsedMs = timer.elapsed();
    QCOMPARE(run.exitCode, code);
    QVERIFY2(emulator->receivedBytes().startsWith(firstBytes), emulator->receivedBytes().toHex().constData());
    const QString out = QString::fromUtf8(run.out);
    QCOMPARE(out.startsWith("TQN Pro firmware V1.2.3 0000ABCD\nJumping device to bootloader mode\n"), moduleState == 0);
    QCOMPARE(out.startsWith("The TQN Pro is already in its bootloader; updating it.\n"), moduleState == 1);
    QCOMPARE(out.contains("\nBeginning TQN Pro Firmware update\n"), moduleState < 2);
    QCOMPARE(emulator->receivedBytes().contains(QByteArray::fromHex("0B00")), moduleState == 0);
    if (moduleState == 0)
        QVERIFY2(elapsedMs >= 3000, qPrintable(QString::number(elapsedMs)));
    if (moduleState == 1)
        // No pause: the unanswered question (1000 ms) and the pause (3000 ms) would come first.
        QVERIFY2(firstFrameMs >= 0 && firstFrameMs < 4000, qPrintable(QString::number(firstFrameMs)));
    if (moduleState == 2) {
        QCOMPARE(emulator->receivedBytes(), firstBytes);
        const QString line = "No TQN Pro answered on " + port + ": neither its firmware nor its bootloader.";
        QCOMPARE(out, line + '\n');
        QCOMPARE(QString::fromUtf8(run.err),
            line + " Could not communicate with TQN Pro.  Verify that you are in bootloader mode and try again.\n");
    }
    // The same verdict as when the identifier comes after a jump.
    if (moduleState == 3) {
        QCOMPARE(emulator->receivedBytes(), firstBytes);
        QCOMPARE(out, QString());
        QCOMPARE(
            QString::fromUtf8(run.err), QString("Hardware type does not match TQN Pro.  Firmware update failed.\n"));
    }
}

// Host and module decode a file under another key alike: without the check, its CRC matches
// and the module is left with firmware that cannot start.
void TestCliUpdate::updateRefusesAFileThatDecodesToNoImage_data()
{
    QTest::addColumn<bool>("randomBytes"); // else: a real image under another key
    QTest::addColumn<bool>("force");
    QTest::newRow("random bytes") << true << false;
    QTest::newRow("another key") << false << false;
    QTest::newRow("random bytes, forced") << true << true;
}

void TestCliUpdate::updateRefusesAFileThatDecodesToNoImage()
{
    QFETCH(bool, randomBytes);
    QFETCH(bool, force);
    constexpr int imageBytes = 4096; // any size: what decides is what the bytes decode to
    const QString name = QStringLiteral("TQN_Pro_NA_x.enc");
    const QString file
        = randomBytes ? runner.writeFile(name, QByteArray(imageBytes, '\x5A')) : firmwareFile(name, imageBytes, euKey);
    const QString refusal = "TQN_Pro_NA_x.enc does not decode to a firmware image for TQN_Pro_NA.  The stored key "
                            "is wrong, the file is the wrong file, or it is damaged.";
    QStringList arguments = update(file, emulator->portName());
    if (force)
        arguments << QStringLiteral("--force-image");
    const CliRun run = runner.run(arguments, 120000);
    if (!force) {
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(QString::fromUtf8(run.err), refusal + "  Nothing was sent; --force-image sends it anyway.\n");
        QCOMPARE(run.out, QByteArray());
        QTest::qWait(200);
        QCOMPARE(emulator->receivedBytes(), QByteArray());
        return;
    }
    // As before the check: the module takes what it is given.
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith((refusal + "\nTQN Pro firmware ").toUtf8()));
    QCOMPARE(emulator->receivedImage().size(), imageBytes);
}

void TestCliUpdate::inspectShowsTheImageVerdictAndBothWords()
{
    const QString good = firmwareFile(QStringLiteral("TQN_Pro_NA_fw.enc"));
    CliRun run = runner.run({ QStringLiteral("inspect"), good });
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(", image plausible (stack pointer 0x20020000, reset handler 0x080100FF)\n"),
        run.out.constData());

    const QString bad = runner.writeFile(QStringLiteral("TQN_Pro_NA_x.enc"), QByteArray(256, '\x5A'));
    run = runner.run({ QStringLiteral("inspect"), bad, QStringLiteral("--json") });
    QCOMPARE(run.exitCode, 3);
    const QJsonObject result = run.result();
    QCOMPARE(result.value("message").toString(),
        QString("TQN_Pro_NA_x.enc does not decode to a firmware image for TQN_Pro_NA.  The stored key is wrong, the "
                "file is the wrong file, or it is damaged."));
    const QJsonObject image = result.value("variants").toArray().at(0).toObject().value("image").toObject();
    QCOMPARE(image.value("plausible").toBool(true), false);
    QVERIFY(image.value("stackPointer").toString().startsWith("0x"));
    QVERIFY(image.value("resetHandler").toString().startsWith("0x"));
    QVERIFY(image.value("reason").toString().contains("reset handler"));
    run = runner.run({ QStringLiteral("inspect"), bad });
    QVERIFY2(QString::fromUtf8(run.out).contains(QRegularExpression(
                 "\nTQN_Pro_NA: allowed, CRC-32 0x[0-9A-F]{8}, image implausible \\(stack pointer 0x[0-9A-F]{8}, "
                 "reset handler 0x[0-9A-F]{8}\\): its ")),
        run.out.constData());
}

// A file too large for the update to hold is refused in those words, and nothing calls any
// variant allowed for it.
void TestCliUpdate::fileOverTheSizeLimitIsRefusedAsSuch()
{
    const QString file = runner.path(QStringLiteral("huge.enc"));
    QFile sparse(file);
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    QVERIFY(sparse.resize(2147479552)); // one word over the limit; sparse, so nothing is written
    sparse.close();
    const QString message = QStringLiteral("The file is larger than 2147479551 bytes, the most an update can hold.");

    const CliRun inspect = runner.run({ QStringLiteral("inspect"), file });
    QCOMPARE(inspect.exitCode, 3);
    QCOMPARE(QString::fromUtf8(inspect.err), message + QLatin1Char('\n'));
    QVERIFY2(!inspect.out.contains("allowed"), inspect.out.constData());
    const CliRun update = runner.run(this->update(file, emulator->portName()) + QStringList { "--json" });
    QCOMPARE(update.exitCode, 3);
    QCOMPARE(update.result().value("message").toString(), "Error reading file.  Firmware update failed. " + message);
    QVERIFY(emulator->transcript().isEmpty());
}

// A crash must not leave the keys in a core file: when the system refuses to make tqnctl
// non-dumpable, it says so and stops, whatever the command, before it reads a key.
void TestCliUpdate::programLeftDumpableReadsNoKey_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("update") << QStringList { QStringLiteral("update") };
    QTest::newRow("inspect") << QStringList { QStringLiteral("inspect") };
    QTest::newRow("keys status") << QStringList { QStringLiteral("keys"), QStringLiteral("status") };
}

void TestCliUpdate::programLeftDumpableReadsNoKey()
{
    QFETCH(QStringList, arguments);
    if (!TQN_POSIX)
        QSKIP("the Qt-only build has no call that makes a process non-dumpable");
    if (arguments.first() != QLatin1String("keys"))
        arguments.append(firmwareFile(QStringLiteral("fw.enc")));
    if (arguments.first() == QLatin1String("update"))
        arguments << QStringLiteral("--port") << emulator->portName();
    const CliRun run
        = runner.runVia({ QStringLiteral("env"), QStringLiteral("LD_PRELOAD=" TQN_REFUSED_NONDUMPABLE_PATH),
                            QStringLiteral("ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0") },
            arguments);
    QCOMPARE(run.exitCode, 73);
    QCOMPARE(run.err,
        QByteArray("The system refused to keep tqnctl out of core dumps, where a crash would leave the firmware "
                   "keys.  It stops before reading any key.\n"));
    QCOMPARE(run.out, QByteArray());
    QVERIFY(!emulator->waitForFrames(1, 0));
}

// The port's lock is held from the version request to the end of the update: in the pause after
// the jump, while the port is closed, a second update finds it taken and sends nothing.
void TestCliUpdate::secondUpdateInThePauseIsRefused_data()
{
    QTest::addColumn<bool>("manyModuleRun");
    QTest::newRow("one module") << false;
    QTest::newRow("many-module run") << true;
}

void TestCliUpdate::secondUpdateInThePauseIsRefused()
{
    if (!TQN_POSIX)
        QSKIP("the Qt-only build takes no lock of its own beyond Qt's");
    QFETCH(bool, manyModuleRun);
    const QString port = emulator->portName();
    const QString firstFile = firmwareFile(QStringLiteral("first.enc"), 1024);
    const QString secondFile = firmwareFile(QStringLiteral("second.enc"), 512);
    QStringList firstArguments = update(firstFile, port);
    if (manyModuleRun)
        firstArguments << QStringLiteral("--report") << runner.path(QStringLiteral("report.csv"));
    QProcess first;
    runner.prepareProcess(first, firstArguments);
    first.start();
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(emulator->mode() == Mode::Bootloader, 15000);
    QElapsedTimer sinceJump;
    sinceJump.start();
    // The jump's exchange waits 1000 ms for the reply that does not come, then closes the port;
    // the module's start-up goes on until 3000 ms after the jump.
    QTest::qWait(1500);
    const QList<ModuleEmulator::Frame> beforeSecond = emulator->transcript();
    const qint64 secondStartMs = sinceJump.elapsed();
    const CliRun second = runner.run(update(secondFile, port));
    QVERIFY2(secondStartMs < 2500, qPrintable(QString::number(secondStartMs)));
    QCOMPARE(emulator->transcript().size(), beforeSecond.size());
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(second.err.startsWith("Error opening serial port.  Firmware update failed.\nThe port " + port.toUtf8()),
        second.err.constData());

    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    QFile sent(firstFile);
    QVERIFY(sent.open(QIODevice::ReadOnly));
    QCOMPARE(emulator->receivedImage(), sent.readAll());
}

// By hand, without quotes, a key with commas reads from the settings file as a list of texts.
void TestCliUpdate::keyWrittenWithCommasIsUsed()
{
    QFile settings(runner.settingsFile());
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray listed;
    for (int k = 0; k < naKey.size(); k += 2)
        listed += (k ? "," : "") + naKey.mid(k, 2);
    settings.write("[FirmwareKeys]\nTQN_Pro_NA=" + listed + "\n");
    settings.close();
    emulator->setMode(Mode::Bootloader); // updated at once: the key is the point
    const QString file = firmwareFile(QStringLiteral("commas.enc"));
    const CliRun run = runner.run(update(file, emulator->portName()));
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QVERIFY2(run.out.endsWith("Firmware update succeeded!\n"), run.out.constData());
}

void TestCliUpdate::backupIsKeptAndWrittenBack_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("said") << false;
    QTest::newRow("written back") << true;
}

// The module's working values differ from its flash; the update's restart brings the flash's back.
void TestCliUpdate::backupIsKeptAndWrittenBack()
{
    QFETCH(bool, restore);
    emulator->setRebootAfterUpdate(true);
    emulator->setFactoryParam(1, 10);
    emulator->setFactoryParam(2, 57600);
    emulator->setFactoryParam(4, 0x1111);
    emulator->setParam(1, 17);
    emulator->setParam(2, 115200);
    const QString folder = runner.path(restore ? "backups-restored" : "backups-said");
    QStringList arguments = update(firmwareFile(QStringLiteral("fw_TQN_Pro_NA.enc")), emulator->portName())
        + QStringList { "--json", "--backup", folder };
    if (restore)
        arguments << "--restore";
    const CliRun run = runner.run(arguments, 60000);
    QCOMPARE(run.exitCode, 0);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression("^123400001111-\\d{8}-\\d{6}\\.json$").match(files.first()).hasMatch(),
        qPrintable(files.first()));
    const QStringList texts = statusTexts(run.jsonLines());
    // Kept before the version question that decides the jump.
    QCOMPARE(texts.mid(0, 2),
        QStringList({ "The configuration of the TQN Pro is kept in " + QDir(folder).filePath(files.first()) + ".",
            "TQN Pro firmware V1.2.3 0000ABCD" }));
    const int changed
        = texts.indexOf("The update changed the TQN Pro's configuration: power level 10 dBm (before: 17), "
                        "UART baud rate 57600 (before: 115200).");
    QVERIFY2(changed > texts.indexOf("Verifying load"), qPrintable(texts.join(" | ")));
    QCOMPARE(run.result().value("message").toString(), QString("Firmware update succeeded!"));
    QCOMPARE(emulator->flashParam(1), restore ? 17u : 10u);
    QCOMPARE(emulator->flashParam(2), restore ? 115200u : 57600u);
    QCOMPARE(emulator->flashParam(4), 0x1111u);
    QCOMPARE(texts.contains("Writing the backup back."), restore);
}

void TestCliUpdate::restoreNeedsABackupAndABackupAFolder()
{
    const QString file = firmwareFile(QStringLiteral("fw_TQN_Pro_NA.enc"));
    CliRun run = runner.run(update(file, emulator->portName()) + QStringList { "--restore" });
    QCOMPARE(run.exitCode, 64);
    QVERIFY2(run.err.contains("--restore writes back what --backup kept: give --backup DIR too."), run.err.constData());
    run = runner.run(update(file, emulator->portName())
        + QStringList { "--port", runner.path("elsewhere"), "--backup", runner.path("b") });
    QCOMPARE(run.exitCode, 64);
    QVERIFY2(run.err.contains("--backup and --restore are for one module: give a single --port."), run.err.constData());
    // A backup that cannot be written stops the update before the jump.
    const QString notAFolder = runner.writeFile("plain", "x");
    run = runner.run(update(file, emulator->portName()) + QStringList { "--backup", notAFolder });
    QCOMPARE(run.exitCode, 73);
    QVERIFY2(run.err.contains("The configuration of the TQN Pro could not be kept: "), run.err.constData());
    QVERIFY2(run.err.contains(".  The update was not started."), run.err.constData());
    QVERIFY(!emulator->receivedBytes().contains(QByteArray::fromHex("0B00")));
}

QTEST_GUILESS_MAIN(TestCliUpdate)
#include "tst_cliupdate.moc"
