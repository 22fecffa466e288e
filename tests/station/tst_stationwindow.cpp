#include "ConfigurationProfile.h"
#include "EmulatorRig.h"
#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "MessageBoxWatcher.h"
#include "ModuleEmulator.h"
#include "PrivateSettings.h"
#include "RecordTarget.h"
#include "SlotPort.h"
#include "SlotTile.h"
#include "StationLimits.h"
#include "StationWindow.h"
#include "TestWaits.h"
#include "VerdictSound.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <memory>

// The station window on a real station, on emulated modules behind links that come and go.
namespace {
const QByteArray testKey = "00112233445566778899AABBCCDDEEFF";
const QByteArray otherKey = "FFEEDDCCBBAA99887766554433221100";
// A plug is acted on after a second; the jump's pause, the update and the restart follow.
const int unitTimeoutMs = jobTimeoutMs;
const int imageBytes = 4096;
const quint8 imageDataCommand = 0x57;
const QString pass = QStringLiteral("\u2714 PASS");
const QString fail = QStringLiteral("\u2718 FAIL");
} // namespace

class StationWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startWithoutATickedSlotIsRefused();
    void refusedStartIsSaidAndTouchesNoPort_data();
    void refusedStartIsSaidAndTouchesNoPort();
    void operatorAndWorkOrderWhenRequired();
    void untickedSlotsAreNeverActedOn();
    void tilesFollowTheUnit();
    void verdictsDifferInColourSymbolAndWord();
    void verdictGoesAsTheNextUnitIsSeen();
    void unitPulledDuringItsUpdateIsSaidUntilTheNextIsSeen();
    void unitSwappedDuringTheBootloaderPauseIsANewUnit();
    void silentPortIsSaidInWords();
    void tilesShowEveryTextWhole_data();
    void tilesShowEveryTextWhole();
    void closingWaitsForTheRunningUnit();
    void startAfterStopLeavesHandledUnitsAlone_data();
    void startAfterStopLeavesHandledUnitsAlone();
    void unreachableDatabaseIsShownWithTheRecordsWaiting();
    void logIsSavedWhole();
    void logIsNeverSavedThroughALink();

private:
    template <class T> T* child(const char* name) const { return window->findChild<T*>(name); }
    void press(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    void tick(int slot);
    // Start; true when the station runs.
    bool pressStart();
    SlotTile* tile(int slot) const; // nullptr when the slot has no tile
    QString stateOf(int slot) const; // what the tile's large type says
    QString textOf(int slot, const char* label) const;
    static QString rateUnshown(const QString& counts);
    bool waitForState(int slot, const QString& state, int timeoutMs = unitTimeoutMs);
    // A profile made on firmware V1.<minor>.
    QString writeProfile(int minor);
    // Save Log, with path typed into the dialog.
    void saveLogTo(const QString& path);
    QList<SlotPort> rigPorts() const;

    PrivateSettings settings;
    QTemporaryDir directory;
    QString firmwarePath;
    // Run on each new unit before it is plugged, after the rig's own set-up.
    std::function<void(int slot, ModuleEmulator& module)> unitSetup;
    QTemporaryDir dataHome;
    std::unique_ptr<EmulatorRig> rig;
    std::unique_ptr<StationWindow> window;
    std::unique_ptr<MessageBoxWatcher> boxes; // no box may block a test
};

void StationWindowTest::initTestCase()
{
    // Records that wait for a server go beside the default file: here, never the user's.
    QVERIFY(dataHome.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QVERIFY(settings.isValid());
    QVERIFY(FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), testKey));
    QVERIFY(directory.isValid());
    firmwarePath = directory.filePath(QStringLiteral("fw_TQN_Pro_NA.enc"));
    QVERIFY(FirmwareTestImage::writeEncryptedPattern(firmwarePath, imageBytes, testKey));
}

void StationWindowTest::init()
{
    unitSetup = nullptr;
    rig = std::make_unique<EmulatorRig>(3, directory.filePath(QStringLiteral("slot")));
    rig->setUnitSetup([this](int slot, int, ModuleEmulator& module) {
        module.setVariantKey(testKey);
        module.setRebootAfterUpdate(true);
        if (unitSetup)
            unitSetup(slot, module);
    });
    window = std::make_unique<StationWindow>([this] { return rigPorts(); });
    // Short waits where their length is not the point; the look at each port as often as on the line.
    StationLimits limits;
    limits.settleMs = 200;
    limits.probeIntervalMs = 100;
    limits.removalSilenceMs = 300;
    limits.restartRetryMs = 100;
    limits.bootloaderStartMs = 300;
    window->setLimits(limits);
    window->show();
    boxes = std::make_unique<MessageBoxWatcher>();
}

