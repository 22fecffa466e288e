/*
 * Drives the configuration tab against an emulated module and compares the frames the module
 * received, the message boxes and the values shown. Each data row gets its own window and module
 * from init(). A test of Write usually reads first, because Write is refused without a read of the
 * selected port, and then clears the transcript so that only the frames under test remain. A
 * MessageBoxWatcher created in the test closes the modal boxes, which would otherwise hold up the
 * run. Faults added to the module make an exchange fail or keep its answer back while the test
 * changes the port.
 */
#include "ConfigItemWidget.h"
#include "ConfigText.h"
#include "EmulatedWindow.h"
#include "MessageBoxWatcher.h"
#include "ModuleTranscript.h"
#include "PrivateSettings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <memory>

namespace {
// The texts are written out here, not taken from the application, so a changed wording fails the
// tests.
const QString acknowledged = QStringLiteral(
    "Configuration successfully written to flash.  Radio will require a power cycle for the update to take effect.");
// Shown when a reply came but does not fit the request. The text below it is for an exchange that
// got no reply, or that had no port to go to.
const QString invalidResponse = QStringLiteral("Could not communicate with TQN Pro.");
const QString transactionError
    = QStringLiteral("Could not communicate with TQN Pro.  Make sure that the device is not in firmware update mode.");
// A frame starts with its command and the length of what follows: command 8 with no data here.
const QByteArray readVersion = "0800";
// Command 3 with 8 bytes of data: the first parameter, 1, and how many to read, 4, both as 32-bit
// numbers with the low byte first.
const QByteArray readParams = "03080100000004000000";
const QByteArray commit = "0500";
// The same command for two parameters from number 3 on, the two words of the radio identifier.
// Write sends it first, to find out whether the module is still the one that was read.
const QByteArray checkRadioId = "03080300000002000000";
const QString otherModule = QStringLiteral("The module on the port is not the one that was read: its radio identifier "
                                           "differs.  Nothing was written; read its configuration again.");
const QString readFirst = QStringLiteral("Read the configuration from this TQN Pro first.  Nothing was written.");
// Long enough for a few exchanges of 50 ms line preparation each.
const int exchangeTimeoutMs = 5000;
} // namespace

class ConfigurationTabTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(settings.isValid()); }
    void init();
    void cleanup();
    void buildsRowsAndPresets();
    void readShowsModuleValues_data();
    void readShowsModuleValues();
    void writeSendsRowsAndAcknowledgesBeforeReadBack();
    void presetSendsChosenNumberThenReadsThenCommits();
    void failureShowsItsMessage_data();
    void failureShowsItsMessage();
    void failedPresetLeavesNothingQueued();
    void writeTakesOnlyDecimalValues_data();
    void writeTakesOnlyDecimalValues();
    void oddValueAsksFirst_data();
    void oddValueAsksFirst();
    void oddValueReadAndLeftIsNotQuestioned();
    void writeNeedsAReadOfTheSelectedPort_data();
    void writeNeedsAReadOfTheSelectedPort();
    void presetNeedsNoRead();
    void writeToAnotherModuleOnThePortSendsNothing_data();
    void writeToAnotherModuleOnThePortSendsNothing();
    void anotherPortShowsNoValues();
    void unpluggedPortIsNotReplaced();
    void resultSlotsShowFixedTexts_data();
    void resultSlotsShowFixedTexts();
    void sequenceStaysOnItsPort_data();
    void sequenceStaysOnItsPort();
    void readForAPortNoLongerSelectedIsNotShown();
    void failureOnAPortNoLongerSelectedIsNotShown();
    void presetAsksForTheFirmwareFirst_data();
    void presetAsksForTheFirmwareFirst();
    void renumberedReadReplyIsRefused();

private:
    template <class T> T* child(const char* name) const { return fixture->child<T>(name); }
    ConfigItemWidget* row(int index) const;
    QString versionText() const { return child<QLineEdit>("configVersionTextBox")->text(); }
    QString statusLine() const { return child<QStatusBar>("statusbar")->currentMessage(); }
    QList<QByteArray> sentFrames() const { return fixture->configurationFrames(); }
    void press(const char* button) { fixture->press(button); }
    void readConfiguration();
    // Presses the button and waits for the next message box: a failure with this text.
    void pressExpectingFailure(const char* button, const QString& text, MessageBoxWatcher& boxes);

    // Created with the test object, so the settings are redirected before the first init() builds
    // a window.
    PrivateSettings settings;
    std::unique_ptr<EmulatedWindow> fixture;
    // Points into the fixture and is valid only from init() until cleanup() destroys it.
    ModuleEmulator* module = nullptr;
};

void ConfigurationTabTest::init()
{
    fixture = std::make_unique<EmulatedWindow>();
    QVERIFY(fixture->isValid());
    module = &fixture->module();
}

void ConfigurationTabTest::cleanup()
{
    fixture.reset();
}

// Rows count from 0 and module parameters from 1: row 0 shows parameter 1, the power level, and
// row 1 shows parameter 2, the baud rate. That is why the tests look up row + 1 in the module.
ConfigItemWidget* ConfigurationTabTest::row(int index) const
{
    auto* list = child<QListWidget>("configListWidget");
    return qobject_cast<ConfigItemWidget*>(list->itemWidget(list->item(index)));
}

