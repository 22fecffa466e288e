/*
 * Checks what Load does from the press to the result: it validates the file, asks the module for
 * its version, reads the configuration, sends the jump, pauses and runs the update. The tests work
 * through a real window and an emulated module, and judge by message boxes, status lines and the
 * exact frames received. init() builds both for each test, and module and window are shortcuts
 * into that fixture. Faults, silence and modes must be set on the emulator before the press they
 * are meant for. Two tests use extra threads to observe the pause after the jump, and join them
 * before the first check that could return.
 */
#include "DemoFiles.h"
#include "EmulatedWindow.h"
#include "FirmwareImage.h"
#include "FirmwareKeyStore.h"
#include "MessageBoxWatcher.h"
#include "ModuleTranscript.h"
#include "PortLock.h"
#include "PrivateSettings.h"
#include "TALU_Updater.h"
#include "TestPlatform.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {
// Stored for TQN_Pro_NA and given to the emulator; files for a successful update have to be
// encrypted with it.
const QByteArray testKey = "00112233445566778899AABBCCDDEEFF";
const QString jumping = QStringLiteral("Jumping device to bootloader mode");
const QString succeeded = QStringLiteral("Firmware update succeeded!");
const QString readError = QStringLiteral("Error reading file.  Firmware update failed.");
const QString noFile = QStringLiteral("The file does not exist.");
const QString firmwareLine = QStringLiteral("TQN Pro firmware V1.2.3 0000ABCD");
const QString unknownError = QStringLiteral("Unknown error occured!  Firmware update failed.");
// Shown when Load is pressed while a configuration command still runs; no frame may be sent for
// that press.
const QString configurationBusy
    = QStringLiteral("Wait until the configuration command has finished, then press Load again.");
const QString transactionError
    = QStringLiteral("Could not communicate with TQN Pro.  Make sure that the device is not in firmware update mode.");
const QString readFirst = QStringLiteral("Read the configuration from this TQN Pro first.  Nothing was written.");
// Serves two ends: the stored key of the second variant, and a wrong key for a file named after
// the first.
const QByteArray euKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const QString inBootloader = QStringLiteral("The TQN Pro is already in its bootloader; updating it.");
const QString beginning = QStringLiteral("Beginning TQN Pro Firmware update");
const QString silentMessage
    = QStringLiteral("Could not communicate with TQN Pro.  Verify that you are in bootloader mode and try again.");
// Appears as a status line only; the box of the failed update carries the line before it.
const QString leftInBootloader
    = QStringLiteral("The TQN Pro is now in its bootloader.  Load with the right file finishes the update.");
// Load reads the configuration to keep it before the jump.
const QByteArray readFrame = QByteArray::fromHex("03080100000004000000");
// The pause after the jump, then the update itself.
const int updateTimeoutMs = 120000;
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
    void loadIdentifiesTheModuleFirst_data();
    void loadIdentifiesTheModuleFirst();
    void fileThatDecodesToNoImageIsRefusedBeforeTheJump_data();
    void fileThatDecodesToNoImageIsRefusedBeforeTheJump();
    void moduleLeftInItsBootloaderIsFinishedByLoad_data();
    void moduleLeftInItsBootloaderIsFinishedByLoad();
    void answeredJumpShowsNoValues();
    void portIsLockedThroughThePause();

private:
    template <class T> T* child(const char* name) const { return fixture->child<T>(name); }
    // Returns while the update still runs, so tests wait on the watcher or on the frames for the
    // outcome.
    void pressLoad() { fixture->press("firmwareLoadButton"); }
    QStringList statusLines() const;
    int jumpsSent() const;
    // A small firmware file for the module's variant and key, in the file box.
    void chooseFirmwareFile();
    // A firmware file under the key, in the file box; a real-looking image unless given one.
    void chooseFile(const QString& name, const QByteArray& key, const QByteArray& image = QByteArray());
    void readConfiguration();
    QList<QPushButton*> configurationButtons() const;

    // One folder for the whole class: files from earlier tests are still there when a later one
    // uses the same name.
    QTemporaryDir firmwareFolder;

    PrivateSettings settings;
    std::unique_ptr<EmulatedWindow> fixture;
    // This pointer and the next do not own anything. They point into the fixture and are set again
    // by each init().
    ModuleEmulator* module = nullptr;
    MainWindow* window = nullptr;
};

void FirmwareTabTest::initTestCase()
{
    QVERIFY(settings.isValid());
    // Stored once for the class. A test that removes the key has to store it again for those that
    // follow.
    QVERIFY(FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), testKey));
}