void StationWindowTest::cleanup()
{
    // The window waits for a running station; the modules it talks to go after it.
    window.reset();
    rig.reset();
    boxes.reset();
}

void StationWindowTest::tick(int slot)
{
    QListWidget* list = child<QListWidget>("slotList");
    const QList<QListWidgetItem*> items = list->findItems(rig->linkPath(slot), Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    // What a click on the box does.
    items.first()->setCheckState(Qt::Checked);
}

bool StationWindowTest::pressStart()
{
    press("startButton");
    return window->isRunning();
}

SlotTile* StationWindowTest::tile(int slot) const
{
    for (SlotTile* candidate : window->findChildren<SlotTile*>()) {
        if (candidate->slot() == rig->linkPath(slot))
            return candidate;
    }
    return nullptr;
}

QString StationWindowTest::stateOf(int slot) const
{
    const SlotTile* shown = tile(slot);
    return shown ? shown->findChild<QLabel*>("stateLabel")->text() : QString();
}

QString StationWindowTest::textOf(int slot, const char* label) const
{
    const SlotTile* shown = tile(slot);
    return shown ? shown->findChild<QLabel*>(label)->text() : QString();
}

// A count's rate shows after its first minute, which a loaded machine may pass during a test; the
// window's tests read it as not yet shown (the rate itself is the line figures' test).
QString StationWindowTest::rateUnshown(const QString& counts)
{
    return QString(counts).replace(
        QRegularExpression(QStringLiteral("\\d+ units/h$")), QStringLiteral("\u2013 units/h"));
}

bool StationWindowTest::waitForState(int slot, const QString& state, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (stateOf(slot) != state && elapsed.elapsed() < timeoutMs)
        QTest::qWait(20);
    if (stateOf(slot) == state)
        return true;
    qWarning("slot %d after %lld ms: \"%s\" (%s), not \"%s\"; the log:\n%s", slot, elapsed.elapsed(),
        qPrintable(stateOf(slot)), qPrintable(textOf(slot, "detailLabel")), qPrintable(state),
        qPrintable(child<QPlainTextEdit>("logView")->toPlainText()));
    return false;
}

QList<SlotPort> StationWindowTest::rigPorts() const
{
    QList<SlotPort> ports;
    for (int slot = 1; slot <= rig->slotCount(); ++slot)
        ports.append(SlotPort::named(rig->linkPath(slot)));
    return ports;
}

QString StationWindowTest::writeProfile(int minor)
{
    ConfigurationProfile profile;
    profile.versionMajor = 1;
    profile.versionMinor = quint16(minor);
    profile.configVersion = 0;
    profile.values[TALU_Configurator::PARAM_POWER_LEVEL] = 17;
    profile.values[TALU_Configurator::PARAM_UART_BAUD_RATE] = 57600;
    const QString path = directory.filePath(QStringLiteral("line.json"));
    if (!FirmwareTestImage::writeFile(path, profile.toJson()))
        return QString();
    return path;
}

void StationWindowTest::startWithoutATickedSlotIsRefused()
{
    QVERIFY(rig->plug(1));
    window->refreshSlots();
    window->setFiles(firmwarePath, QString(), QString());
    press("startButton");
    QVERIFY(boxes->waitForCount(1, 2000));
    QCOMPARE(boxes->last().text, QStringLiteral("Tick the slots to use first."));
    QCOMPARE(boxes->last().icon, QMessageBox::Critical);
    QVERIFY(!window->isRunning());
    QVERIFY(child<QLabel>("tilesHint")->isVisible());
    QCOMPARE(
        child<QLabel>("tilesHint")->text(), QStringLiteral("Tick the slots to use under Setup, then press Start."));
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
    QVERIFY(!child<QPushButton>("stopButton")->isEnabled());
    QTest::qWait(1500);
    QCOMPARE(rig->openCount(1), 0);
}

void StationWindowTest::refusedStartIsSaidAndTouchesNoPort_data()
{
    QTest::addColumn<QString>("firmwareFile");
    QTest::addColumn<QString>("profileFile");
    QTest::addColumn<QString>("reportFile");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << QString() << QString() << QString()
                             << QStringLiteral("Give a firmware file, a profile or both.");
    const QString missing = QStringLiteral("/nonexistent/line.json");
    QTest::newRow("unreadable profile")
        << QString() << missing << QString()
        << QStringLiteral("Cannot read the profile: cannot read /nonexistent/line.json: No such file or directory.");
    QTest::newRow("report suffix") << firmwarePath << QString() << QStringLiteral("/tmp/units.txt")
                                   << QStringLiteral("The report /tmp/units.txt must end in .csv or .jsonl.");
}

void StationWindowTest::refusedStartIsSaidAndTouchesNoPort()
{
    QFETCH(QString, firmwareFile);
    QFETCH(QString, profileFile);
    QFETCH(QString, reportFile);
    QFETCH(QString, message);
    // The window runs in this process: the C library's texts it shows (strerror) follow this
    // process's locale, and are compared in English.
    const QByteArray locale = std::setlocale(LC_MESSAGES, nullptr);
    const auto restoreLocale = qScopeGuard([&locale] { std::setlocale(LC_MESSAGES, locale.constData()); });
    QVERIFY(std::setlocale(LC_MESSAGES, "C.UTF-8"));
    QVERIFY(rig->plug(1));
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwareFile, profileFile, reportFile);
    QVERIFY(!pressStart());
    QVERIFY(boxes->waitForCount(1, 2000));
    QCOMPARE(boxes->last().text, message);
    QCOMPARE(boxes->last().icon, QMessageBox::Critical);
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
    QVERIFY(window->findChildren<SlotTile*>().isEmpty());
    QVERIFY(child<QPlainTextEdit>("logView")->toPlainText().endsWith(message));
    QTest::qWait(1500);
    QCOMPARE(rig->openCount(1), 0);
}

