#include "EmulatedWindow.h"
#include "FirmwareImage.h"
#include "FirmwareKeyStore.h"
#include "MessageBoxWatcher.h"
#include "PrivateSettings.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {
const QByteArray testKey = "00112233445566778899AABBCCDDEEFF";
const QString jumping = QStringLiteral("Jumping device to bootloader mode");
const QString succeeded = QStringLiteral("Firmware update succeeded!");
const QString readError = QStringLiteral("Error reading file.  Firmware update failed.");
const QString unknownError = QStringLiteral("Unknown error occured!  Firmware update failed.");
const QString configurationBusy
    = QStringLiteral("Wait until the configuration command has finished, then press Load again.");
const QString transactionError
    = QStringLiteral("Could not communicate with TQN Pro.  Make sure that the device is not in firmware update mode.");
const QString readFirst = QStringLiteral("Read the configuration from this TQN Pro first.  Nothing was written.");
// The 3000 ms pause, then the update itself.
const int updateTimeoutMs = 20000;
} // namespace

class FirmwareTabTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadWithoutPortAsksForOne();
    void loadWithEmptyFileBoxFailsAtOnce();
    void updateSucceedsOnceWhenLoadIsPressedTwice();
    void statusCodeSetsMessageAndProgress_data();
    void statusCodeSetsMessageAndProgress();
    void browsePutsChosenPathInFileBox_data();
    void browsePutsChosenPathInFileBox();
    void loadWaitsForAQuietLine();
    void configurationCommandsWaitForTheUpdate();
    void jumpLineIsShownDuringThePause();
    void failedReadDoesNotHoldBackTheJump();
    void failedReadInBootloaderLeavesTheUpdateAlone();

private:
    template <class T> T* child(const char* name) const { return fixture->child<T>(name); }
    void pressLoad() { fixture->press("firmwareLoadButton"); }
    QStringList statusLines() const;
    int jumpsSent() const;
    // A small firmware file for the module's variant and key, in the file box.
    void chooseFirmwareFile();
    void readConfiguration();
    QList<QPushButton*> configurationButtons() const;

    QTemporaryDir firmwareFolder;

    PrivateSettings settings;
    std::unique_ptr<EmulatedWindow> fixture;
    ModuleEmulator* module = nullptr;
    MainWindow* window = nullptr;
};

void FirmwareTabTest::initTestCase()
{
    QVERIFY(settings.isValid());
    QVERIFY(FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), testKey));
}

void FirmwareTabTest::init()
{
    fixture = std::make_unique<EmulatedWindow>(testKey);
    QVERIFY(fixture->isValid());
    module = &fixture->module();
    window = &fixture->window();
}

void FirmwareTabTest::cleanup()
{
    fixture.reset();
}

QStringList FirmwareTabTest::statusLines() const
{
    return child<QPlainTextEdit>("firmwareStatusTextBox")->toPlainText().split('\n', Qt::SkipEmptyParts);
}

int FirmwareTabTest::jumpsSent() const
{
    return fixture->configurationFrames().count(QByteArray::fromHex("0B00"));
}

void FirmwareTabTest::chooseFirmwareFile()
{
    const QString path = firmwareFolder.filePath("TQN_Pro_NA_small.enc");
    QString error;
    QVERIFY2(FirmwareImage::write(path, QByteArray(4096, '\x5A'), testKey, &error), qPrintable(error));
    child<QLineEdit>("firmwareFileBox")->setText(path);
}

void FirmwareTabTest::readConfiguration()
{
    child<QLineEdit>("configVersionTextBox")->clear();
    fixture->press("configReadButton");
    QTRY_VERIFY_WITH_TIMEOUT(!child<QLineEdit>("configVersionTextBox")->text().isEmpty(), 5000);
}

QList<QPushButton*> FirmwareTabTest::configurationButtons() const
{
    return { child<QPushButton>("configReadButton"), child<QPushButton>("configWriteButton"),
        child<QPushButton>("configDefaultButton") };
}

void FirmwareTabTest::loadWithoutPortAsksForOne()
{
    fixture->listNoPorts();
    MessageBoxWatcher boxes;
    for (int press = 1; press <= 2; ++press) {
        pressLoad();
        QVERIFY(boxes.waitForCount(press, 2000));
        QCOMPARE(boxes.last().text, QString("No COM Port selected"));
        QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);
    }
    QVERIFY(statusLines().isEmpty());
    QVERIFY(module->transcript().isEmpty());
}

