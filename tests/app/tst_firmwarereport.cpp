/*
 * Drives the firmware tab of an emulated main window against an emulated module and checks the
 * wording a user gets: progress text, refusals, the saved log and the configuration backup. Each
 * test gets a fresh window from init(), puts a path in the file box, presses Load and waits on a
 * MessageBoxWatcher until the expected number of boxes has been seen. The status box, the label
 * and the frames the module received are then compared with exact texts. The key stored by
 * initTestCase() has to be the one writeFile() encrypts with and the emulator is built with, or
 * the updates could not end in success.
 */
#include "ConfigurationProfile.h"
#include "DemoFiles.h"
#include "EmulatedWindow.h"
#include "FirmwareImage.h"
#include "FirmwareKeyStore.h"
#include "MessageBoxWatcher.h"
#include "ModuleTranscript.h"
#include "PrivateSettings.h"
#include "TALU_Configurator.h"
#include "TestPlatform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {
// Shared by the key store, the emulated module and the files of writeFile(); changing it in one of
// those places alone breaks the successful updates.
const QByteArray testKey = "00112233445566778899AABBCCDDEEFF";
const QString succeeded = QStringLiteral("Firmware update succeeded!");
const QString readError = QStringLiteral("Error reading file.  Firmware update failed.");
// Expected twice in one test: once for a module that stays silent and once for a bare code 2,
// where only the informative text differs.
const QString silentMessage
    = QStringLiteral("Could not communicate with TQN Pro.  Verify that you are in bootloader mode and try again.");
const int updateTimeoutMs = 180000; // returns as soon as the update ends; long for a loaded sanitizer run
} // namespace

// What the firmware tab tells a technician beside the bare result: the pace of an update, a log
// to keep, and what a refusal was about.
class FirmwareReportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void updateShowsPercentRateAndTimeLeft();
    void refusedFileIsNamedWithItsCause();
    void refusalAfterTheJumpNamesFileAndCause();
    void portWhereNothingAnsweredSaysWhatToCheck();
    void savedLogCarriesEveryLineWithItsTime();
    void logThatCannotBeSavedSaysWhy();
    void configurationIsKeptBeforeTheJump();
    void backupIsOfferedWhenTheUpdateChangedTheConfiguration_data();
    void backupIsOfferedWhenTheUpdateChangedTheConfiguration();

private:
    // The pointer belongs to the window inside the fixture, so it must not be kept beyond the test
    // that asked for it.
    template <class T> T* child(const char* name) const { return fixture->child<T>(name); }
    QStringList statusLines() const;
    QString writeFile(const QString& name, int imageBytes);
    // Presses Save Log and types path into the dialog, as a user would.
    void saveLogTo(const QString& path);
    QString portName() const { return fixture->module().portName(); }

    PrivateSettings settings;
    // Shared by all the tests of the class, so a name used twice, such as TQN_Pro_NA_small.enc,
    // refers to the same path.
    QTemporaryDir folder;
    // Declared last and therefore destroyed first: the window goes before the folder and the
    // settings it may still refer to.
    std::unique_ptr<EmulatedWindow> fixture;
};

void FirmwareReportTest::initTestCase()
{
    QVERIFY(settings.isValid());
    // Stored under the variant name with which the test files begin, TQN_Pro_NA. Stored once, it
    // serves every test, because no test here removes it.
    QVERIFY(FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), testKey));
}

void FirmwareReportTest::init()
{
    // Built anew for each test and each data row, so that status lines, chosen port and module
    // values do not carry over.
    fixture = std::make_unique<EmulatedWindow>(testKey);
    QVERIFY(fixture->isValid());
}

void FirmwareReportTest::cleanup()
{
    // Destroys the window and emulator now; otherwise they would live on until init() had already
    // built their successors.
    fixture.reset();
}

QStringList FirmwareReportTest::statusLines() const
{
    // An empty text box gives an empty list rather than one empty string, and blank lines are
    // dropped, so indexes count lines with text.
    return child<QPlainTextEdit>("firmwareStatusTextBox")->toPlainText().split('\n', Qt::SkipEmptyParts);
}