void StationWindowTest::operatorAndWorkOrderWhenRequired()
{
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwarePath, QString(), QString());
    child<QCheckBox>("requireOperatorBox")->setChecked(true);
    // As a scanner types: the text, then Return, which moves on to the next field.
    child<QLineEdit>("operatorEdit")->setFocus();
    QTest::keyClicks(child<QLineEdit>("operatorEdit"), QStringLiteral("A. Berg"));
    QTest::keyClick(child<QLineEdit>("operatorEdit"), Qt::Key_Return);
    QCOMPARE(window->focusWidget(), child<QLineEdit>("workOrderEdit"));
    QVERIFY(!pressStart());
    QVERIFY(boxes->waitForCount(1, 2000));
    QCOMPARE(boxes->last().text, QStringLiteral("Type the operator and the work order first."));
    QTest::keyClicks(child<QLineEdit>("workOrderEdit"), QStringLiteral("WO-4711"));
    QTest::keyClick(child<QLineEdit>("workOrderEdit"), Qt::Key_Return);
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(child<QLineEdit>("operatorEdit")->isReadOnly());
}

void StationWindowTest::untickedSlotsAreNeverActedOn()
{
    for (int slot = 1; slot <= 3; ++slot)
        QVERIFY(rig->plug(slot));
    window->refreshSlots();
    const QString profile = writeProfile(2);
    QVERIFY(!profile.isEmpty());
    window->setFiles(QString(), profile, QString());
    tick(1);
    tick(3);
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(waitForState(1, pass));
    QVERIFY(waitForState(3, pass));
    QVERIFY(!tile(2));
    QVERIFY(rig->openCount(1) > 0);
    QCOMPARE(rig->openCount(2), 0);
    // Nor is it acted on when its module is plugged again while the station runs.
    rig->unplug(2);
    QVERIFY(rig->plug(2));
    QTest::qWait(1000); // many times the settle time
    QCOMPARE(rig->openCount(2), 0);
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 2"));
}