void FirmwareTabTest::init()
{
    fixture = std::make_unique<EmulatedWindow>(testKey);
    // Checked before the pointers below are taken, so no test goes on with a fixture that failed
    // to start.
    QVERIFY(fixture->isValid());
    module = &fixture->module();
    // Shown as V1.2.3 0000ABCD, the text in firmwareLine: the parts of the version are passed last
    // one first.
    module->setFirmwareVersion(3, 2, 1, 0xABCD);
    window = &fixture->window();
}

void FirmwareTabTest::cleanup()
{
    // Ends the life of the window and the emulator, so module and window must not be used again
    // until the next init().
    fixture.reset();
}

// Without the line that names the backup kept before the jump (tested in tst_firmwarereport).
QStringList FirmwareTabTest::statusLines() const
{
    // Empty parts are skipped, so an untouched box gives an empty list and its size is the number
    // of lines with text.
    QStringList lines = child<QPlainTextEdit>("firmwareStatusTextBox")->toPlainText().split('\n', Qt::SkipEmptyParts);
    const auto isBackupLine
        = [](const QString& line) { return line.startsWith("The configuration of the TQN Pro is kept in "); };
    // remove_if only moves the lines to keep to the front; erase then cuts off what is left behind
    // them.
    lines.erase(std::remove_if(lines.begin(), lines.end(), isBackupLine), lines.end());
    return lines;
}

int FirmwareTabTest::jumpsSent() const
{
    // Counts whole frames equal to 0B00. The same two bytes inside a longer frame do not count,
    // unlike in the checks on receivedBytes().
    return fixture->configurationFrames().count(QByteArray::fromHex("0B00"));
}

void FirmwareTabTest::chooseFirmwareFile()
{
    const QString path = firmwareFolder.filePath("TQN_Pro_NA_small.enc");
    QString error;
    // QVERIFY2 returns from this helper only, not from the test that called it. QtTest still
    // records the failure.
    QVERIFY2(FirmwareImage::write(path, DemoFiles::withVectorTable(QByteArray(4096, '\x5A')), testKey, &error),
        qPrintable(error));
    child<QLineEdit>("firmwareFileBox")->setText(path);
}

void FirmwareTabTest::chooseFile(const QString& name, const QByteArray& key, const QByteArray& image)
{
    const QString path = firmwareFolder.filePath(name);
    // Clears a file of the same name from an earlier test or data row before the new one is
    // written.
    QFile::remove(path);
    QString error;
    // An empty image stands for "use the default", so this helper cannot be used to write an empty
    // firmware file.
    const QByteArray plain = image.isEmpty() ? DemoFiles::withVectorTable(QByteArray(4096, '\x5A')) : image;
    QVERIFY2(FirmwareImage::write(path, plain, key, &error), qPrintable(error));
    child<QLineEdit>("firmwareFileBox")->setText(path);
}

void FirmwareTabTest::readConfiguration()
{
    // Emptied first, so that text in the box proves this Read has finished and is not left over
    // from an earlier one.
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
    // The second press shows that the first one left the tab idle; if Load had stayed busy, no
    // second box would come.
    for (int press = 1; press <= 2; ++press) {
        pressLoad();
        QVERIFY(boxes.waitForCount(press, 10000));
        QCOMPARE(boxes.last().text, QString("No COM Port selected"));
        QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);
    }
    QVERIFY(statusLines().isEmpty());
    // Without a port not even the version request may go out.
    QVERIFY(module->transcript().isEmpty());
}

// The file is checked before the jump: the module is left alone (more in tst_firmwarepreflight).
void FirmwareTabTest::loadWithEmptyFileBoxFailsAtOnce()
{
    MessageBoxWatcher boxes;
    // Started before the press and read straight after it, to show that the press does not sit
    // through a pause.
    QElapsedTimer pause;
    pause.start();
    pressLoad();
    QVERIFY(pause.elapsed() < 2500); // well short of the 3000 ms after a jump
    QCOMPARE(jumpsSent(), 0);
    // Stricter than the count of jumps above: no bytes of any kind have reached the module.
    QVERIFY(module->transcript().isEmpty());

    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, readError);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QCOMPARE(statusLines(), QStringList({ noFile, readError }));
    QCOMPARE(child<QProgressBar>("firmwareProgressBar")->value(), 0);
}