void ConfigurationTabTest::readConfiguration()
{
    press("configReadButton");
    // The version text serves as the sign that the read is complete. If a version is already
    // shown, this returns at once, so a test that reads a second time has to empty the field
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(!versionText().isEmpty(), exchangeTimeoutMs);
}

void ConfigurationTabTest::pressExpectingFailure(const char* button, const QString& text, MessageBoxWatcher& boxes)
{
    // Counting from the boxes already seen lets one watcher serve several calls in the same test.
    const int before = boxes.seen().size();
    press(button);
    QVERIFY(boxes.waitForCount(before + 1, exchangeTimeoutMs));
    QCOMPARE(boxes.last().text, text);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    // Gives a second box or a late frame time to appear, so that the caller's checks on counts and
    // frames mean something.
    QTest::qWait(300);
}

void ConfigurationTabTest::buildsRowsAndPresets()
{
    auto* list = child<QListWidget>("configListWidget");
    QCOMPARE(list->count(), 2);
    QCOMPARE(row(0)->ui.configName->text(), QString("Power Level (dBm)"));
    QCOMPARE(row(1)->ui.configName->text(), QString("UART Baud Rate"));
    auto* presets = child<QComboBox>("presetBox");
    QCOMPARE(presets->count(), 2);
    QCOMPARE(presets->itemText(0), QString("1 - Brenn Config"));
    QCOMPARE(presets->itemText(1), QString("2 - Sotra Config"));
    // The labels count from 1, but the number sent to the module is the index in this box, so the
    // first entry goes out as preset 0.
    QCOMPARE(presets->currentIndex(), 0);
}

void ConfigurationTabTest::readShowsModuleValues_data()
{
    QTest::addColumn<quint32>("power");
    QTest::addColumn<quint32>("highWord");
    QTest::addColumn<quint32>("lowWord");
    QTest::addColumn<QString>("powerText");
    QTest::addColumn<QString>("radioId");
    QTest::addColumn<QString>("version");
    // The identifier is the high word followed by the low word as 8 hex digits, padded to 12
    // digits in all: 0x12 and 0x345678 give 0012 and 00345678.
    QTest::newRow("short identifier, padded") << 20u << 0x12u << 0x345678u << "20"
                                              << "001200345678"
                                              << "V1.2.3 000000AB";
    // A high word above 16 bits makes the text longer instead of being cut: 0x10000 and 1 give
    // 10000 and 00000001, 13 digits.
    QTest::newRow("long identifier, all ones") << 4294967295u << 0x10000u << 1u << "-1"
                                               << "1000000000001"
                                               << "V1.2.3 000000AB";
}

void ConfigurationTabTest::readShowsModuleValues()
{
    QFETCH(quint32, power);
    QFETCH(quint32, highWord);
    QFETCH(quint32, lowWord);
    MessageBoxWatcher boxes;
    module->setParam(1, power);
    module->setParam(2, 115200);
    module->setParam(3, highWord);
    module->setParam(4, lowWord);
    // The version parts are passed last one first: 3, 2, 1 is shown as V1.2.3. The fourth number
    // follows as 8 hex digits.
    module->setFirmwareVersion(3, 2, 1, 0xAB);

    readConfiguration();
    QTEST(versionText(), "version");
    QTEST(child<QLineEdit>("radioIdTextBox")->text(), "radioId");
    QTEST(row(0)->ui.configValue->text(), "powerText");
    QCOMPARE(row(1)->ui.configValue->text(), QString("115200"));
    // One Read is two exchanges, the version first and then all four parameters.
    QCOMPARE(sentFrames(), ModuleTranscript::fromHex({ readVersion, readParams }));
    QVERIFY(boxes.seen().isEmpty());
}