void StationWindowTest::tilesFollowTheUnit()
{
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwarePath, writeProfile(3), QString());
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QStringList states { stateOf(1) };
    QStringList statusTexts;
    QString lastUpdate;
    QObject listening; // the connections go with the locals they fill
    connect(tile(1), &SlotTile::stateTextChanged, &listening, [&states, &lastUpdate](const QString& text) {
        // One entry for the whole update, whatever percentages it went through.
        const bool updating = text.startsWith(QStringLiteral("Updating "));
        if (updating)
            lastUpdate = text;
        const QString state = updating ? QStringLiteral("Updating") : text;
        if (states.last() != state)
            states.append(state);
    });
    connect(window->statusBar(), &QStatusBar::messageChanged, &listening, [&statusTexts](const QString& text) {
        if (statusTexts.isEmpty() || statusTexts.last() != text)
            statusTexts.append(text);
    });
    QTest::qWait(1500);
    QCOMPARE(stateOf(1), QStringLiteral("Empty"));
    QCOMPARE(textOf(1, "hintLabel"), QStringLiteral("No module"));
    QVERIFY(!child<QLabel>("tilesHint")->isVisible());
    QVERIFY(rig->plug(1));
    QVERIFY(waitForState(1, pass));
    QCOMPARE(lastUpdate, QStringLiteral("Updating 100 %"));
    QCOMPARE(textOf(1, "hintLabel"), QStringLiteral("Remove the unit"));
    QCOMPARE(textOf(1, "unitLabel"), QStringLiteral("Radio ID 00015A000001"));
    QCOMPARE(textOf(1, "versionsLabel"), QStringLiteral("V1.2.3 5A17C0DE \u2192 V1.3.0 5A18D00D"));
    QCOMPARE(
        textOf(1, "detailLabel"), QStringLiteral("Updated to V1.3.0 5A18D00D; 2 parameters written and read back."));
    rig->unplug(1);
    QVERIFY(waitForState(1, QStringLiteral("Empty")));
    QCOMPARE(states.join(", "),
        QStringLiteral("Empty, Identifying, Updating, Restarting, Configuring, Checking, %1, Empty").arg(pass));
    QCOMPARE(textOf(1, "versionsLabel"), QString());
    QCOMPARE(textOf(1, "unitLabel"), QString());
    QCOMPARE(statusTexts.join(", "), QStringLiteral("1 slot busy, Waiting for units"));
}

void StationWindowTest::verdictsDifferInColourSymbolAndWord()
{
    window->addNamedPorts({ rig->linkPath(1), rig->linkPath(2) });
    window->setFiles(firmwarePath, QString(), QString());
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(rig->plug(1));
    // A unit whose key differs from the file's: its image check fails.
    unitSetup = [](int slot, ModuleEmulator& module) {
        if (slot == 2)
            module.setVariantKey(otherKey);
    };
    QVERIFY(rig->plug(2));
    QVERIFY(waitForState(1, pass));
    QVERIFY(waitForState(2, fail));
    QCOMPARE(textOf(2, "detailLabel"), QStringLiteral("Firmware failed CRC verification.  Code 8"));
    QCOMPARE(textOf(2, "hintLabel"), QStringLiteral("Remove the unit"));
    const QImage passed = tile(1)->grab().toImage();
    const QImage failed = tile(2)->grab().toImage();
    const QColor passedColour = passed.pixelColor(passed.width() / 2, passed.height() - 8);
    const QColor failedColour = failed.pixelColor(failed.width() / 2, failed.height() - 8);
    QVERIFY2(passedColour.green() > 2 * passedColour.red(), qPrintable(passedColour.name()));
    QVERIFY2(failedColour.red() > 2 * failedColour.green(), qPrintable(failedColour.name()));
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 1"));
    QCOMPARE(child<QLabel>("failedLabel")->text(), QStringLiteral("Failed: 1"));
    QCOMPARE(child<QLabel>("yieldLabel")->text(), QStringLiteral("Yield 50 %"));
    QCOMPARE(rateUnshown(textOf(1, "countsLabel")),
        QStringLiteral("Today: Passed 1 \u00b7 Failed 0 \u00b7 Yield 100 % \u00b7 \u2013 units/h"));
    QCOMPARE(rateUnshown(textOf(2, "countsLabel")),
        QStringLiteral("Today: Passed 0 \u00b7 Failed 1 \u00b7 Yield 0 % \u00b7 \u2013 units/h"));
    QCOMPARE(rateUnshown(textOf(2, "startCountsLabel")),
        QStringLiteral("Since Start: Passed 0 \u00b7 Failed 1 \u00b7 Yield 0 % \u00b7 \u2013 units/h"));
    // The sound is on by default, and silent where the tests run.
    QVERIFY(child<QCheckBox>("soundBox")->isChecked());
    const VerdictSound* sound = window->findChild<VerdictSound*>();
    QVERIFY(!sound->isAudible());
    QCOMPARE(sound->playCount(), 0);
    const QByteArray passSound = VerdictSound::passSound();
    const QByteArray failSound = VerdictSound::failSound();
    QVERIFY(passSound.startsWith("RIFF") && passSound.mid(8, 8) == "WAVEfmt ");
    QVERIFY(failSound.startsWith("RIFF") && failSound != passSound);

    // A FAIL stays red while its unit is plugged in; a unit left plugged counts once.
    QTest::qWait(1000); // many times the silence that would take it for removed
    QCOMPARE(stateOf(2), fail);
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 1"));
    rig->unplug(1);
    QVERIFY(waitForState(1, QStringLiteral("Empty")));
    QVERIFY(rig->plug(1));
    QVERIFY(waitForState(1, pass));
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 2"));
    QCOMPARE(child<QLabel>("failedLabel")->text(), QStringLiteral("Failed: 1"));
    QCOMPARE(child<QLabel>("yieldLabel")->text(), QStringLiteral("Yield 66 %"));
    QCOMPARE(rateUnshown(textOf(1, "countsLabel")),
        QStringLiteral("Today: Passed 2 \u00b7 Failed 0 \u00b7 Yield 100 % \u00b7 \u2013 units/h"));
}