void FirmwareTabTest::updateSucceedsOnceWhenLoadIsPressedTwice()
{
    QTemporaryDir folder;
    QByteArray image(16 * 1024, Qt::Uninitialized);
    // Bytes that vary with their position, so a lost or swapped block would show in the comparison
    // at the end. The value wraps at a byte: k = 36 gives 255, and k = 37 gives 262, stored as 6.
    for (int k = 0; k < image.size(); ++k)
        image[k] = char(k * 7 + 3);
    // Applied before the file is written and kept in image, because the received bytes are later
    // compared with this same content.
    image = DemoFiles::withVectorTable(image);
    const QString path = folder.filePath("TQN_Pro_NA_test.enc");
    QString error;
    QVERIFY2(FirmwareImage::write(path, image, testKey, &error), qPrintable(error));
    child<QLineEdit>("firmwareFileBox")->setText(path);

    MessageBoxWatcher boxes;
    pressLoad();
    // Taken between the two presses: if the second had any effect, it would add lines to this
    // list.
    const QStringList linesAfterFirstPress = statusLines();
    pressLoad();
    QCOMPARE(statusLines(), linesAfterFirstPress);

    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
    QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);
    QCOMPARE(child<QProgressBar>("firmwareProgressBar")->value(), 100);
    const QStringList lines = statusLines();
    QCOMPARE(lines.mid(0, 2), QStringList({ firmwareLine, jumping }));
    // The jump is counted twice, in the lines and below in the frames, so that neither a repeated
    // message nor a repeated command goes unnoticed.
    QCOMPARE(lines.count(jumping), 1);
    QCOMPARE(lines.last(), succeeded);
    QCOMPARE(jumpsSent(), 1);
    // The module receives the bytes encrypted, so the expected image is encrypted again here. That
    // works because the same image and key give the same result.
    QCOMPARE(module->receivedImage(), FirmwareImage::encrypt(image, testKey));

    // The tab is idle again at once, and the next update adds its lines below.
    child<QLineEdit>("firmwareFileBox")->clear();
    pressLoad();
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.last().text, readError);
    // The old lines must still be there, unchanged and in front; the new ones are looked at
    // separately from lines.size() on.
    QCOMPARE(statusLines().mid(0, lines.size()), lines);
    QCOMPARE(statusLines().mid(lines.size()), QStringList({ noFile, readError }));
}

void FirmwareTabTest::statusCodeSetsMessageAndProgress_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("progress");
    QTest::newRow("0") << 0 << succeeded << int(QMessageBox::NoIcon) << 100;
    QTest::newRow("8") << 8 << "Firmware failed CRC verification." << int(QMessageBox::Critical) << 0;
    // Codes 9 and -1 lie above and below the known ones, and both get the message for an unknown
    // error.
    QTest::newRow("9") << 9 << unknownError << int(QMessageBox::Critical) << 0;
    QTest::newRow("-1") << -1 << unknownError << int(QMessageBox::Critical) << 0;
}

void FirmwareTabTest::statusCodeSetsMessageAndProgress()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(int, progress);
    // Half way, so that both possible ends, 0 and 100, are a change made by the handler and not a
    // leftover.
    window->firmwareUpdateProgress(50);
    MessageBoxWatcher boxes;
    window->handleUpdaterError(code);
    // Counted without waiting: the box has been shown and answered by the time
    // handleUpdaterError() returns.
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.last().text, message);
    QCOMPARE(int(boxes.last().icon), icon);
    QCOMPARE(child<QProgressBar>("firmwareProgressBar")->value(), progress);
    // The box and the status line carry the same text, and a single code adds a single line.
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
    // The dialog starts in the current folder: a temporary one, so that nothing is left elsewhere.
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString before = QDir::currentPath();
    // Goes back to the old folder even when a QVERIFY returns early. As it is declared after
    // folder, it runs before that folder is removed, so the process does not stand in the
    // directory being deleted.
    const auto restoreFolder = qScopeGuard([&before] { QDir::setCurrent(before); });
    QVERIFY(QDir::setCurrent(folder.path()));
    // open() creates the file, with the X's replaced by a unique part, so the dialog has an
    // existing file to accept.
    QTemporaryFile file(QDir::currentPath() + "/XXXXXX.enc");
    QVERIFY(file.open());
    // Text that differs from both outcomes: a choice must replace it, and cancelling must empty
    // the box.
    child<QLineEdit>("firmwareFileBox")->setText("earlier text");

    QString caption;
    QString startDirectory;
    QTimer poll;
    // Runs inside the dialog's own event loop while the press below has not yet returned. Title
    // and folder are copied before the dialog is closed.
    connect(&poll, &QTimer::timeout, this, [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qobject_cast<QFileDialog*>(widget))
                dialog = qobject_cast<QFileDialog*>(widget);
        }
        // The dialog has not come up yet, so the timer keeps running and the next tick looks
        // again.
        if (!dialog)
            return;
        poll.stop();
        caption = dialog->windowTitle();
        startDirectory = dialog->directory().absolutePath();
        if (choose) {
            // As typed by the user: selectFile() leaves a focused name field alone.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(file.fileName());
            // Called by name because QFileDialog::accept() is protected, while reject() can be
            // called directly.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
    });
    poll.start(50);
    fixture->press("firmwareBrowseButton");
    QCOMPARE(caption, QString("Select Firmware File"));
    QCOMPARE(startDirectory, QDir::currentPath());
    // The expected path has native separators, which makes a difference on Windows; on other
    // platforms it is the same string.
    QCOMPARE(child<QLineEdit>("firmwareFileBox")->text(),
        choose ? QDir::toNativeSeparators(QFileInfo(file.fileName()).absoluteFilePath()) : QString());
}