void ConfigurationTabTest::writeSendsRowsAndAcknowledgesBeforeReadBack()
{
    module->setParam(1, 4294967295u);
    module->setParam(2, 115200);
    module->setParam(3, 0x12);
    module->setParam(4, 0x345678);
    readConfiguration();
    // Drops the frames of the read, so the comparisons below start with the first frame of the
    // write.
    module->clearTranscript();

    QLineEdit* baudRate = row(1)->ui.configValue;
    // With the whole text selected, the typed digits replace the old value instead of being added
    // to it.
    baudRate->selectAll();
    QTest::keyClicks(baudRate, "57600");
    QVERIFY(!baudRate->styleSheet().isEmpty());

    QList<QByteArray> framesAtAcknowledgement;
    bool highlightedAtAcknowledgement = false;
    MessageBoxWatcher boxes;
    // The callback runs while the acknowledgement is still open, so it captures what had been sent
    // and shown by then. After the box closes, the read-back would already have changed both.
    boxes.setOnShown([&](const MessageBoxWatcher::Seen&) {
        framesAtAcknowledgement = sentFrames();
        highlightedAtAcknowledgement = !baudRate->styleSheet().isEmpty();
    });
    press("configWriteButton");
    QVERIFY(boxes.waitForCount(1, exchangeTimeoutMs));
    QCOMPARE(boxes.last().text, acknowledged);
    QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);

    // The unedited power level goes back as read (-1 on screen is 0xFFFFFFFF), and so do
    // both radio identifier words.
    const QByteArray setParams = "0428"
                                 "0100000004000000"
                                 "01000000FFFFFFFF"
                                 "0200000000E10000"
                                 "0300000012000000"
                                 "0400000078563400";
    // The length byte 0x28 is 40: 8 bytes for first parameter and count, then four pairs of number
    // and value at 8 bytes each. The new rate 57600 is 0xE100 and goes out low byte first as
    // 00E10000.
    QCOMPARE(framesAtAcknowledgement, ModuleTranscript::fromHex({ checkRadioId, setParams, commit }));
    // The acknowledgement alone does not clear the edit mark; the values count as unconfirmed
    // until the read-back.
    QVERIFY(highlightedAtAcknowledgement);

    // The mark disappears when the read-back fills the rows, so waiting for it also means that the
    // last two frames are in the transcript.
    QTRY_COMPARE_WITH_TIMEOUT(baudRate->styleSheet(), QString(), exchangeTimeoutMs);
    QCOMPARE(sentFrames(), ModuleTranscript::fromHex({ checkRadioId, setParams, commit, readVersion, readParams }));
    QCOMPARE(baudRate->text(), QString("57600"));
    // Checks the stored values and not just the frames, including the three parameters that were
    // not edited.
    QCOMPARE(module->flashParam(1), 4294967295u);
    QCOMPARE(module->flashParam(2), 57600u);
    QCOMPARE(module->flashParam(3), 0x12u);
    QCOMPARE(module->flashParam(4), 0x345678u);
    // The read-back after the write shows no box of its own.
    QCOMPARE(boxes.seen().size(), 1);
}

void ConfigurationTabTest::presetSendsChosenNumberThenReadsThenCommits()
{
    readConfiguration();
    module->clearTranscript();
    const QString powerBefore = row(0)->ui.configValue->text();

    QList<QByteArray> framesAtAcknowledgement;
    QString powerAtAcknowledgement;
    MessageBoxWatcher boxes;
    // Takes the frames and the power shown at the moment of the box, to compare both with the
    // state before and after it.
    boxes.setOnShown([&](const MessageBoxWatcher::Seen&) {
        framesAtAcknowledgement = sentFrames();
        powerAtAcknowledgement = row(0)->ui.configValue->text();
    });
    child<QComboBox>("presetBox")->setCurrentIndex(1);
    press("configDefaultButton");
    QVERIFY(boxes.waitForCount(1, exchangeTimeoutMs));
    QCOMPARE(boxes.last().text, acknowledged);

    const QList<QByteArray> sequence
        = ModuleTranscript::fromHex({ readVersion, "0A0401000000", readVersion, readParams, commit });
    // The preset goes out as number 1 for the second entry, and the new values are read before the
    // commit. The whole sequence is over when the box appears.
    QCOMPARE(framesAtAcknowledgement, sequence);
    // The new values have been read from the module by now, but the row still shows the old one
    // until the box is closed.
    QCOMPARE(powerAtAcknowledgement, powerBefore);

    // The table's first index is the preset's index in the box; the second is the parameter
    // number, so preset[1] is the power level and preset[2] the baud rate.
    const quint32* preset = ModuleEmulator::presetValues[1];
    // The rows show signed decimal, hence the cast before the number is turned into text.
    QTRY_COMPARE_WITH_TIMEOUT(row(0)->ui.configValue->text(), QString::number(qint32(preset[1])), exchangeTimeoutMs);
    QCOMPARE(row(1)->ui.configValue->text(), QString::number(qint32(preset[2])));
    QCOMPARE(sentFrames(), sequence);
    QCOMPARE(module->flashParam(1), preset[1]);
    QCOMPARE(module->flashParam(2), preset[2]);
}