void StationWindowTest::verdictGoesAsTheNextUnitIsSeen()
{
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwarePath, QString(), QString());
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(rig->plug(1));
    QVERIFY(waitForState(1, pass));
    QStringList states;
    QObject listening;
    connect(tile(1), &SlotTile::stateTextChanged, &listening, [&states](const QString& text) { states.append(text); });
    // The next unit in its place at once, quicker than the slot looks at its port.
    rig->unplug(1);
    QVERIFY(rig->plug(1));
    QVERIFY(waitForState(1, QStringLiteral("Identifying")));
    QVERIFY(waitForState(1, pass));
    QCOMPARE(states.first(), QStringLiteral("Empty"));
    QCOMPARE(states.count(pass), 1);
    QCOMPARE(states.last(), pass);
    QCOMPARE(rig->unit(1)->receivedImage().size(), imageBytes);
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 2"));
}

void StationWindowTest::unitPulledDuringItsUpdateIsSaidUntilTheNextIsSeen()
{
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwarePath, QString(), QString());
    // Slow enough to be pulled half way.
    unitSetup = [](int, ModuleEmulator& module) {
        module.addFault(
            { ModuleEmulator::FaultKind::Delay, imageDataCommand, 0, 60, {}, ModuleEmulator::Mode::Bootloader });
    };
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(rig->plug(1));
    QTRY_VERIFY_WITH_TIMEOUT(
        stateOf(1).startsWith(QStringLiteral("Updating ")) && stateOf(1) != QStringLiteral("Updating 0 %"),
        unitTimeoutMs);
    rig->unplug(1);
    QVERIFY(waitForState(1, fail));
    // The code is that of the exchange the pull broke, a sent or an awaited frame.
    const QString detail = textOf(1, "detailLabel");
    QVERIFY2(QRegularExpression(QStringLiteral("^Removed during the update: it has no firmware now\\. "
                                               "Plug it in again to finish\\.  Code [1-8]$"))
                 .match(detail)
                 .hasMatch(),
        qPrintable(detail));
    QCOMPARE(textOf(1, "hintLabel"), QStringLiteral("Unit removed"));
    QTest::qWait(1000);
    QCOMPARE(stateOf(1), fail);
    unitSetup = nullptr;
    QVERIFY(rig->plug(1));
    QVERIFY(waitForState(1, QStringLiteral("Empty")));
    QCOMPARE(textOf(1, "detailLabel"), QString());
    QVERIFY(waitForState(1, pass));
}

void StationWindowTest::unitSwappedDuringTheBootloaderPauseIsANewUnit()
{
    window->setLimits(StationLimits()); // the swap is timed into the line's own pause
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwarePath, QString(), QString());
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QStringList states;
    QObject listening;
    connect(tile(1), &SlotTile::stateTextChanged, &listening, [&states](const QString& text) { states.append(text); });
    // As an operator would: the unit is in its bootloader's start-up pause when it is swapped.
    QVERIFY(rig->plug(1));
    QTest::qWait(2600);
    QVERIFY(stateOf(1).startsWith(QStringLiteral("Updating ")));
    rig->unplug(1);
    QTest::qWait(300);
    QVERIFY(rig->plug(1));
    QVERIFY(waitForState(1, pass));
    QCOMPARE(rig->unit(1)->receivedImage().size(), imageBytes);
    QCOMPARE(textOf(1, "versionsLabel"), QStringLiteral("V1.2.3 5A17C0DE \u2192 V1.3.0 5A18D00D"));
    // The new unit's own identifier, never the one taken out.
    QCOMPARE(textOf(1, "unitLabel"), QStringLiteral("Radio ID 00015A000002"));
    // The unit taken out is on record as what it is, and the new one went through a job of its own.
    // Which of the two removals it was depends on how far the old unit had come when it went: a
    // slow machine may have begun its transfer before the swap.
    const QString log = child<QPlainTextEdit>("logView")->toPlainText();
    QVERIFY2(
        log.contains(QStringLiteral("Failed (code 10): Removed before its update began: its firmware is unchanged."))
            || log.contains(
                QStringLiteral("Removed during the update: it has no firmware now. Plug it in again to finish.")),
        qPrintable(log));
    QCOMPARE(states.count(QStringLiteral("Identifying")), 2);
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 1"));
}