void FirmwareTabTest::loadWaitsForAQuietLine()
{
    chooseFirmwareFile();
    // The fault delays the reply to command 8, which is the first byte of the 0800 request that
    // opens a Read. That keeps the Read unfinished while Load is pressed.
    module->addFault({ ModuleEmulator::FaultKind::Delay, 8, 1, 800, {} });
    MessageBoxWatcher boxes;
    fixture->press("configReadButton");
    QElapsedTimer press;
    press.start();
    pressLoad();
    // A refused press must not wait out the 3000 ms that follow a jump.
    QVERIFY(press.elapsed() < 3000);
    QVERIFY(boxes.waitForCount(1, 10000));
    QCOMPARE(boxes.last().text, configurationBusy);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY(statusLines().isEmpty());

    // Once the Read is done, Load goes ahead; the refused press sent nothing in between.
    QTRY_VERIFY_WITH_TIMEOUT(!child<QLineEdit>("configVersionTextBox")->text().isEmpty(), 5000);
    // These two frames are the Read alone. A version request or jump from the refused press would
    // make the list longer.
    QCOMPARE(fixture->configurationFrames(),
        QList<QByteArray>({ QByteArray::fromHex("0800"), QByteArray::fromHex("03080100000004000000") }));
    // Gives the window a moment to end the Read after its version has been shown, so that the next
    // press meets an idle line.
    QTest::qWait(100);
    pressLoad();
    QTRY_COMPARE_WITH_TIMEOUT(jumpsSent(), 1, 5000);
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
}

void FirmwareTabTest::configurationCommandsWaitForTheUpdate()
{
    module->setRebootAfterUpdate(true);
    // The window needs values from a Read first, so that the refusal of Write at the end can only
    // be due to the update.
    readConfiguration();
    chooseFirmwareFile();
    MessageBoxWatcher boxes;
    // Filled while the success box is on the screen, one entry per button. The three must still be
    // disabled then, and enabled once the box has closed.
    QList<bool> enabledAtResult;
    boxes.setOnShown([&](const MessageBoxWatcher::Seen&) {
        for (QPushButton* button : configurationButtons())
            enabledAtResult << button->isEnabled();
    });
    pressLoad();
    for (QPushButton* button : configurationButtons()) {
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        // Pressing a disabled button must do nothing; the count of boxes further down would show a
        // command that got through.
        fixture->press(button->objectName().toLatin1().constData());
    }
    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
    QCOMPARE(enabledAtResult, QList<bool>({ false, false, false }));
    for (QPushButton* button : configurationButtons())
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    // Time for a late box from one of those presses to appear before the count is checked.
    QTest::qWait(300);
    QCOMPARE(boxes.seen().size(), 1);

    // What was read before the update is not written after it.
    fixture->press("configWriteButton");
    // The values read at the start belong to the firmware that was replaced, so the window asks
    // for a new Read and does not send them.
    QVERIFY(boxes.waitForCount(2, 10000));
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
        // A scroll area such as QPlainTextEdit paints its text on the viewport, so the filter has
        // to sit there; the box itself would not receive these paint events.
        box->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only the first paint with the line counts. The isValid() test keeps later repaints from
        // moving the time forward.
        if (event->type() == QEvent::Paint && box->toPlainText().contains(line) && !painted.isValid()) {
            painted.start();
            // Noted on the same clock as the watcher thread uses, so that the two times can be
            // subtracted.
            paintedAt = std::chrono::steady_clock::now();
        }
        // Returning false passes the event on, so the box is painted as usual.
        return false;
    }
    QPlainTextEdit* box;
    QString line;
    QElapsedTimer painted;
    std::chrono::steady_clock::time_point paintedAt;
};
} // namespace