void ConfigurationTabTest::failureShowsItsMessage_data()
{
    QTest::addColumn<bool>("portListed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("framesSent");
    // Without a port the failure comes before anything is sent, so no frame is expected.
    QTest::newRow("no port selected") << false << transactionError << 0;
    // The version request is answered with the wrong code, and the read stops there: the parameter
    // request is never sent.
    QTest::newRow("reply does not fit") << true << invalidResponse << 1;
}

void ConfigurationTabTest::failureShowsItsMessage()
{
    QFETCH(bool, portListed);
    QFETCH(QString, message);
    QFETCH(int, framesSent);
    if (!portListed)
        fixture->listNoPorts();
    // Set for both rows; without a port no request goes out that could meet it.
    module->addFault({ ModuleEmulator::FaultKind::ReplyCode, 8, 1, ModuleEmulator::ackCode, {} });
    MessageBoxWatcher boxes;
    pressExpectingFailure("configReadButton", message, boxes);
    QCOMPARE(sentFrames().size(), framesSent);
    QCOMPARE(versionText(), QString());
    QCOMPARE(boxes.seen().size(), 1);
}

void ConfigurationTabTest::failedPresetLeavesNothingQueued()
{
    // The preset command, 10, gets no answer. The version request before it is still answered, so
    // the sequence breaks off in the middle.
    module->addFault({ ModuleEmulator::FaultKind::NoReply, 10, 1, 0, {} });
    MessageBoxWatcher boxes;
    press("configDefaultButton");
    QVERIFY(boxes.waitForCount(1, exchangeTimeoutMs));
    QCOMPARE(boxes.last().text, transactionError);
    // Lets anything still queued go out before the transcript is cleared, so that it cannot be
    // taken for part of the read below.
    QTest::qWait(300);
    module->clearTranscript();

    // Only the Read: no commit left over from the preset, and so no success message.
    readConfiguration();
    QTest::qWait(300);
    QCOMPARE(sentFrames(), ModuleTranscript::fromHex({ readVersion, readParams }));
    QCOMPARE(boxes.seen().size(), 1);
    // The stored power level is still the default, so the broken-off preset was not committed.
    QCOMPARE(module->flashParam(1), ModuleEmulator::defaultValues[1]);
}

void ConfigurationTabTest::writeTakesOnlyDecimalValues_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<quint32>("written");
    const QString powerRefused = QStringLiteral(
        "Power Level (dBm) is not a decimal number from -2147483648 to 4294967295.  Nothing was written.");
    QTest::newRow("letters") << 0 << "abc" << false << 0u;
    QTest::newRow("trailing letters") << 1 << "12abc" << false << 0u;
    QTest::newRow("empty") << 0 << "" << false << 0u;
    QTest::newRow("hexadecimal") << 1 << "0x10" << false << 0u;
    // One past the largest unsigned value. ConfigItemWidget::getValue() would keep the low 32 bits
    // and return 0, so Write has to refuse the text itself.
    QTest::newRow("2^32") << 0 << "4294967296" << false << 0u;
    // One below the smallest signed value. The accepted range joins the signed and the unsigned
    // 32-bit range, from -2147483648 to 4294967295.
    QTest::newRow("below the signed range") << 1 << "-2147483649" << false << 0u;
    // -1 and 4294967295 are the same 32 bits, so both spellings are accepted and store the same
    // value.
    QTest::newRow("minus one") << 0 << "-1" << true << 4294967295u;
    QTest::newRow("signed bottom") << 1 << "-2147483648" << true << 2147483648u; // Yes to its question
    QTest::newRow("unsigned top, spaces around") << 0 << " 4294967295 " << true << 4294967295u;
}

void ConfigurationTabTest::writeTakesOnlyDecimalValues()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(quint32, written);
    readConfiguration();
    module->clearTranscript();
    // The fetched column named row hides the method of that name, so the method needs this->.
    QLineEdit* value = this->row(row)->ui.configValue;
    value->selectAll();
    // Needed for the empty text: typing nothing over a selection would leave the old value in the
    // field.
    QTest::keyClick(value, Qt::Key_Delete);
    QTest::keyClicks(value, typed);

    MessageBoxWatcher boxes;
    boxes.setAnswer(QMessageBox::Yes);
    press("configWriteButton");
    QVERIFY(boxes.waitForCount(1, exchangeTimeoutMs));
    // A value that is a number but an unusual one brings up a question first. It is answered with
    // Yes, and the box after it is the result that the checks below look at.
    if (boxes.last().informativeText == QStringLiteral("Write it anyway?"))
        QVERIFY(boxes.waitForCount(2, exchangeTimeoutMs));
    if (!accepted) {
        const QString name = row == 0 ? QStringLiteral("Power Level (dBm)") : QStringLiteral("UART Baud Rate");
        QCOMPARE(
            boxes.last().text, name + " is not a decimal number from -2147483648 to 4294967295.  Nothing was written.");
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QTest::qWait(300);
        // The refusal comes before the first frame, so not even the identifier check has gone out.
        QVERIFY(sentFrames().isEmpty());
        // The refused text stays in the field with its edit mark, ready to be corrected.
        QCOMPARE(value->text(), typed);
        QVERIFY(!value->styleSheet().isEmpty());
        return;
    }
    QCOMPARE(boxes.last().text, acknowledged);
    QCOMPARE(module->flashParam(row + 1), written);
}

void ConfigurationTabTest::oddValueAsksFirst_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("question"); // empty: written without one
    QTest::addColumn<int>("answer");
    const QString rates
        = QStringLiteral("(1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600).");
    QTest::newRow("5000 dBm, No") << 0 << "5000"
                                  << "Power Level (dBm) 5000 is outside -40 to 36." << int(QMessageBox::No);
    QTest::newRow("5000 dBm, Yes") << 0 << "5000"
                                   << "Power Level (dBm) 5000 is outside -40 to 36." << int(QMessageBox::Yes);
    // -41 and 37 lie just outside the limits and are questioned; -40 and 36 further down lie on
    // them and are written without a question.
    QTest::newRow("-41 dBm") << 0 << "-41"
                             << "Power Level (dBm) -41 is outside -40 to 36." << int(QMessageBox::No);
    QTest::newRow("37 dBm") << 0 << "37"
                            << "Power Level (dBm) 37 is outside -40 to 36." << int(QMessageBox::No);
    QTest::newRow("-40 dBm") << 0 << "-40" << QString() << int(QMessageBox::No);
    QTest::newRow("36 dBm") << 0 << "36" << QString() << int(QMessageBox::No);
    QTest::newRow("12345 baud, No") << 1 << "12345"
                                    << "UART Baud Rate 12345 is not a standard rate " + rates << int(QMessageBox::No);
    QTest::newRow("12345 baud, Yes") << 1 << "12345"
                                     << "UART Baud Rate 12345 is not a standard rate " + rates << int(QMessageBox::Yes);
    // Twice the highest listed rate and still questioned: a rate has to be in the list, and being
    // a multiple of a listed one is not enough.
    QTest::newRow("1843200 baud") << 1 << "1843200"
                                  << "UART Baud Rate 1843200 is not a standard rate " + rates << int(QMessageBox::No);
    QTest::newRow("1200 baud") << 1 << "1200" << QString() << int(QMessageBox::No);
    QTest::newRow("921600 baud") << 1 << "921600" << QString() << int(QMessageBox::No);
}