QString FirmwareReportTest::writeFile(const QString& name, int imageBytes)
{
    // The bytes start out undefined and the loop sets each one. The pattern wraps at a byte: k = 0
    // gives 1, k = 1 gives 14, and k = 20 gives 261, stored as 5.
    QByteArray image(imageBytes, Qt::Uninitialized);
    for (int k = 0; k < image.size(); ++k)
        image[k] = char(k * 13 + 1);
    const QString path = folder.filePath(name);
    QString error;
    // A failure is only logged, since QVERIFY returns without a value and does not fit in a
    // function that returns a string. The path is returned all the same, and the test that loads
    // it then fails on its box.
    if (!FirmwareImage::write(path, DemoFiles::withVectorTable(image), testKey, &error))
        qWarning("%s", qPrintable(error));
    return path;
}

void FirmwareReportTest::saveLogTo(const QString& path)
{
    // The timer has to run before the button is pressed: while the dialog is open, only its event
    // loop runs, and the poll is what reaches into it. The lambda holds references to locals,
    // which is sound because poll dies with this call.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            // Other top-level windows exist, and a dialog may exist before it is visible; both are
            // passed over until a later tick.
            if (!dialog || !dialog->isVisible())
                continue;
            // Stopped before accepting, because accept may open the question about replacing a
            // file. That question runs its own event loop, in which a live poll would find the
            // dialog again and accept it a second time.
            poll.stop();
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
            // QFileDialog::accept() is protected, so it is called by name through the meta-object
            // system.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    poll.start(50);
    fixture->press("firmwareSaveLogButton");
}

// Large enough for the words to take more than the second the rate needs to be steady.
void FirmwareReportTest::updateShowsPercentRateAndTimeLeft()
{
    // 160 * 1024 is 163840 bytes, against the 4096 used where the pace of the update does not
    // matter.
    child<QLineEdit>("firmwareFileBox")->setText(writeFile("TQN_Pro_NA_big.enc", 160 * 1024));
    auto* label = child<QLabel>("firmwareProgressLabel");
    auto* load = child<QPushButton>("firmwareLoadButton");
    QStringList texts;
    bool loadWasDisabled = false;
    // Samples the label every 20 ms and keeps a text only when it differs from the last one kept,
    // so texts is the sequence of changes and not a list of equal samples.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (texts.isEmpty() || texts.last() != label->text())
            texts << label->text();
        loadWasDisabled = loadWasDisabled || !load->isEnabled();
    });
    poll.start(20);
    MessageBoxWatcher boxes;
    fixture->press("firmwareLoadButton");
    // Checked without returning to the event loop first: the button has to be disabled by the
    // press itself, not by some later signal.
    QVERIFY(!load->isEnabled());
    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
    poll.stop();

    // Both patterns are anchored at both ends, so they exclude each other: "42%  10.5 KiB/s"
    // matches only the first, and "42%  10.5 KiB/s  0:07 left" only the second.
    const QRegularExpression withRate("^\\d+%  \\d+\\.\\d KiB/s$");
    const QRegularExpression withTimeLeft("^\\d+%  \\d+\\.\\d KiB/s  \\d+:\\d\\d left$");
    // An index of -1 means that no text of that form has been seen; the loop then keeps the first
    // match and ignores later ones.
    int firstRate = -1;
    int firstTimeLeft = -1;
    for (int k = 0; k < texts.size(); ++k) {
        if (firstRate < 0 && withRate.match(texts.at(k)).hasMatch())
            firstRate = k;
        if (firstTimeLeft < 0 && withTimeLeft.match(texts.at(k)).hasMatch())
            firstTimeLeft = k;
    }
    QVERIFY2(firstRate >= 0, qPrintable(texts.join(" | ")));
    // The rate has to show alone for at least one change before the time left joins it. If the
    // time left never appeared, its -1 fails here too.
    QVERIFY2(firstTimeLeft > firstRate, qPrintable(texts.join(" | ")));
    QCOMPARE(label->text(), QString("100%"));
    // Comes from the samples taken during the update, while the next check looks at the button
    // after the end.
    QVERIFY(loadWasDisabled);
    QVERIFY(load->isEnabled());
}