// The one test of the window that waits out the module's real start-up after the jump.
void FirmwareTabTest::jumpLineIsShownDuringThePause()
{
    // Has to be the real start-up time, since the length of the pause is what is measured here.
    window->setModuleStartMs(TALU_Updater::bootloaderStartMs);
    chooseFirmwareFile();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The window has to be visible with the firmware tab in front, otherwise the status box gets
    // no paint events and the recorder stays empty.
    child<QTabWidget>("tabWidget")->setCurrentIndex(1);
    // Lets the paint events of the tab change pass before the recorder is installed.
    QTest::qWait(50);
    PaintRecorder recorder(child<QPlainTextEdit>("firmwareStatusTextBox"), jumping);
    // The line is painted just before the jump is asked for and the pause begins.
    std::chrono::steady_clock::time_point firstBootloaderFrameAt;
    // A thread of its own is needed because the window's thread is held up during the pause and
    // could not note when the first frame arrives. The limit of 20 seconds makes sure that join()
    // returns.
    std::thread watcher([&] {
        QElapsedTimer waiting;
        waiting.start();
        while (
            ModuleTranscript::frames(*module, ModuleEmulator::Mode::Bootloader).isEmpty() && waiting.elapsed() < 20000)
            QThread::msleep(1);
        firstBootloaderFrameAt = std::chrono::steady_clock::now();
    });
    MessageBoxWatcher boxes;
    pressLoad();
    // The line is painted in the slot that then pauses: the test sees it only after the pause.
    const bool painted = QTest::qWaitFor([&] { return recorder.painted.isValid(); }, 5000);
    // Read before waiting for the result, so it holds the time from the paint to the moment the
    // event loop ran again. The value -1 stands for a line that was not painted.
    const qint64 sincePaintMs = painted ? recorder.painted.elapsed() : -1;
    const bool shown = boxes.waitForCount(1, updateTimeoutMs);
    // Joined before the first QVERIFY: a failing check returns, and destroying a thread that is
    // still joinable ends the program. After the join, firstBootloaderFrameAt can also be read
    // without a race.
    watcher.join();
    QVERIFY(painted);
    // A little under the 3000 ms of the pause, because the wait for the paint only looks at the
    // recorder now and then.
    QVERIFY2(sincePaintMs >= 2900, qPrintable(QString::number(sincePaintMs)));
    QVERIFY(shown);
    QCOMPARE(boxes.last().text, succeeded);
    const auto pauseMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(firstBootloaderFrameAt - recorder.paintedAt).count();
    // The stricter check: from the first paint of the line to the first bootloader frame, the
    // whole start-up time must have passed.
    QVERIFY2(pauseMs >= TALU_Updater::bootloaderStartMs, qPrintable(QString::number(pauseMs)));
}

