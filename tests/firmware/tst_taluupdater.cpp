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

QList<Delivery> runUpdater(const QString& portName, const QString& filePath)
{
    QList<Delivery> deliveries;
    TALU_Updater updater(portName, filePath);
    const auto record = [&deliveries](const char* signal, const QVariant& value) {
        deliveries.append({ QString::fromLatin1(signal), value, QThread::currentThread() });
    };
    QObject::connect(&updater, &TALU_Updater::updateProgress, [&](int value) { record("progress", value); });
    QObject::connect(&updater, &TALU_Updater::updateStatusText, [&](const QString& text) { record("text", text); });
    QObject::connect(&updater, &TALU_Updater::statusCode, [&](int code) { record("code", code); });
    updater.start();
    if (!QTest::qWaitFor([&] { return !deliveries.isEmpty() && deliveries.last().signal == "code"; }, 10000))
        return {};
    updater.wait();
    QCoreApplication::processEvents(); // anything emitted after the code would show up now
    return deliveries;
}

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

private:
    QTemporaryDir dir;
};

void TestTaluUpdater::initTestCase()
{
    QVERIFY(dir.isValid());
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
    for (const Delivery& d : deliveries)
        QCOMPARE(d.thread, QThread::currentThread());
}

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

QTEST_GUILESS_MAIN(TestTaluUpdater)
#include "tst_taluupdater.moc"