// The file is checked before the jump: the module is left alone (more in tst_firmwarepreflight).
void FirmwareTabTest::loadWithEmptyFileBoxFailsAtOnce()
{
    MessageBoxWatcher boxes;
    QElapsedTimer pause;
    pause.start();
    pressLoad();
    QVERIFY(pause.elapsed() < 1000);
    QCOMPARE(jumpsSent(), 0);
    QVERIFY(module->transcript().isEmpty());

    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, readError);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QCOMPARE(statusLines(), QStringList({ readError }));
    QCOMPARE(child<QProgressBar>("firmwareProgressBar")->value(), 0);
}

void FirmwareTabTest::updateSucceedsOnceWhenLoadIsPressedTwice()
{
    QTemporaryDir folder;
    QByteArray image(16 * 1024, Qt::Uninitialized);
    for (int k = 0; k < image.size(); ++k)
        image[k] = char(k * 7 + 3);
    const QString path = folder.filePath("TQN_Pro_NA_test.enc");
    QString error;
    QVERIFY2(FirmwareImage::write(path, image, testKey, &error), qPrintable(error));
    child<QLineEdit>("firmwareFileBox")->setText(path);

    MessageBoxWatcher boxes;
    pressLoad();
    const QStringList linesAfterFirstPress = statusLines();
    pressLoad();
    QCOMPARE(statusLines(), linesAfterFirstPress);

    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
    QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);
    QCOMPARE(child<QProgressBar>("firmwareProgressBar")->value(), 100);
    const QStringList lines = statusLines();
    QCOMPARE(lines.first(), jumping);
    QCOMPARE(lines.count(jumping), 1);
    QCOMPARE(lines.last(), succeeded);
    QCOMPARE(jumpsSent(), 1);
    QCOMPARE(module->receivedImage(), FirmwareImage::encrypt(image, testKey));

    // The tab is idle again at once, and the next update adds its lines below.
    child<QLineEdit>("firmwareFileBox")->clear();
    pressLoad();
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.last().text, readError);
    QCOMPARE(statusLines().mid(0, lines.size()), lines);
    QCOMPARE(statusLines().mid(lines.size()), QStringList({ readError }));
}

void FirmwareTabTest::statusCodeSetsMessageAndProgress_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("progress");
    QTest::newRow("0") << 0 << succeeded << int(QMessageBox::NoIcon) << 100;
    QTest::newRow("8") << 8 << "Firmware failed CRC verification." << int(QMessageBox::Critical) << 0;
    QTest::newRow("9") << 9 << unknownError << int(QMessageBox::Critical) << 0;
    QTest::newRow("-1") << -1 << unknownError << int(QMessageBox::Critical) << 0;
}

void FirmwareTabTest::statusCodeSetsMessageAndProgress()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(int, progress);
    window->firmwareUpdateProgress(50);
    MessageBoxWatcher boxes;
    window->handleUpdaterError(code);
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.last().text, message);
    QCOMPARE(int(boxes.last().icon), icon);
    QCOMPARE(child<QProgressBar>("firmwareProgressBar")->value(), progress);
    QCOMPARE(statusLines(), QStringList { message });
}

void FirmwareTabTest::browsePutsChosenPathInFileBox_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("file chosen") << true;
    QTest::newRow("cancelled") << false;
}

void FirmwareTabTest::browsePutsChosenPathInFileBox()
{
    QFETCH(bool, choose);
    QTemporaryFile file(QDir::currentPath() + "/XXXXXX.enc");
    QVERIFY(file.open());
    child<QLineEdit>("firmwareFileBox")->setText("earlier text");

    QString caption;
    QString startDirectory;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qobject_cast<QFileDialog*>(widget))
                dialog = qobject_cast<QFileDialog*>(widget);
        }
        if (!dialog)
            return;
        poll.stop();
        caption = dialog->windowTitle();
        startDirectory = dialog->directory().absolutePath();
        if (choose) {
            // As typed by the user: selectFile() leaves a focused name field alone.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(file.fileName());
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
    });
    poll.start(50);
    fixture->press("firmwareBrowseButton");
    QCOMPARE(caption, QString("Select Firmware File"));
    QCOMPARE(startDirectory, QDir::currentPath());
    QCOMPARE(child<QLineEdit>("firmwareFileBox")->text(),
        choose ? QDir::toNativeSeparators(QFileInfo(file.fileName()).absoluteFilePath()) : QString());
}