// Yes/No, No the default; No sends nothing at all, not even the identifier check.
void ConfigurationTabTest::oddValueAsksFirst()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, question);
    QFETCH(int, answer);
    module->setParam(1, 20);
    module->setParam(2, 115200);
    readConfiguration();
    module->clearTranscript();
    QLineEdit* value = this->row(row)->ui.configValue;
    value->selectAll();
    QTest::keyClicks(value, typed);

    MessageBoxWatcher boxes;
    // The column holds the button as an int, so it is turned back into the button type here.
    boxes.setAnswer(QMessageBox::StandardButton(answer));
    press("configWriteButton");
    QVERIFY(boxes.waitForCount(1, exchangeTimeoutMs));
    if (!question.isEmpty()) {
        // The first box is the question; after a Yes, last() would be the acknowledgement.
        const MessageBoxWatcher::Seen asked = boxes.seen().first();
        QCOMPARE(asked.text, question);
        QCOMPARE(asked.informativeText, QStringLiteral("Write it anyway?"));
        QCOMPARE(asked.defaultButton, QMessageBox::No);
        if (answer == QMessageBox::No) {
            // The absence of a write can only be shown by waiting: time for a frame or a second
            // box to appear.
            QTest::qWait(500);
            QCOMPARE(boxes.seen().size(), 1);
            QVERIFY(sentFrames().isEmpty());
            QCOMPARE(module->flashParam(row + 1), row == 0 ? 20u : 115200u);
            return;
        }
        // After Yes the write runs as usual and ends with its acknowledgement as the second box.
        QVERIFY(boxes.waitForCount(2, exchangeTimeoutMs));
    }
    QCOMPARE(boxes.last().text, acknowledged);
    QCOMPARE(module->flashParam(row + 1), ConfigText::parseValue(typed));
}

// An odd value the module already holds goes back as read, unasked, when another row is edited.
void ConfigurationTabTest::oddValueReadAndLeftIsNotQuestioned()
{
    // Both values are ones that would be questioned if typed: 5000 is above 36, and 12345 is not a
    // listed rate.
    module->setParam(1, 5000);
    module->setParam(2, 12345);
    readConfiguration();
    module->clearTranscript();
    QLineEdit* baudRate = row(1)->ui.configValue;
    baudRate->selectAll();
    QTest::keyClicks(baudRate, "9600");

    MessageBoxWatcher boxes;
    press("configWriteButton");
    QVERIFY(boxes.waitForCount(1, exchangeTimeoutMs));
    QCOMPARE(boxes.last().text, acknowledged);
    // The only box is the acknowledgement, so neither the power level left as read nor the
    // standard rate typed was questioned.
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(module->flashParam(1), 5000u);
    QCOMPARE(module->flashParam(2), 9600u);
}

void ConfigurationTabTest::writeNeedsAReadOfTheSelectedPort_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("never read") << "";
    QTest::newRow("read failed") << "failed read";
    QTest::newRow("another port chosen and back") << "read, other port, back";
}

void ConfigurationTabTest::writeNeedsAReadOfTheSelectedPort()
{
    QFETCH(QString, before);
    MessageBoxWatcher boxes;
    auto* ports = child<QComboBox>("serialPortBox");
    if (before == "failed read") {
        readConfiguration();
        // The fault is meant for the second command 3. The read above sent the first one, so it is
        // this read that fails, although an earlier one succeeded.
        module->addFault({ ModuleEmulator::FaultKind::ReplyCode, 3, 2, ModuleEmulator::ackCode, {} });
        press("configReadButton");
        QVERIFY(boxes.waitForCount(1, exchangeTimeoutMs));
        QCOMPARE(boxes.last().text, invalidResponse);
    } else if (before == "read, other port, back") {
        // Lists a second port before the read, so that there is one to switch to.
        fixture->listPortsWith({ "ttyNowhere0" });
        readConfiguration();
        // Switching away discards the read, and coming back to the same port does not restore it.
        ports->setCurrentIndex(1);
        ports->setCurrentIndex(0);
    }
    // The failed read has already shown a box and the other rows have not, so the expected counts
    // start from here.
    const int boxesBefore = boxes.seen().size();
    QTest::qWait(300);
    module->clearTranscript();

    press("configWriteButton");
    QVERIFY(boxes.waitForCount(boxesBefore + 1, exchangeTimeoutMs));
    QCOMPARE(boxes.last().text, readFirst);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QTest::qWait(300);
    QVERIFY(sentFrames().isEmpty());

    // A Read of this port is what Write needs.
    child<QLineEdit>("configVersionTextBox")->clear();
    // The wait ends as soon as a version is shown, which is why the field was emptied first.
    readConfiguration();
    module->clearTranscript();
    press("configWriteButton");
    QVERIFY(boxes.waitForCount(boxesBefore + 2, exchangeTimeoutMs));
    QCOMPARE(boxes.last().text, acknowledged);
    // The third frame is the commit, after the identifier check and the parameters. value()
    // returns an empty array if fewer frames were sent, so the comparison fails cleanly.
    QCOMPARE(sentFrames().value(2), QByteArray::fromHex(commit));
}