void FirmwareReportTest::refusedFileIsNamedWithItsCause()
{
    // The suffix alone is enough for the refusal, so the 256 bytes need not be a firmware image.
    const QString path = folder.filePath("TQN_Pro_NA_fw.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(256, 'x'));
    file.close();
    child<QLineEdit>("firmwareFileBox")->setText(path);
    MessageBoxWatcher boxes;
    fixture->press("firmwareLoadButton");
    QVERIFY(boxes.waitForCount(1, 5000));
    QCOMPARE(boxes.last().text, readError);
    // The box gives the cause and then the full path on its own line; the status line has room for
    // the bare file name only, put before the cause.
    QCOMPARE(boxes.last().informativeText, "The suffix is not \"enc\".\n" + path);
    QCOMPARE(statusLines(), QStringList({ "TQN_Pro_NA_fw.bin: The suffix is not \"enc\".", readError }));
    // A refusal has to leave the tab ready for another try.
    QVERIFY(child<QPushButton>("firmwareLoadButton")->isEnabled());
}

// The update's own code 3 names the file just as the checks before the jump do.
void FirmwareReportTest::refusalAfterTheJumpNamesFileAndCause()
{
    // The file is not created, so the check before the jump and the later code 3 find the same
    // cause.
    const QString path = folder.filePath("gone.enc");
    child<QLineEdit>("firmwareFileBox")->setText(path);
    MessageBoxWatcher boxes;
    fixture->press("firmwareLoadButton");
    QVERIFY(boxes.waitForCount(1, 5000));
    QCOMPARE(boxes.last().informativeText, "The file does not exist.\n" + path);
    // Called directly, so that the code arrives without a real update having to fail halfway. The
    // file box still holds the missing path.
    fixture->window().handleUpdaterError(3);
    QVERIFY(boxes.waitForCount(2, 5000));
    QCOMPARE(boxes.last().text, readError);
    QCOMPARE(boxes.last().informativeText, "The file does not exist.\n" + path);
    // An empty box names no file, and says so.
    child<QLineEdit>("firmwareFileBox")->clear();
    fixture->press("firmwareLoadButton");
    QVERIFY(boxes.waitForCount(3, 5000));
    QCOMPARE(boxes.last().informativeText, QString("The file does not exist.\nNo file is chosen."));
}

void FirmwareReportTest::portWhereNothingAnsweredSaysWhatToCheck()
{
    // Silence has to be set before Load, which starts by asking the module who it is.
    fixture->module().setSilent(true);
    child<QLineEdit>("firmwareFileBox")->setText(writeFile("TQN_Pro_NA_small.enc", 4096));
    MessageBoxWatcher boxes;
    fixture->press("firmwareLoadButton");
    // The long limit allows for the waits on replies that do not come; the call returns as soon as
    // the box is there.
    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, silentMessage);
    QCOMPARE(boxes.last().informativeText,
        "Nothing on " + portName() + " answered as a TQN Pro: check the cable and that the right port is chosen.");
    // A code 2 of a module that did answer gets no such advice.
    fixture->window().handleUpdaterError(2);
    // The same main text as before but an empty informative text: the advice depends on whether
    // anything answered, not on the code alone.
    QVERIFY(boxes.waitForCount(2, 5000));
    QCOMPARE(boxes.last().text, silentMessage);
    QCOMPARE(boxes.last().informativeText, QString());
}

void FirmwareReportTest::savedLogCarriesEveryLineWithItsTime()
{
    // A refusal on another port first: each line keeps the port it was about.
    const QString elsewhere = QStringLiteral("/dev/nowhere-tqn");
    // The emulator's own port stays in the list beside the added one, which lets the test switch
    // back to it below.
    fixture->listPortsWith({ elsewhere });
    child<QComboBox>("serialPortBox")->setCurrentText(elsewhere);
    MessageBoxWatcher boxes;
    // The file box is still empty, so this press ends in a refusal with exactly two status lines,
    // the cause and the result.
    fixture->press("firmwareLoadButton");
    QVERIFY(boxes.waitForCount(1, 5000));
    QCOMPARE(boxes.last().text, readError);
    // Switched only after the refusal is complete, so that its two lines belong to the other port.
    child<QComboBox>("serialPortBox")->setCurrentText(portName());
    const QString firmware = writeFile("TQN_Pro_NA_small.enc", 4096);
    child<QLineEdit>("firmwareFileBox")->setText(firmware);
    fixture->press("firmwareLoadButton");
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);
    // Taken before the log is saved, as the list against which each log entry is compared.
    const QStringList shown = statusLines();

    const QString logPath = folder.filePath("update.log");
    saveLogTo(logPath);
    QCOMPARE(fixture->window().statusBar()->currentMessage(), "Log saved to " + logPath + ".");
    QFile file(logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file ends with a newline, so the split leaves one empty string at the end, which is
    // checked and left out below.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // The header names the port and file chosen at the time of saving, although the first entries
    // are about another port.
    QCOMPARE(
        lines.mid(0, 3), QStringList({ "tqn-configurator " TQN_VERSION, "Port: " + portName(), "File: " + firmware }));
    // The pattern has no anchor at the end, so a time zone after the milliseconds is accepted.
    QVERIFY2(
        QRegularExpression("^Saved: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}").match(lines.at(3)).hasMatch(),
        qPrintable(lines.at(3)));
    QCOMPARE(lines.at(4), QString());
    QCOMPARE(lines.last(), QString());
    // Five header lines come first, the blank one included, and the empty string comes last. With
    // 12 parts, for instance, mid(5, 6) takes parts 5 to 10 and leaves part 11 out.
    const QStringList entries = lines.mid(5, lines.size() - 6);
    QCOMPARE(entries.size(), shown.size());
    // Three captures separated by two spaces: time, port and text. The port is matched as a run
    // without spaces, so the text may hold spaces of its own.
    const QRegularExpression entry("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})  (\\S+)  (.*)$");
    QString previousTime;
    for (int k = 0; k < entries.size(); ++k) {
        const QRegularExpressionMatch match = entry.match(entries.at(k));
        QVERIFY2(match.hasMatch(), qPrintable(entries.at(k)));
        // Timestamps of fixed width with leading zeros sort as text in order of time. Equal ones
        // are allowed, as two lines can fall in the same millisecond, and the empty start value
        // sorts before all of them.
        QVERIFY(match.captured(1) >= previousTime);
        previousTime = match.captured(1);
        // The first two entries stem from the refusal on the other port; from index 2 on they
        // belong to the update.
        QCOMPARE(match.captured(2), k < 2 ? elsewhere : portName());
        QCOMPARE(match.captured(3), shown.at(k));
    }
    QCOMPARE(shown.mid(0, 2), QStringList({ "The file does not exist.", readError }));
    QVERIFY(shown.contains("Sending file to TQN Pro"));
    QCOMPARE(shown.last(), succeeded);
}