void FirmwareTabTest::loadWaitsForAQuietLine()
{
    chooseFirmwareFile();
    module->addFault({ ModuleEmulator::FaultKind::Delay, 8, 1, 800, {} });
    MessageBoxWatcher boxes;
    fixture->press("configReadButton");
    QElapsedTimer press;
    press.start();
    pressLoad();
    QVERIFY(press.elapsed() < 3000);
    QVERIFY(boxes.waitForCount(1, 2000));
    QCOMPARE(boxes.last().text, configurationBusy);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY(statusLines().isEmpty());

    // Once the Read is done, Load goes ahead; the refused press sent nothing in between.
    QTRY_VERIFY_WITH_TIMEOUT(!child<QLineEdit>("configVersionTextBox")->text().isEmpty(), 5000);
    QCOMPARE(fixture->configurationFrames(),
        QList<QByteArray>({ QByteArray::fromHex("0800"), QByteArray::fromHex("03080100000004000000") }));
    QTest::qWait(100);
    pressLoad();
    QCOMPARE(jumpsSent(), 1);
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
}

void FirmwareTabTest::configurationCommandsWaitForTheUpdate()
{
    module->setRebootAfterUpdate(true);
    readConfiguration();
    chooseFirmwareFile();
    MessageBoxWatcher boxes;
    QList<bool> enabledAtResult;
    boxes.setOnShown([&](const MessageBoxWatcher::Seen&) {
        for (QPushButton* button : configurationButtons())
            enabledAtResult << button->isEnabled();
    });
    pressLoad();
    for (QPushButton* button : configurationButtons()) {
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        fixture->press(button->objectName().toLatin1().constData());
    }
    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
    QCOMPARE(enabledAtResult, QList<bool>({ false, false, false }));
    for (QPushButton* button : configurationButtons())
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    QTest::qWait(300);
    QCOMPARE(boxes.seen().size(), 1);

    // What was read before the update is not written after it.
    fixture->press("configWriteButton");
    QVERIFY(boxes.waitForCount(2, 2000));
    QCOMPARE(boxes.last().text, readFirst);
}

namespace {
// Notes when the status box's text area is painted while it shows a given line.
class PaintRecorder : public QObject {
public:
    PaintRecorder(QPlainTextEdit* box, QString line)
        : box(box)
        , line(std::move(line))
    {
        box->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && box->toPlainText().contains(line) && !painted.isValid())
            painted.start();
        return false;
    }
    QPlainTextEdit* box;
    QString line;
    QElapsedTimer painted;
};
} // namespace

void FirmwareTabTest::jumpLineIsShownDuringThePause()
{
    chooseFirmwareFile();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    child<QTabWidget>("tabWidget")->setCurrentIndex(1);
    QTest::qWait(50);
    PaintRecorder recorder(child<QPlainTextEdit>("firmwareStatusTextBox"), jumping);
    MessageBoxWatcher boxes;
    pressLoad();
    QVERIFY(recorder.painted.isValid());
    QVERIFY(recorder.painted.elapsed() >= 2900);
    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
}

void FirmwareTabTest::failedReadDoesNotHoldBackTheJump()
{
    module->addFault({ ModuleEmulator::FaultKind::NoReply, 8, 1, 0, {} });
    MessageBoxWatcher boxes;
    fixture->press("configReadButton");
    QVERIFY(boxes.waitForCount(1, 5000));
    QCOMPARE(boxes.last().text, transactionError);
    QTest::qWait(100);
    module->clearTranscript();

    chooseFirmwareFile();
    pressLoad();
    // At the end of the pause the jump has gone out, and nothing before it.
    QCOMPARE(fixture->configurationFrames(), QList<QByteArray>({ QByteArray::fromHex("0B00") }));
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
}

void FirmwareTabTest::failedReadInBootloaderLeavesTheUpdateAlone()
{
    // The user reads a module still in its bootloader, then updates it.
    module->setMode(ModuleEmulator::Mode::Bootloader);
    MessageBoxWatcher boxes;
    fixture->press("configReadButton");
    QVERIFY(boxes.waitForCount(1, 5000));
    QCOMPARE(boxes.last().text, transactionError);
    QTest::qWait(100);

    chooseFirmwareFile();
    pressLoad();
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
    // No command of the failed Read comes after the update either.
    QTest::qWait(1500);
    QCOMPARE(boxes.seen().size(), 2);
}

QTEST_MAIN(FirmwareTabTest)
#include "tst_firmwaretab.moc"