void FirmwareTabTest::failedReadDoesNotHoldBackTheJump()
{
    // The version request that opens the Read gets no reply, so the Read fails and shows its box.
    module->addFault({ ModuleEmulator::FaultKind::NoReply, 8, 1, 0, {} });
    MessageBoxWatcher boxes;
    fixture->press("configReadButton");
    QVERIFY(boxes.waitForCount(1, 5000));
    QCOMPARE(boxes.last().text, transactionError);
    QTest::qWait(100);
    // Drops the frames of the failed Read, so that the list compared below begins with those of
    // Load.
    module->clearTranscript();

    chooseFirmwareFile();
    pressLoad();
    // The firmware tells its version and configuration, and the jump follows.
    QTRY_COMPARE_WITH_TIMEOUT(fixture->configurationFrames(),
        QList<QByteArray>({ QByteArray::fromHex("0800"), readFrame, QByteArray::fromHex("0B00") }), 5000);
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
    // The same message as for a firmware that does not reply: a Read does not tell the two cases
    // apart.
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

// Only a module whose firmware tells its version gets the jump; one waiting in its bootloader is
// updated at once; where nothing answers, nothing more is sent.
void FirmwareTabTest::loadIdentifiesTheModuleFirst_data()
{
    QTest::addColumn<int>("moduleState"); // 0 firmware running, 1 in its bootloader, 2 another device
    QTest::newRow("firmware answers") << 0;
    QTest::newRow("already in its bootloader") << 1;
    QTest::newRow("nothing answers") << 2;
}

void FirmwareTabTest::loadIdentifiesTheModuleFirst()
{
    QFETCH(int, moduleState);
    if (moduleState == 1) {
        module->setMode(ModuleEmulator::Mode::Bootloader);
        // The pause it must not wait: the real one, so that waiting it would show.
        window->setModuleStartMs(TALU_Updater::bootloaderStartMs);
    }
    // Set for each row, so the module stays silent in the third one and answers in the others.
    module->setSilent(moduleState == 2);
    chooseFirmwareFile();
    // A bar that is not at 0 beforehand shows that the row without an answer really resets it.
    window->firmwareUpdateProgress(40);
    MessageBoxWatcher boxes;
    QElapsedTimer timer;
    timer.start();
    pressLoad();
    QVERIFY(timer.elapsed() < 900); // the question, unanswered for 1000 ms, goes out on its own thread
    qint64 firstFrameMs = 0;
    if (moduleState == 1) {
        // Waits for the first bootloader frame, not for the end of the update, because only the
        // time up to that frame shows whether a pause was made.
        QTRY_VERIFY_WITH_TIMEOUT(module->receivedBytes().contains(QByteArray::fromHex("FF0F00B1")), updateTimeoutMs);
        firstFrameMs = timer.elapsed();
    }
    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    const QStringList lines = statusLines();
    const QByteArray received = module->receivedBytes();
    // The jump may appear in the bytes only where the firmware gave its version.
    QCOMPARE(received.contains(QByteArray::fromHex("0B00")), moduleState == 0);
    QCOMPARE(boxes.last().parent, window);
    for (QPushButton* button : configurationButtons())
        QVERIFY(button->isEnabled());
    if (moduleState == 0) {
        QCOMPARE(lines.mid(0, 3), QStringList({ firmwareLine, jumping, beginning }));
        // The order on the wire: version request, configuration read, jump, and then the first
        // bootloader frame.
        QVERIFY(received.startsWith(QByteArray::fromHex("0800") + readFrame
            + QByteArray::fromHex("0B00"
                                  "FF0F00B1")));
        QCOMPARE(boxes.last().text, succeeded);
    } else if (moduleState == 1) {
        QCOMPARE(lines.mid(0, 2), QStringList({ inBootloader, beginning }));
        // The first FF0F00B1 asks whether a bootloader is there, and the second already belongs to
        // the update. The last row, where nothing answers, ends after the first one.
        QVERIFY(received.startsWith(QByteArray::fromHex("0800"
                                                        "FF0F00B1"
                                                        "FF0F00B1"
                                                        "FF1500B1")));
        QCOMPARE(boxes.last().text, succeeded);
        // No pause: the unanswered question (1000 ms) and the pause (3000 ms) would come before
        // the first bootloader frame; the update after it takes what a loaded machine makes it.
        QVERIFY2(firstFrameMs < 4000, qPrintable(QString::number(firstFrameMs)));
    } else {
        // The first line names the port that was asked, and the second repeats the text of the
        // box.
        QCOMPARE(lines,
            QStringList({ "No TQN Pro answered on " + module->portName() + ": neither its firmware nor its bootloader.",
                silentMessage }));
        QCOMPARE(boxes.last().text, silentMessage);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QCOMPARE(child<QProgressBar>("firmwareProgressBar")->value(), 0);
        // Leaves time for stray frames before the bytes are compared for equality: one version
        // request and one bootloader question, and nothing after them.
        QTest::qWait(300);
        QCOMPARE(module->receivedBytes(),
            QByteArray::fromHex("0800"
                                "FF0F00B1"));
    }
}

// Host and module decode a file under another key alike: without the check its CRC matches
// and the module is left with firmware that cannot start.
void FirmwareTabTest::fileThatDecodesToNoImageIsRefusedBeforeTheJump_data()
{
    QTest::addColumn<bool>("randomBytes"); // else: a real image under another key
    QTest::addColumn<bool>("loadAnyway");
    QTest::newRow("random bytes") << true << false;
    QTest::newRow("another key") << false << false;
    QTest::newRow("random bytes, loaded anyway") << true << true;
}

void FirmwareTabTest::fileThatDecodesToNoImageIsRefusedBeforeTheJump()
{
    QFETCH(bool, randomBytes);
    QFETCH(bool, loadAnyway);
    const QString name = QStringLiteral("TQN_Pro_NA_x.enc");
    const QString path = firmwareFolder.filePath(name);
    if (randomBytes) {
        // Written directly, without FirmwareImage::write(), so the content was not encrypted from
        // an image at all.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(QByteArray(4096, '\x5A')) == 4096);
    } else {
        // A proper image, but encrypted with the other key. Its name still says TQN_Pro_NA, so it
        // is decoded with the key stored for that variant.
        chooseFile(name, euKey);
    }
    child<QLineEdit>("firmwareFileBox")->setText(path);
    window->firmwareUpdateProgress(40);
    MessageBoxWatcher boxes;
    // Without an answer set here, the question ends in its refusing outcome, as the two other rows
    // expect.
    if (loadAnyway)
        boxes.setAnswer(QMessageBox::Yes);
    pressLoad();
    QVERIFY(boxes.waitForCount(1, 10000));
    const QString refusal = "TQN_Pro_NA_x.enc does not decode to a firmware image for TQN_Pro_NA.  The stored key is "
                            "wrong, the file is the wrong file, or it is damaged.";
    const MessageBoxWatcher::Seen question = boxes.seen().first();
    QCOMPARE(question.text, refusal);
    QCOMPARE(question.icon, QMessageBox::Critical);
    QCOMPARE(question.informativeText, QString("Load it anyway?"));
    // No is the default, so that pressing Enter without reading does not load the file.
    QCOMPARE(question.defaultButton, QMessageBox::No);
    QCOMPARE(question.parent, window);
    if (!loadAnyway) {
        QCOMPARE(statusLines(), QStringList({ refusal, readError }));
        QCOMPARE(child<QProgressBar>("firmwareProgressBar")->value(), 0);
        QTest::qWait(200);
        QCOMPARE(boxes.seen().size(), 1);
        // The check comes before any traffic: a refused file must not even cause a version
        // request.
        QCOMPARE(module->receivedBytes(), QByteArray());
        return;
    }
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
    // The refusal stays in the log above the lines of the update that was started in spite of it.
    QCOMPARE(statusLines().mid(0, 3), QStringList({ refusal, firmwareLine, jumping }));
}

// The module named its variant after the jump and the file did not fit: it waits in its
// bootloader, and Load with the right file finishes the update without another jump.
void FirmwareTabTest::moduleLeftInItsBootloaderIsFinishedByLoad_data()
{
    QTest::addColumn<QString>("wrongFile");
    QTest::addColumn<QByteArray>("wrongFileKey");
    QTest::addColumn<QStringList>("endLines"); // the last lines of the failed update
    // The file name says EU while the module reports NA, which comes to light only after the jump.
    // The key for EU is stored, so the file itself decodes.
    QTest::newRow("variant mismatch") << "TQN_Pro_EU_fw.enc" << euKey
                                      << QStringList({ "The TQN Pro regional variant does not match firmware file.",
                                             leftInBootloader });
    // The name fw.enc carries no variant, so which key is needed is known only when the module has
    // named its own.
    QTest::newRow("missing key") << "fw.enc" << euKey
                                 << QStringList({ "No firmware key for TQN_Pro_NA", readError, leftInBootloader });
}

void FirmwareTabTest::moduleLeftInItsBootloaderIsFinishedByLoad()
{
    QFETCH(QString, wrongFile);
    QFETCH(QByteArray, wrongFileKey);
    QFETCH(QStringList, endLines);
    QVERIFY(FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_EU"), euKey));
    const bool keyRemoved = wrongFile == "fw.enc";
    // Removes the entry that the key store reads for this variant, so that the lookup after the
    // jump finds nothing.
    if (keyRemoved)
        QSettings(QStringLiteral("tqn"), QStringLiteral("tqn-configurator")).remove("FirmwareKeys/TQN_Pro_NA");
    chooseFile(wrongFile, wrongFileKey);
    MessageBoxWatcher boxes;
    pressLoad();
    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    // Compares only the tail of the log; the lines before it describe the version and the jump.
    QCOMPARE(statusLines().mid(statusLines().size() - endLines.size()), endLines);
    // The box shows the last line but one: index 0 of the two in the first row, index 1 of the
    // three in the second.
    QCOMPARE(boxes.last().text, endLines.at(endLines.size() - 2));
    QCOMPARE(module->mode(), ModuleEmulator::Mode::Bootloader);
    // The right file below needs this key, and so do the tests that run after this one.
    if (keyRemoved)
        QVERIFY(FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), testKey));

    // The first update did send a jump, so the transcript has to be emptied before the check that
    // the second sends none.
    module->clearTranscript();
    // Marks where the lines of the second Load begin, as the box keeps the old ones.
    const int before = statusLines().size();
    chooseFile(QStringLiteral("TQN_Pro_NA_right.enc"), testKey);
    pressLoad();
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
    QCOMPARE(statusLines().mid(before, 2), QStringList({ inBootloader, beginning }));
    QVERIFY(!module->receivedBytes().contains(QByteArray::fromHex("0B00")));
    // After the update has succeeded, the hint about the bootloader would be wrong, so it must not
    // be repeated among the new lines.
    QVERIFY(!statusLines().mid(before).contains(leftInBootloader));
}