// The dialog asks before replacing what is there; a FIFO is then refused by the file rules.
void FirmwareReportTest::logThatCannotBeSavedSaysWhy()
{
#if TQN_POSIX
    const QString target = folder.filePath("a-fifo");
    QVERIFY(mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    MessageBoxWatcher boxes;
    // Answers the question about replacing the existing name, which is the first of the two boxes;
    // the second one carries the failure.
    boxes.setAnswer(QMessageBox::Yes);
    saveLogTo(target);
    QVERIFY(boxes.waitForCount(2, 5000));
    QCOMPARE(boxes.last().text, "The log was not saved: " + target + " is a FIFO.");
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
#else
    QSKIP("FIFOs are refused by name only where there is POSIX");
#endif
}

// The module's configuration as a profile named by its radio identifier and the time, before
// the firmware that holds it is replaced; the line names the file.
void FirmwareReportTest::configurationIsKeptBeforeTheJump()
{
    ModuleEmulator& module = fixture->module();
    // The arguments run from the last part of the version to the first: 3, 2, 1 is shown as
    // V1.2.3, and 0xABCD is padded to eight digits, 0000ABCD.
    module.setFirmwareVersion(3, 2, 1, 0xABCD);
    module.setParam(TALU_Configurator::PARAM_POWER_LEVEL, 17);
    module.setParam(TALU_Configurator::PARAM_UART_BAUD_RATE, 115200);
    // The two words form one identifier in hex, the high one in four digits and the low one in
    // eight: 0x1234 and 0x56789ABC give 123456789ABC in the file name.
    module.setParam(TALU_Configurator::PARAM_RADIO_ID_HIGH, 0x1234);
    module.setParam(TALU_Configurator::PARAM_RADIO_ID_LOW, 0x56789ABC);
    child<QLineEdit>("firmwareFileBox")->setText(writeFile("TQN_Pro_NA_small.enc", 4096));
    MessageBoxWatcher boxes;
    // One second early, because the stamp in the file name has whole seconds and may lie before
    // the press.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    fixture->press("firmwareLoadButton");
    QVERIFY(boxes.waitForCount(1, updateTimeoutMs));
    QCOMPARE(boxes.last().text, succeeded);

    const QDir backups(fixture->backupFolder());
    const QStringList files = backups.entryList(QDir::Files);
    // Exactly one file: the update must keep the configuration once, and the folder must have held
    // nothing before.
    QCOMPARE(files.size(), 1);
    const QRegularExpressionMatch name
        = QRegularExpression("^123456789ABC-(\\d{8}-\\d{6})\\.json$").match(files.first());
    QVERIFY2(name.hasMatch(), qPrintable(files.first()));
    const QDateTime stamp = QDateTime::fromString(name.captured(1), "yyyyMMdd-HHmmss");
    // The milliseconds are cut from the lower bound as well. For a press at 10:00:05.700 the bound
    // becomes 10:00:04.000, and a stamp of 10:00:05 passes.
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= QDateTime::currentDateTime());
    const QString path = backups.filePath(files.first());
    const QStringList lines = statusLines();
    // The order is the point: the file is reported as kept before the line about the jump appears.
    QCOMPARE(lines.mid(0, 3),
        QStringList({ "TQN Pro firmware V1.2.3 0000ABCD", "The configuration of the TQN Pro is kept in " + path + ".",
            "Jumping device to bootloader mode" }));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ConfigurationProfile profile;
    QString error;
    // Reads the backup with the profile parser, so it also has to be a file the program can load
    // again.
    QVERIFY2(ConfigurationProfile::parse(file.readAll(), &profile, &error), qPrintable(error));
    QCOMPARE(profile.values[TALU_Configurator::PARAM_POWER_LEVEL], 17u);
    QCOMPARE(profile.values[TALU_Configurator::PARAM_UART_BAUD_RATE], 115200u);
    QCOMPARE(profile.values[TALU_Configurator::PARAM_RADIO_ID_HIGH], 0x1234u);
    QCOMPARE(profile.values[TALU_Configurator::PARAM_RADIO_ID_LOW], 0x56789ABCu);
    QCOMPARE(profile.versionText(), QString("V1.2.3 0000ABCD"));
}