// A preset sends only its number and takes nothing from the rows, so there is no earlier read it
// could depend on.
void ConfigurationTabTest::presetNeedsNoRead()
{
    MessageBoxWatcher boxes;
    press("configDefaultButton");
    QVERIFY(boxes.waitForCount(1, exchangeTimeoutMs));
    QCOMPARE(boxes.last().text, acknowledged);
    QCOMPARE(sentFrames(), ModuleTranscript::fromHex({ readVersion, "0A0400000000", readVersion, readParams, commit }));
}

// Module A is read, module B takes its place on the same port: B must not get A's identifier.
void ConfigurationTabTest::writeToAnotherModuleOnThePortSendsNothing_data()
{
    QTest::addColumn<quint32>("highWord");
    QTest::addColumn<quint32>("lowWord");
    // Each row changes one word only, so a check that compared just one of the two would fail on
    // the other row.
    QTest::newRow("high word differs") << 0x13u << 0x345678u;
    QTest::newRow("low word differs") << 0x12u << 0x345679u;
}

void ConfigurationTabTest::writeToAnotherModuleOnThePortSendsNothing()
{
    module->setParam(3, 0x12);
    module->setParam(4, 0x345678);
    readConfiguration();
    QFETCH(quint32, highWord);
    QFETCH(quint32, lowWord);
    // Changing the identifier on the running emulator has the effect of another module on the same
    // port.
    module->setParam(3, highWord);
    module->setParam(4, lowWord);
    module->clearTranscript();

    MessageBoxWatcher boxes;
    pressExpectingFailure("configWriteButton", otherModule, boxes);
    // The check is the only frame: the mismatch stops the write before the parameters go out.
    QCOMPARE(sentFrames(), ModuleTranscript::fromHex({ checkRadioId }));
    QCOMPARE(module->param(3), highWord);
    QCOMPARE(module->param(4), lowWord);
    // The values shown stay those of module A, and a Write now needs a Read of module B.
    QCOMPARE(child<QLineEdit>("radioIdTextBox")->text(), QString("001200345678"));
    pressExpectingFailure("configWriteButton", readFirst, boxes);
}

void ConfigurationTabTest::anotherPortShowsNoValues()
{
    fixture->listPortsWith({ "ttyNowhere0" });
    readConfiguration();
    QLineEdit* power = row(0)->ui.configValue;
    // Typing marks the field as edited, so the test also covers that the mark goes together with
    // the value.
    QTest::keyClicks(power, "7");
    QVERIFY(!child<QLineEdit>("radioIdTextBox")->text().isEmpty());

    child<QComboBox>("serialPortBox")->setCurrentIndex(1);
    QCOMPARE(power->text(), QString());
    QCOMPARE(power->styleSheet(), QString());
    QCOMPARE(row(1)->ui.configValue->text(), QString());
    QCOMPARE(child<QLineEdit>("radioIdTextBox")->text(), QString());
    QCOMPARE(versionText(), QString());
}

// Unplugged, the port is not replaced by another one in the same refresh: Set Preset then goes
// nowhere, rather than to whichever device the start-up rule would pick.
void ConfigurationTabTest::unpluggedPortIsNotReplaced()
{
    auto* ports = child<QComboBox>("serialPortBox");
    fixture->listPortsWith({ "ttyNowhere0" });
    // Selects the port that will vanish, while the module's own port is the one that comes back.
    ports->setCurrentIndex(1);
    fixture->listNoPorts();
    fixture->listPortsWith({});
    // No port is selected, although the module's port is in the list again.
    QCOMPARE(ports->currentIndex(), -1);

    MessageBoxWatcher boxes;
    press("configDefaultButton");
    QVERIFY(boxes.waitForCount(1, exchangeTimeoutMs));
    QCOMPARE(boxes.last().text, transactionError);
    // The module could be reached on the listed port, but with none selected the preset sends it
    // nothing.
    QVERIFY(sentFrames().isEmpty());
}