void StationWindowTest::silentPortIsSaidInWords()
{
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwarePath, QString(), QString());
    unitSetup = [](int, ModuleEmulator& module) { module.setSilent(true); };
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(rig->plug(1));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(1, "hintLabel"), QStringLiteral("No TQN Pro answered"), 10000);
    QCOMPARE(stateOf(1), QStringLiteral("Empty"));
}

void StationWindowTest::tilesShowEveryTextWhole_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1024x700") << QSize(1024, 700);
    // What a 1920x1080 screen is to a window at QT_SCALE_FACTOR=2.
    QTest::newRow("scale 2 on 1920x1080") << QSize(960, 540);
}

void StationWindowTest::tilesShowEveryTextWhole()
{
    QFETCH(QSize, size);
    rig = std::make_unique<EmulatorRig>(4, directory.filePath(QStringLiteral("slot")));
    QStringList ports;
    for (int slot = 1; slot <= 4; ++slot)
        ports.append(rig->linkPath(slot));
    window->addNamedPorts(ports);
    window->setFiles(firmwarePath, QString(), QString());
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    // The longest texts a tile shows, each in its busiest state.
    UnitRecord failed;
    failed.slot = ports.at(0);
    failed.code = 1;
    failed.firmwareVersion = QStringLiteral("V1.2.3 5A17C0DE");
    failed.message = QStringLiteral("Error opening serial port.  Firmware update failed. The port "
                                    "/tmp/tqn-station-demo-w1Uk0O/slot1 is in use by PID 19503 (tqn-station).");
    tile(1)->showVerdict(failed);
    UnitRecord passed = failed;
    passed.slot = ports.at(1);
    passed.code = 0;
    passed.radioIdAfter = QStringLiteral("00015A000001");
    passed.firmwareVersionAfter = QStringLiteral("V1.3.0 5A18D00D");
    passed.message = QStringLiteral("Updated to V1.3.0 5A18D00D; 2 parameters written and read back.");
    tile(2)->showUnit(passed);
    tile(2)->showVerdict(passed);
    tile(3)->showState(SlotState::Updating, QStringLiteral("Jumping device to bootloader mode"), 100);
    UnitRecord removed = failed;
    removed.slot = ports.at(3);
    removed.code = 5;
    removed.message = QStringLiteral("Removed during the update: it has no firmware now. Plug it in again to finish.");
    tile(4)->showState(SlotState::Updating, QStringLiteral("Sending file to TQN Pro"), 42);
    tile(4)->showVerdict(removed);
    tile(4)->showState(SlotState::Done, removed.message, -1);
    tile(4)->showState(SlotState::Empty, QStringLiteral("No module"), -1);

    window->resize(size);
    QVERIFY2(window->minimumSizeHint().width() <= size.width() && window->minimumSizeHint().height() <= size.height(),
        qPrintable(QStringLiteral("needs %1x%2")
                       .arg(window->minimumSizeHint().width())
                       .arg(window->minimumSizeHint().height())));
    QCOMPARE(window->grab().size(), size);
    const QScrollArea* scroll = child<QScrollArea>("tileScroll");
    const QRect visible = scroll->viewport()->rect();
    for (int slot = 1; slot <= 4; ++slot) {
        const SlotTile* shown = tile(slot);
        const QRect tileRect(shown->mapTo(scroll->viewport(), QPoint()), shown->size());
        QVERIFY2(visible.contains(tileRect), qPrintable(QStringLiteral("tile %1 is not all in view").arg(slot)));
        for (const QLabel* label : shown->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            const QRect room = label->contentsRect();
            const QRect needed = label->fontMetrics().boundingRect(
                QRect(0, 0, room.width(), 100000), int(label->alignment()) | Qt::TextWordWrap, label->text());
            QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                qPrintable(QStringLiteral("tile %1: \"%2\" needs %3x%4, has %5x%6")
                               .arg(slot)
                               .arg(label->text())
                               .arg(needed.width())
                               .arg(needed.height())
                               .arg(room.width())
                               .arg(room.height())));
            QVERIFY(shown->rect().contains(label->geometry()));
        }
    }
    QCOMPARE(stateOf(3), QStringLiteral("Updating 100 %"));
    QCOMPARE(stateOf(4), fail);
}

