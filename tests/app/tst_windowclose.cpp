/*
 * Checks what happens to a running firmware update when its window is closed or destroyed, with an
 * emulated module on the other end. The key and the encrypted image are made once; init() then
 * gives each test a new window and module, and cleanup() drops them. A refused close must leave
 * the window open until the update succeeds, and destruction must wait for the whole image to
 * arrive.
 */
#include "DemoFiles.h"
#include "EmulatedWindow.h"
#include "FirmwareImage.h"
#include "FirmwareKeyStore.h"
#include "MessageBoxWatcher.h"
#include "PrivateSettings.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

namespace {
// One key serves the key store, the image file and the emulated module, so the update can run
// through.
const QByteArray testKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const int imageSize = 16 * 1024;
const int updateTimeoutMs = 60000;
} // namespace

// Closing the window must neither interrupt an update nor leave its thread running.
class WindowCloseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { fixture.reset(); }
    void closeIsRefusedWhileUpdateRuns();
    void destroyingWindowWaitsForRunningUpdate();

private:
    void startUpdate();

    PrivateSettings settings;
    QTemporaryDir folder;
    std::unique_ptr<EmulatedWindow> fixture;
};

void WindowCloseTest::initTestCase()
{
    QVERIFY(settings.isValid());
    QVERIFY(FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), testKey));
    QString error;
    QVERIFY2(FirmwareImage::write(folder.filePath("TQN_Pro_NA_close.enc"),
                 DemoFiles::withVectorTable(QByteArray(imageSize, '\x5A')), testKey, &error),
        qPrintable(error));
}

void WindowCloseTest::init()
{
    fixture = std::make_unique<EmulatedWindow>(testKey);
    QVERIFY(fixture->isValid());
    // A paced line keeps the update running while the test acts.
    fixture->module().setLineTiming(true);
    fixture->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture->window()));
}

void WindowCloseTest::startUpdate()
{
    fixture->child<QLineEdit>("firmwareFileBox")->setText(folder.filePath("TQN_Pro_NA_close.enc"));
    fixture->press("firmwareLoadButton");
}

void WindowCloseTest::closeIsRefusedWhileUpdateRuns()
{
    MessageBoxWatcher boxes;
    startUpdate();
    // Called straight after the press with no wait between, so the refusal must hold from the very
    // start of the update.
    QVERIFY(!fixture->window().close());
    QVERIFY(fixture->window().isVisible());
    QVERIFY(boxes.waitForCount(1, 10000));
    QCOMPARE(boxes.seen().first().text, MainWindow::closeRefusedMessage());
    QCOMPARE(boxes.seen().first().icon, QMessageBox::Critical);

    // The refusal box was the first; the second reports the end of the update, after which close()
    // must work again.
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.last().text, QString("Firmware update succeeded!"));
    QVERIFY(fixture->window().close());
}

void WindowCloseTest::destroyingWindowWaitsForRunningUpdate()
{
    MessageBoxWatcher boxes;
    startUpdate();
    // Past the firmware's answer and the jump: the updater is running.
    QTRY_VERIFY_WITH_TIMEOUT(fixture->child<QPlainTextEdit>("firmwareStatusTextBox")
                                 ->toPlainText()
                                 .contains("Beginning TQN Pro Firmware update"),
        10000);
    // Only the window goes here. The fixture keeps the module, so the received image can still be
    // read.
    fixture->destroyWindow();
    // The update ran to its end before the window went: the module has the whole file.
    QCOMPARE(fixture->module().receivedImage().size(), imageSize);
    // Gives queued events time to run: a result box opened late by the finished update would show
    // up here.
    QTest::qWait(100);
    QVERIFY(boxes.seen().isEmpty());
}

QTEST_MAIN(WindowCloseTest)
#include "tst_windowclose.moc"