void ConfigurationTabTest::resultSlotsShowFixedTexts_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("argument");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::newRow("failure 0") << QByteArray("configFailure") << 0 << invalidResponse << int(QMessageBox::Critical);
    QTest::newRow("failure 1") << QByteArray("configFailure") << 1 << transactionError << int(QMessageBox::Critical);
    QTest::newRow("failure 2") << QByteArray("configFailure") << 2 << otherModule << int(QMessageBox::Critical);
    // 3 and -1 lie outside the three failures that have a text, and the slot must then show no box
    // at all.
    QTest::newRow("failure 3") << QByteArray("configFailure") << 3 << QString() << 0;
    QTest::newRow("failure -1") << QByteArray("configFailure") << -1 << QString() << 0;
    QTest::newRow("acknowledged write") << QByteArray("configWriteAcknowledged") << 5 << acknowledged
                                        << int(QMessageBox::NoIcon);
    // The slot gets the command that was acknowledged, but the text is the same for each.
    QTest::newRow("acknowledged other") << QByteArray("configWriteAcknowledged") << 1 << acknowledged
                                        << int(QMessageBox::NoIcon);
}

void ConfigurationTabTest::resultSlotsShowFixedTexts()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, argument);
    QFETCH(QString, message);
    QFETCH(int, icon);
    MessageBoxWatcher boxes;
    // The two slots take different enum types, and invokeMethod() finds a slot only if the type
    // name given to Q_ARG matches, so each needs its own call. With a direct connection the slot
    // runs inside the call, and the watcher's timer closes the box meanwhile.
    const bool invoked = slot == "configFailure"
        ? QMetaObject::invokeMethod(&fixture->window(), slot, Qt::DirectConnection,
            Q_ARG(TALU_Configurator::configFailure_e, TALU_Configurator::configFailure_e(argument)))
        : QMetaObject::invokeMethod(&fixture->window(), slot, Qt::DirectConnection,
            Q_ARG(TALU_Configurator::configCommand_e, TALU_Configurator::configCommand_e(argument)));
    // False would mean that no slot of that name and argument type was found, and the rows
    // expecting no box would pass for the wrong reason.
    QVERIFY(invoked);
    QTest::qWait(100);
    if (message.isEmpty()) {
        QVERIFY(boxes.seen().isEmpty());
        return;
    }
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.last().text, message);
    QCOMPARE(int(boxes.last().icon), icon);
}

// Read module A, start a sequence on it, choose module B's port and press Read there while the
// sequence's first frame is on A's line: the rest of the sequence still goes to A, B gets only
// its Read, and A's acknowledgement is not shown in front of B.
void ConfigurationTabTest::sequenceStaysOnItsPort_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<quint8>("firstCommand");
    QTest::addColumn<QList<QByteArray>>("framesOnA");
    const QByteArray setParams = "0428"
                                 "0100000004000000"
                                 "0100000014000000"
                                 "0200000000C20100"
                                 "0300000012000000"
                                 "0400000078563400";
    // A write starts with the identifier check, command 3, and a preset with the version request,
    // command 8. The test delays the answer to that first frame.
    QTest::newRow("write") << QByteArray("configWriteButton") << quint8(3)
                           << ModuleTranscript::fromHex({ checkRadioId, setParams, commit, readVersion, readParams });
    QTest::newRow("preset") << QByteArray("configDefaultButton") << quint8(8)
                            << ModuleTranscript::fromHex(
                                   { readVersion, "0A0400000000", readVersion, readParams, commit });
}

void ConfigurationTabTest::sequenceStaysOnItsPort()
{
    QFETCH(QByteArray, button);
    QFETCH(quint8, firstCommand);
    QFETCH(QList<QByteArray>, framesOnA);
    ModuleEmulator moduleB;
    QVERIFY(moduleB.start());
    moduleB.setFirmwareVersion(9, 8, 7, 0x0B);
    // Only the working value of module B is changed; its flash keeps the default, which the checks
    // at the end rely on.
    moduleB.setParam(1, 31);
    module->setParam(1, 20);
    module->setParam(2, 115200);
    module->setParam(3, 0x12);
    module->setParam(4, 0x345678);
    fixture->listPortsWith({ moduleB.portName() });
    readConfiguration();
    module->clearTranscript();
    // The read above has already sent both commands once. Clearing the faults comes before the new
    // one is added, as that one is meant for the first frame of the sequence.
    module->clearFaults();
    module->addFault({ ModuleEmulator::FaultKind::Delay, firstCommand, 1, 500, {} });

    MessageBoxWatcher boxes;
    press(button.constData());
    // The port may change only once the sequence has begun on module A. The 500 ms delay of its
    // first answer leaves time for the two steps below.
    QVERIFY(module->waitForFrames(1, exchangeTimeoutMs));
    child<QComboBox>("serialPortBox")->setCurrentIndex(1);
    press("configReadButton");
    // Module B's version appears only after the rest of A's sequence and B's own read, hence the
    // longer limit.
    QTRY_COMPARE_WITH_TIMEOUT(versionText(), QString("V7.8.9 0000000B"), 3 * exchangeTimeoutMs);

    QCOMPARE(sentFrames(), framesOnA);
    QCOMPARE(ModuleTranscript::configurationFrames(moduleB), ModuleTranscript::fromHex({ readVersion, readParams }));
    // Still the default and not the 31 set above, so no commit reached module B.
    QCOMPARE(moduleB.flashParam(1), ModuleEmulator::defaultValues[1]);
    // Module B keeps its own identifier word and has not been given the 0x12 of module A.
    QCOMPARE(moduleB.param(3), ModuleEmulator::defaultValues[3]);
    QCOMPARE(row(0)->ui.configValue->text(), QString("31"));
    QVERIFY(boxes.seen().isEmpty());
    // The result for module A goes to the status line with the name of its port, in place of a
    // message box.
    QCOMPARE(statusLine(), "On " + module->portName() + ", no longer selected: " + acknowledged);
}