// Module A read, then an update of module B, whose firmware answers the jump: that answer is no
// Read, and shows neither A's values nor B's version.
void FirmwareTabTest::answeredJumpShowsNoValues()
{
    ModuleEmulator moduleA;
    QVERIFY(moduleA.start());
    // A value that a Read of this module fills in, so that the empty boxes at the end mean they
    // were cleared.
    moduleA.setParam(1, 20);
    fixture->listPortsWith({ moduleA.portName() });
    auto* ports = child<QComboBox>("serialPortBox");
    // Index 1 is the added port of module A and index 0 the port of the fixture's own module,
    // which is chosen again before Load.
    ports->setCurrentIndex(1);
    readConfiguration();
    ports->setCurrentIndex(0);
    // Makes the firmware reply to 0B00, which otherwise gets no reply. The window must not take
    // this reply for the result of a Read.
    module->setAnswerJumpToBootloader(true);
    chooseFirmwareFile();

    MessageBoxWatcher boxes;
    pressLoad();
    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
    // Gives a late reply time to reach the boxes before they are checked for being empty.
    QTest::qWait(300);
    // The jump follows the configuration read, so the values of module B did pass through the
    // program and still must not be shown.
    QVERIFY(module->receivedBytes().startsWith(QByteArray::fromHex("0800") + readFrame + QByteArray::fromHex("0B00")));
    auto* list = child<QListWidget>("configListWidget");
    for (int row = 0; row < list->count(); ++row) {
        // Each row of the list carries its own widget, and the value is an edit field inside it,
        // found by its object name.
        auto* value = list->itemWidget(list->item(row))->findChild<QLineEdit*>("configValue");
        QCOMPARE(value->text(), QString());
    }
    QCOMPARE(child<QLineEdit>("configVersionTextBox")->text(), QString());
    QCOMPARE(child<QLineEdit>("radioIdTextBox")->text(), QString());
}

