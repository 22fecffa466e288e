/*
 * Runs TALU_Updater against an emulated module and checks the exact sequence of progress, text and
 * code signals an update emits. The tests that start an updater go through runUpdater(), which
 * records the signals until a result code comes, and describe() turns the records into lines that
 * compare as plain text. initTestCase() comes first and stores the key; the emulator and the
 * encrypted images are given the same one.
 */
#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "TALU_Updater.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QByteArray naKey = "2B7E151628AED2A6ABF7158809CF4F3C";

// One relayed signal as the owner's thread saw it.
struct Delivery {
    QString signal;
    QVariant value;
    QThread* thread;
};

// Runs one update up to its result code and returns the signals in order of arrival. The wait
// spins this thread's event loop, so signals queued to it can arrive. After 10 seconds without a
// code the list comes back empty, which fails the callers' comparisons.
QList<Delivery> runUpdater(const QString& portName, const QString& filePath, bool probeFirst = false)
{
    QList<Delivery> deliveries;
    TALU_Updater updater(portName, filePath);
    updater.setProbeBootloaderFirst(probeFirst);
    const auto record = [&deliveries](const char* signal, const QVariant& value) {
        deliveries.append({ QString::fromLatin1(signal), value, QThread::currentThread() });
    };
    // Connected without a context object, these lambdas run in whichever thread emits, so the
    // thread that record() stores is the emitting one.
    QObject::connect(&updater, &TALU_Updater::updateProgress, [&](int value) { record("progress", value); });
    QObject::connect(&updater, &TALU_Updater::updateStatusText, [&](const QString& text) { record("text", text); });
    QObject::connect(&updater, &TALU_Updater::statusCode, [&](int code) { record("code", code); });
    updater.start();
    // The isEmpty() test has to come first: last() must not be called on an empty list.
    if (!QTest::qWaitFor([&] { return !deliveries.isEmpty() && deliveries.last().signal == "code"; }, 10000))
        return {};
    // The code may arrive before the updater has finished, so its end is awaited before the last
    // events are drained.
    updater.wait();
    QCoreApplication::processEvents(); // anything emitted after the code would show up now
    return deliveries;
}

// One line per signal, its name and value parted by a space, such as "progress 5"; the thread is
// left out.
QStringList describe(const QList<Delivery>& deliveries)
{
    QStringList lines;
    for (const Delivery& d : deliveries)
        lines.append(d.signal + ' ' + d.value.toString());
    return lines;
}
} // namespace

class TestTaluUpdater : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void successIsRelayedInOrderOnOwnersThread();
    void missingFileEndsAfterFirstText();
    void neverStartedUpdaterIsSafeToDestroy();
    void probeFirstUpdatesOnlyAKnownModule_data();
    void probeFirstUpdatesOnlyAKnownModule();

private:
    // Holds the redirected settings and the images, and is deleted along with the test object.
    QTemporaryDir dir;
};

void TestTaluUpdater::initTestCase()
{
    QVERIFY(dir.isValid());
    // Must precede the first use of the key store, so that the test key does not land in the
    // user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    QVERIFY(FirmwareKeyStore().setKey("TQN_Pro_NA", naKey));
}

void TestTaluUpdater::successIsRelayedInOrderOnOwnersThread()
{
    ModuleEmulator emulator;
    QVERIFY(emulator.start());
    emulator.setMode(ModuleEmulator::Mode::Bootloader);
    emulator.setBootloaderVersion(2, 0, 7);
    emulator.setVariantKey(naKey);
    const QString file = dir.filePath("fw.enc");
    QVERIFY(FirmwareTestImage::writeFile(file, FirmwareTestImage::encrypt(FirmwareTestImage::pattern(8), naKey)));

    const QList<Delivery> deliveries = runUpdater(emulator.portName(), file);
    QCOMPARE(describe(deliveries),
        QStringList({ "progress 0", "text Beginning TQN Pro Firmware update", "text Opening Serial Port",
            "text Checking hardware type", "text Bootloader version: V.2.0.7 (TQN_Pro_NA)", "progress 5",
            "text Reading firmware file", "text Setting up firmware transfer", "text Sending file to TQN Pro",
            "progress 52", "text Verifying load", "code 0" }));
    // The text comparison above cannot see threads, so each delivery is checked here.
    for (const Delivery& d : deliveries)
        QCOMPARE(d.thread, QThread::currentThread());
}

// The port does not exist either, yet code 3 follows with no "Opening Serial Port" text: the file
// is checked first.
void TestTaluUpdater::missingFileEndsAfterFirstText()
{
    const QList<Delivery> deliveries = runUpdater(dir.filePath("no-port"), dir.filePath("missing.enc"));
    QCOMPARE(describe(deliveries), QStringList({ "progress 0", "text Beginning TQN Pro Firmware update", "code 3" }));
}

void TestTaluUpdater::neverStartedUpdaterIsSafeToDestroy()
{
    auto* updater = new TALU_Updater("port", "file.enc");
    QVERIFY(!updater->isRunning());
    delete updater;
}

// The firmware did not answer: the update runs only when a known bootloader does, and then
// from its first step; otherwise the hardware type request is all the port gets.
void TestTaluUpdater::probeFirstUpdatesOnlyAKnownModule_data()
{
    QTest::addColumn<quint32>("hardwareId");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("code");
    QTest::newRow("known module") << quint32(ModuleEmulator::hardwareIdNA) << false << 0;
    // As after a jump: a bootloader answered, with an identifier of no variant.
    QTest::newRow("unknown hardware") << 0x12345678u << false << 6;
    // The emulator stays silent, so the valid identifier in this row is never sent.
    QTest::newRow("nothing answers") << quint32(ModuleEmulator::hardwareIdNA) << true << 2;
}

void TestTaluUpdater::probeFirstUpdatesOnlyAKnownModule()
{
    QFETCH(quint32, hardwareId);
    QFETCH(bool, silent);
    QFETCH(int, code);
    ModuleEmulator emulator;
    QVERIFY(emulator.start());
    emulator.setMode(ModuleEmulator::Mode::Bootloader);
    emulator.setHardwareId(hardwareId);
    emulator.setSilent(silent);
    emulator.setVariantKey(naKey);
    const QString file = dir.filePath("fw.enc");
    QVERIFY(FirmwareTestImage::writeFile(file, FirmwareTestImage::encrypt(FirmwareTestImage::pattern(8), naKey)));

    const QStringList lines = describe(runUpdater(emulator.portName(), file, true));
    // Only the start differs from a plain update: the probe's text comes before "progress 0". An
    // empty list fails at this comparison, which returns before last() is reached.
    if (code == 0) {
        QCOMPARE(lines.mid(0, 3),
            QStringList({ "text The TQN Pro is already in its bootloader; updating it.", "progress 0",
                "text Beginning TQN Pro Firmware update" }));
        QCOMPARE(lines.last(), QString("code 0"));
        return;
    }
    const QStringList expected = code == 6
        ? QStringList({ "code 6" })
        : QStringList(
            { "text No TQN Pro answered on " + emulator.portName() + ": neither its firmware nor its bootloader.",
                "code 2" });
    QCOMPARE(lines, expected);
    // An exact match of the whole input: a repeated request or any transfer byte would fail it.
    QCOMPARE(emulator.receivedBytes(), QByteArray::fromHex("FF0F00B1"));
}

// Needs an application object for the event loop that runUpdater() spins, but no GUI.
QTEST_GUILESS_MAIN(TestTaluUpdater)
#include "tst_taluupdater.moc"