void StationWindowTest::closingWaitsForTheRunningUnit()
{
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwarePath, QString(), QString());
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(rig->plug(1));
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(1).startsWith(QStringLiteral("Updating ")), unitTimeoutMs);
    window->close();
    QVERIFY(window->isVisible());
    QVERIFY(!child<QPushButton>("stopButton")->isEnabled());
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Stopping: 1 unit finishing"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), unitTimeoutMs);
    QVERIFY(!window->isRunning());
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 1"));
    QCOMPARE(rig->unit(1)->receivedImage().size(), imageBytes);
}

void StationWindowTest::startAfterStopLeavesHandledUnitsAlone_data()
{
    QTest::addColumn<bool>("database");
    // The plugs handled are kept in the unit database, across runs of the station.
    QTest::newRow("database") << true;
    // Without one, in the window, for as long as it runs.
    QTest::newRow("no database") << false;
}

void StationWindowTest::startAfterStopLeavesHandledUnitsAlone()
{
    QFETCH(bool, database);
    RecordTarget records;
    QString error;
    QVERIFY(RecordTarget::parse(directory.filePath(QStringLiteral("units.sqlite")), &records, &error));
    // Not today's units of an earlier test.
    QFile::remove(records.file);
    if (database)
        window->setRecords(records, QStringLiteral("window-station"));
    window->addNamedPorts({ rig->linkPath(1), rig->linkPath(2) });
    window->setFiles(QString(), writeProfile(2), QString());
    QVERIFY(rig->plug(1));
    QVERIFY(rig->plug(2));
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(waitForState(1, pass));
    QVERIFY(waitForState(2, pass));
    press("stopButton");
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), 5000);
    // Configuration writes (command 5) each unit has received.
    const auto writes = [this](int slot) {
        int count = 0;
        for (const ModuleEmulator::Frame& frame : rig->unit(slot)->transcript())
            count += frame.mode == ModuleEmulator::Mode::Configuration && frame.bytes.startsWith(char(5));
        return count;
    };
    QCOMPARE(writes(1), 1);
    QCOMPARE(writes(2), 1);

    // Started again: the units that stayed are known, so nobody needs to take them out first.
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QCOMPARE(boxes->seen().size(), 0);
    QTest::qWait(1000);
    QCOMPARE(writes(1), 1);
    QCOMPARE(writes(2), 1);
    QVERIFY2(child<QPlainTextEdit>("logView")->toPlainText().contains(
                 QStringLiteral("slot1  This unit was handled already and has stayed plugged in")),
        qPrintable(child<QPlainTextEdit>("logView")->toPlainText()));

    // A new unit in slot 1 is a new plug, once the slot has seen the old one go.
    rig->unplug(1);
    QTest::qWait(3 * StationLimits().pollMs);
    QVERIFY(rig->plug(1));
    QVERIFY(waitForState(1, pass));
    QCOMPARE(writes(1), 1); // the new unit's own
    QCOMPARE(writes(2), 1);
    // The counts are the day's: they go on across Stop and Start.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 3"), unitTimeoutMs);
    QCOMPARE(rateUnshown(child<QLabel>("sinceStartLabel")->text()),
        QStringLiteral("Since Start: Passed 1 \u00b7 Failed 0 \u00b7 Yield 100 % \u00b7 \u2013 units/h"));
    if (!database)
        return;

    // A station started anew that day goes on from its records; another station's are not its own.
    press("stopButton");
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), 5000);
    for (const QString& name : { QStringLiteral("window-station"), QStringLiteral("other-station") }) {
        window = std::make_unique<StationWindow>([this] { return rigPorts(); });
        window->setRecords(records, name);
        window->addNamedPorts({ rig->linkPath(1), rig->linkPath(2) });
        window->setFiles(QString(), writeProfile(2), QString());
        QVERIFY2(pressStart(), qPrintable(boxes->last().text));
        const bool same = name == QStringLiteral("window-station");
        QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: %1").arg(same ? 3 : 0));
        QCOMPARE(rateUnshown(textOf(1, "countsLabel")),
            same ? QStringLiteral("Today: Passed 2 \u00b7 Failed 0 \u00b7 Yield 100 % \u00b7 \u2013 units/h")
                 : QStringLiteral("Today: Passed 0 \u00b7 Failed 0 \u00b7 Yield \u2013 \u00b7 \u2013 units/h"));
        QCOMPARE(rateUnshown(child<QLabel>("sinceStartLabel")->text()),
            QStringLiteral("Since Start: Passed 0 \u00b7 Failed 0 \u00b7 Yield \u2013 \u00b7 \u2013 units/h"));
        press("stopButton");
        QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), 5000);
    }
}