void FirmwareReportTest::backupIsOfferedWhenTheUpdateChangedTheConfiguration_data()
{
    QTest::addColumn<bool>("writeBack");
    QTest::addColumn<quint32>("newRadioIdLow");
    QTest::addColumn<bool>("tickRadioId");
    QTest::addColumn<QString>("radioIdQuestion");
    // An empty array means that no write may be sent at all.
    QTest::addColumn<QByteArray>("setFrame"); // the one write the module gets, as hex
    const QString question = QStringLiteral("Also write the radio ID 001200001111 back (now 001200002222)");
    // Power level 17 and baud rate 115200 from the backup, then the identifier words.
    const QByteArray backupValues = "0428"
                                    "0100000004000000"
                                    "0100000011000000"
                                    "0200000000C20100"
                                    "0300000012000000";
    // Each expected frame ends with the low identifier word, parameter 4, in little-endian order:
    // 11110000 is 0x1111 from the backup and 22220000 is 0x2222 from the module. In the same way,
    // 00C20100 is 0x1C200, or 115200.
    QTest::newRow("written back, the identifier ticked")
        << true << 0x2222u << true << question << backupValues + "0400000011110000";
    QTest::newRow("written back, the identifier not ticked")
        << true << 0x2222u << false << question << backupValues + "0400000022220000";
    // With equal identifiers there is nothing to ask, so the expected question is empty and the
    // box has no tick.
    QTest::newRow("written back, the identifier unchanged")
        << true << 0x1111u << false << QString() << backupValues + "0400000011110000";
    // The identifier is ticked here on purpose: a tick without a Yes must not cause a write.
    QTest::newRow("left as it is") << false << 0x2222u << true << question << QByteArray();
}