// Load holds the port's lock from its version request to the end of the update: in the pause
// after the jump, when no port is open, another program that asks for the lock is refused.
void FirmwareTabTest::portIsLockedThroughThePause()
{
    // An ordinary if and not #if, so the rest of the test is compiled in both kinds of build.
    if (!TQN_POSIX)
        QSKIP("the Qt-only build takes no lock of its own beyond Qt's");
    window->setModuleStartMs(TALU_Updater::bootloaderStartMs);
    chooseFirmwareFile();
    const QString port = module->portName();
    // Starts as something other than Busy, so the test cannot pass unless the rival really asked
    // for the lock.
    PortLock::Outcome rivalOutcome = PortLock::Outcome::Unavailable;
    qint64 msAfterJump = -1;
    // Plays the other program. It needs its own thread because the window's thread is busy with
    // the jump and the pause at the moment that matters.
    std::thread rival([&] {
        QElapsedTimer waiting;
        waiting.start();
        // The change of mode marks the arrival of the jump. After 15 seconds the loop gives up, so
        // that join() is sure to return.
        while (module->mode() != ModuleEmulator::Mode::Bootloader && waiting.elapsed() < 15000)
            QThread::msleep(5);
        QElapsedTimer sinceJump;
        sinceJump.start();
        // The jump's exchange waits 1000 ms for the reply that does not come, then closes the port.
        QThread::msleep(1500);
        // Local to the thread: if the lock were granted after all, it would be released when the
        // lambda ends.
        PortLock lock;
        rivalOutcome = lock.acquire(port);
        msAfterJump = sinceJump.elapsed();
    });
    MessageBoxWatcher boxes;
    pressLoad();
    const bool shown = boxes.waitForCount(1, updateTimeoutMs);
    // Joined before the checks, for a failing QVERIFY would return with the thread still joinable.
    // It also makes the two results ready to be read here.
    rival.join();
    QVERIFY(shown);
    // Shows that the attempt fell inside the 3000 ms pause: about 1500 ms after the jump, and
    // before 2500 ms. On a machine too slow for that, the Busy below would prove nothing about the
    // pause.
    QVERIFY2(msAfterJump >= 0 && msAfterJump < 2500, qPrintable(QString::number(msAfterJump)));
    QCOMPARE(rivalOutcome, PortLock::Outcome::Busy);
    // The refused rival must not have disturbed the update, which still ends in success.
    QCOMPARE(boxes.last().text, succeeded);
}

QTEST_MAIN(FirmwareTabTest)
#include "tst_firmwaretab.moc"