// A server nobody runs: the unit is handled all the same, its record waits, and the window says so.
void StationWindowTest::unreachableDatabaseIsShownWithTheRecordsWaiting()
{
    // A run that failed half-way must not leave its waiting records to the next one.
    QFile::remove(RecordTarget::spoolFile());
    RecordTarget server;
    QString error;
    QVERIFY(RecordTarget::parse(
        QStringLiteral("postgresql:///units?host=%1").arg(directory.filePath(QStringLiteral("no-server"))), &server,
        &error));
    window->setRecords(server, QStringLiteral("window-station"));
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(QString(), writeProfile(2), QString());
    QVERIFY(rig->plug(1));
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(waitForState(1, pass));
    // The record is written on a thread of its own, so the window learns of the spool a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("databaseLabel")->text(),
        QStringLiteral("Database unreachable: 1 records waiting"), unitTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(child<QPlainTextEdit>("logView")->toPlainText().contains(
                                 QStringLiteral("station  Database unreachable: 1 records waiting")),
        unitTimeoutMs);
    press("stopButton");
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), 5000);
    QFile::remove(RecordTarget::spoolFile());
}

void StationWindowTest::logIsSavedWhole()
{
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwarePath, QString(), QString());
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    press("stopButton");
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), 5000);
    const QString text = child<QPlainTextEdit>("logView")->toPlainText();
    QVERIFY(text.contains(QStringLiteral("Started on 1 slot.")));
    // The day once, above its first line.
    QCOMPARE(text.section(QLatin1Char('\n'), 0, 0), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(text.count(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))), 1);

    // A name without a suffix gets one that text readers know.
    const QString path = directory.filePath(QStringLiteral("station-log"));
    saveLogTo(path);
    QTRY_VERIFY(QFileInfo::exists(path + QStringLiteral(".txt")));
    QVERIFY(!QFileInfo::exists(path));
    QFile saved(path + QStringLiteral(".txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString savedText = QString::fromUtf8(saved.readAll());
    QVERIFY2(savedText.endsWith(QStringLiteral("\n\n") + text + QLatin1Char('\n')), qPrintable(savedText));
    const QStringList header = savedText.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'));
    QVERIFY(header.value(0).startsWith(QStringLiteral("TQN Pro Station log, saved ")));
    QCOMPARE(header.value(1), QStringLiteral("Station: %1").arg(QSysInfo::machineHostName()));
    QVERIFY(header.value(2).startsWith(QStringLiteral("Started: %1T").arg(QDate::currentDate().toString(Qt::ISODate))));
    QCOMPARE(header.mid(3).join(QLatin1Char('|')),
        QStringLiteral("Firmware file: %1|Profile: none|Report file: none|Operator: none|Work order: none")
            .arg(firmwarePath));
}

void StationWindowTest::logIsNeverSavedThroughALink()
{
    // A link planted where the log goes, to a file it would create elsewhere.
    const QString target = directory.filePath(QStringLiteral("elsewhere.txt"));
    const QString link = directory.filePath(QStringLiteral("link.log"));
    QVERIFY(QFile::link(target, link));
    saveLogTo(link);
    QVERIFY(boxes->waitForCount(1, 2000));
    QCOMPARE(boxes->last().text, QStringLiteral("The log was not saved: %1 is a symbolic link.").arg(link));
    QVERIFY(!QFileInfo::exists(target));
}

void StationWindowTest::saveLogTo(const QString& path)
{
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&path] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog && dialog->isVisible()) {
                // As typed by the user: selectFile() leaves a focused name field alone.
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
                QMetaObject::invokeMethod(dialog, "accept");
            }
        }
    });
    poll.start(20);
    press("saveLogButton");
}

QTEST_MAIN(StationWindowTest)
#include "tst_stationwindow.moc"