// The new firmware starts with other values (set while the success box is open), and the
// window offers the backup's; the radio identifier, when the update changed it too, goes back
// only when its box is ticked: otherwise the write carries the identifier the module has now.
void FirmwareReportTest::backupIsOfferedWhenTheUpdateChangedTheConfiguration()
{
    QFETCH(bool, writeBack);
    QFETCH(quint32, newRadioIdLow);
    QFETCH(bool, tickRadioId);
    QFETCH(QString, radioIdQuestion);
    QFETCH(QByteArray, setFrame);
    ModuleEmulator& module = fixture->module();
    // The comparison needs the module's firmware to answer again after the update, which is why it
    // has to leave the bootloader.
    module.setRebootAfterUpdate(true);
    module.setFactoryParam(TALU_Configurator::PARAM_POWER_LEVEL, 17);
    module.setFactoryParam(TALU_Configurator::PARAM_UART_BAUD_RATE, 115200);
    module.setFactoryParam(TALU_Configurator::PARAM_RADIO_ID_HIGH, 0x12);
    module.setFactoryParam(TALU_Configurator::PARAM_RADIO_ID_LOW, 0x1111);
    child<QLineEdit>("firmwareFileBox")->setText(writeFile("TQN_Pro_NA_small.enc", 4096));
    MessageBoxWatcher boxes;
    boxes.setAnswer(writeBack ? QMessageBox::Yes : QMessageBox::No);
    QString shownQuestion;
    // Stays true when no check box appears, which the later comparison relies on: with a question
    // the box must start unticked, and without one this start value is what remains.
    bool tickedAtFirst = true;
    // Has to be set before Load is pressed. It has two jobs, told apart by the text: change the
    // module's values while the success box is open, and inspect the check box in the boxes that
    // follow.
    boxes.setOnShown([&](const MessageBoxWatcher::Seen& seen) {
        if (seen.text != succeeded) {
            // The message box is the active modal widget while it is shown. Its checkBox() is null
            // when it has none, as in the row with the unchanged identifier.
            QCheckBox* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->checkBox();
            if (shown) {
                shownQuestion = shown->text();
                tickedAtFirst = shown->isChecked();
                if (tickRadioId)
                    QTest::mouseClick(shown, Qt::LeftButton);
            }
            return;
        }
        // Both values differ from the backup, so the offer appears in every row, whatever happens
        // to the identifier.
        module.setFactoryParam(TALU_Configurator::PARAM_POWER_LEVEL, 10);
        module.setFactoryParam(TALU_Configurator::PARAM_UART_BAUD_RATE, 57600);
        module.setFactoryParam(TALU_Configurator::PARAM_RADIO_ID_LOW, newRadioIdLow);
    });
    fixture->press("firmwareLoadButton");
    QVERIFY(boxes.waitForCount(2, updateTimeoutMs));
    QCOMPARE(boxes.seen().at(0).text, succeeded);
    const MessageBoxWatcher::Seen offer = boxes.seen().at(1);
    // The identifier is not among the changes listed in the text, because it has its own check
    // box.
    QCOMPARE(offer.text,
        QString("The update changed the TQN Pro's configuration: power level 10 dBm (before: 17), UART baud rate "
                "57600 (before: 115200)."));
    QCOMPARE(offer.informativeText, QString("Write the backup back?"));
    QCOMPARE(offer.defaultButton, QMessageBox::Yes);
    QCOMPARE(offer.icon, QMessageBox::Question);
    QCOMPARE(shownQuestion, radioIdQuestion);
    QCOMPARE(tickedAtFirst, radioIdQuestion.isEmpty());
    if (writeBack) {
        // The third box reports the write, so the flash is read only after the write has finished.
        QVERIFY(boxes.waitForCount(3, 10000));
        QCOMPARE(boxes.last().text,
            QString("Configuration successfully written to flash.  Radio will require a power cycle for the update "
                    "to take effect."));
        QCOMPARE(module.flashParam(TALU_Configurator::PARAM_POWER_LEVEL), 17u);
        QCOMPARE(module.flashParam(TALU_Configurator::PARAM_UART_BAUD_RATE), 115200u);
        QCOMPARE(statusLines().last(), QString("Writing the backup back."));
    } else {
        // A box that must not come cannot be waited for, so the test gives it 500 ms to turn up
        // and then counts.
        QTest::qWait(500);
        QCOMPARE(boxes.seen().size(), 2);
        QCOMPARE(module.flashParam(TALU_Configurator::PARAM_POWER_LEVEL), 10u);
        QCOMPARE(statusLines().last(), QString("The backup was not written back."));
    }
    // Keeps only the frames that begin like a configuration write, since the reads before and
    // after the update are in the transcript too. Comparing the whole list also catches a second
    // write.
    QList<QByteArray> writes;
    for (const QByteArray& frame : ModuleTranscript::configurationFrames(module)) {
        if (frame.startsWith(QByteArray::fromHex("0428")))
            writes << frame.toHex().toUpper();
    }
    QCOMPARE(writes, setFrame.isEmpty() ? QList<QByteArray>() : QList<QByteArray>({ setFrame }));
    // With a Yes and a tick the flash holds 0x1111 again. Without the tick the write carries
    // newRadioIdLow, so the flash keeps 0x2222, or 0x1111 in the unchanged row.
    const bool idWrittenBack = writeBack && tickRadioId;
    QCOMPARE(module.flashParam(TALU_Configurator::PARAM_RADIO_ID_LOW), idWrittenBack ? 0x1111u : newRadioIdLow);
}

// The class with Q_OBJECT is declared in this source file, so its moc code has to be included
// after it.
QTEST_MAIN(FirmwareReportTest)
#include "tst_firmwarereport.moc"