// The reply comes after another port was chosen: nothing of it is shown, and Write still needs a
// Read of the port selected.
void ConfigurationTabTest::readForAPortNoLongerSelectedIsNotShown()
{
    fixture->listPortsWith({ "ttyNowhere0" });
    // Delays the parameter reply only. The version request is answered at once, so a transcript of
    // two frames means that the second answer is still to come.
    module->addFault({ ModuleEmulator::FaultKind::Delay, 3, 1, 500, {} });
    auto* ports = child<QComboBox>("serialPortBox");
    press("configReadButton");
    QTRY_COMPARE_WITH_TIMEOUT(module->transcript().size(), 2, exchangeTimeoutMs); // the read is on the line
    ports->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(
        statusLine(), "On " + module->portName() + ", no longer selected: configuration read, not shown.", 3000);
    QCOMPARE(versionText(), QString());
    QCOMPARE(child<QLineEdit>("radioIdTextBox")->text(), QString());
    QCOMPARE(row(0)->ui.configValue->text(), QString());
    QCOMPARE(row(1)->ui.configValue->text(), QString());

    MessageBoxWatcher boxes;
    ports->setCurrentIndex(0);
    // Returning to the first port does not bring up the values that arrived in the meantime.
    QCOMPARE(versionText(), QString());
    module->clearTranscript();
    pressExpectingFailure("configWriteButton", readFirst, boxes);
    QVERIFY(sentFrames().isEmpty());
}

// The Write fails on its own port after another was chosen: the failure is no box in front of the
// port now selected, but a status line naming the one it came from.
void ConfigurationTabTest::failureOnAPortNoLongerSelectedIsNotShown()
{
    fixture->listPortsWith({ "ttyNowhere0" });
    readConfiguration();
    module->clearFaults();
    // Holds the answer to the identifier check back until the other port has been chosen.
    module->addFault({ ModuleEmulator::FaultKind::Delay, 3, 1, 500, {} });
    // The commit is rejected, so the write fails at its last step, well after the change of port.
    module->addFault({ ModuleEmulator::FaultKind::ReplyCode, 5, 1, ModuleEmulator::configRejectCode, {} });
    MessageBoxWatcher boxes;
    module->clearTranscript();
    press("configWriteButton");
    QVERIFY(module->waitForFrames(1, exchangeTimeoutMs)); // the check, its answer held back
    child<QComboBox>("serialPortBox")->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(
        statusLine(), "On " + module->portName() + ", no longer selected: " + invalidResponse, exchangeTimeoutMs);
    // A box would open only after the failure, so the test waits a little before it checks that
    // there was none.
    QTest::qWait(300);
    QVERIFY(boxes.seen().isEmpty());
}

// Without an answer from the firmware, neither the preset nor the commit goes out.
void ConfigurationTabTest::presetAsksForTheFirmwareFirst_data()
{
    // Either the one request goes unanswered or the whole device is silent; the window has to
    // treat both alike.
    QTest::addColumn<bool>("silentDevice");
    QTest::newRow("firmware does not answer") << false;
    QTest::newRow("another device, silent") << true;
}

void ConfigurationTabTest::presetAsksForTheFirmwareFirst()
{
    QFETCH(bool, silentDevice);
    if (silentDevice)
        module->setSilent(true);
    else
        module->addFault({ ModuleEmulator::FaultKind::NoReply, 8, 1, 0, {} });
    MessageBoxWatcher boxes;
    pressExpectingFailure("configDefaultButton", transactionError, boxes);
    QTest::qWait(300);
    // Compares the raw bytes, so that anything sent besides the version request would show, even
    // if it formed no complete frame.
    QCOMPARE(module->receivedBytes(), QByteArray::fromHex(readVersion));
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(module->flashParam(1), ModuleEmulator::defaultValues[1]);
}

// A read reply that names 1, 2, 1, 2 would store the radio identifier's words as the power
// level and baud rate: it is refused, and nothing of it is shown.
void ConfigurationTabTest::renumberedReadReplyIsRefused()
{
    // The four bytes are the parameter numbers put into the reply in order: parameters 3 and 4
    // arrive named 1 and 2, after the true 1 and 2.
    module->addFault({ ModuleEmulator::FaultKind::Renumber, 3, 1, 0, QByteArray::fromHex("01020102") });
    MessageBoxWatcher boxes;
    pressExpectingFailure("configReadButton", invalidResponse, boxes);
    // The version request was answered correctly, yet no version is shown: the fields are filled
    // only when the parameter reply has been accepted too.
    QCOMPARE(versionText(), QString());
    QCOMPARE(row(0)->ui.configValue->text(), QString());
    QCOMPARE(boxes.seen().size(), 1);
}

QTEST_MAIN(ConfigurationTabTest)
#include "tst_configurationtab.moc"
