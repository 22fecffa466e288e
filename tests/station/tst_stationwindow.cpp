#include "ConfigurationProfile.h"
#include "EmulatorRig.h"
#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "MessageBoxWatcher.h"
#include "ModuleEmulator.h"
#include "PrivateSettings.h"
#include "Slot.h"
#include "SlotPort.h"
#include "StationWindow.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <memory>

// The station window on a real station, on emulated modules behind links that come and go.
namespace {
const QByteArray testKey = "00112233445566778899AABBCCDDEEFF";
const QByteArray otherKey = "FFEEDDCCBBAA99887766554433221100";
// A plug is acted on after a second; the jump's pause, the update and the restart follow.
const int unitTimeoutMs = 30000;
const int imageBytes = 4096;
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
    void untickedSlotsAreNeverActedOn();
    void rowsFollowTheSlotStates();
    void countersFollowFinishedUnits();
    void closingWaitsForTheRunningUnit();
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
    int rowOf(int slot) const;
    QString cell(int slot, SlotRows::Column column) const;
    bool waitForState(int slot, const QString& state, int timeoutMs = unitTimeoutMs);
    // A profile made on firmware V1.<minor>.
    QString writeProfile(int minor);
    // Save Log, with path typed into the dialog.
    void saveLogTo(const QString& path);
    QList<SlotPort> rigPorts() const;

    PrivateSettings settings;
    QTemporaryDir directory;
    QTemporaryDir dataHome;
    QString firmwarePath;
    // Run on each new unit before it is plugged, after the rig's own set-up.
    std::function<void(int slot, ModuleEmulator& module)> unitSetup;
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

int StationWindowTest::rowOf(int slot) const
{
    const QTableWidget* table = child<QTableWidget>("slotTable");
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, SlotRows::SlotColumn)->text() == QStringLiteral("slot%1").arg(slot))
            return row;
    }
    return -1;
}

QString StationWindowTest::cell(int slot, SlotRows::Column column) const
{
    const int row = rowOf(slot);
    return row < 0 ? QString() : child<QTableWidget>("slotTable")->item(row, column)->text();
}

bool StationWindowTest::waitForState(int slot, const QString& state, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (cell(slot, SlotRows::StateColumn) != state && elapsed.elapsed() < timeoutMs)
        QTest::qWait(20);
    return cell(slot, SlotRows::StateColumn) == state;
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
    QVERIFY(boxes->waitForCount(1, 10000));
    QCOMPARE(boxes->last().text, QStringLiteral("Tick the slots to use first."));
    QCOMPARE(boxes->last().icon, QMessageBox::Critical);
    QVERIFY(!window->isRunning());
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
    QVERIFY(!child<QPushButton>("stopButton")->isEnabled());
    QTest::qWait(1500);
    QCOMPARE(rig->openCount(1), 0);
}

void StationWindowTest::refusedStartIsSaidAndTouchesNoPort_data()
{
    QTest::addColumn<QString>("firmwareFile");
    QTest::addColumn<QString>("profileFile");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << QString() << QString() << QStringLiteral("Give a firmware file, a profile or both.");
    const QString missing = QStringLiteral("/nonexistent/line.json");
    QTest::newRow("unreadable profile")
        << QString() << missing
        << QStringLiteral("Cannot read the profile: cannot read /nonexistent/line.json: No such file or directory.");
}

void StationWindowTest::refusedStartIsSaidAndTouchesNoPort()
{
    QFETCH(QString, firmwareFile);
    QFETCH(QString, profileFile);
    QFETCH(QString, message);
    // The window runs in this process: the C library's texts it shows (strerror) follow this
    // process's locale, and are compared in English.
    const QByteArray locale = std::setlocale(LC_MESSAGES, nullptr);
    const auto restoreLocale = qScopeGuard([&locale] { std::setlocale(LC_MESSAGES, locale.constData()); });
    QVERIFY(std::setlocale(LC_MESSAGES, "C.UTF-8"));
    QVERIFY(rig->plug(1));
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwareFile, profileFile, QString());
    QVERIFY(!pressStart());
    QVERIFY(boxes->waitForCount(1, 10000));
    QCOMPARE(boxes->last().text, message);
    QCOMPARE(boxes->last().icon, QMessageBox::Critical);
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
    QCOMPARE(child<QTableWidget>("slotTable")->rowCount(), 0);
    QVERIFY(child<QPlainTextEdit>("logView")->toPlainText().endsWith(message));
    QTest::qWait(1500);
    QCOMPARE(rig->openCount(1), 0);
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
    QVERIFY(waitForState(1, QStringLiteral("Waiting for removal")));
    QVERIFY(waitForState(3, QStringLiteral("Waiting for removal")));
    QCOMPARE(rowOf(2), -1);
    QVERIFY(rig->openCount(1) > 0);
    QCOMPARE(rig->openCount(2), 0);
    // Nor is it acted on when its module is plugged again while the station runs.
    rig->unplug(2);
    QVERIFY(rig->plug(2));
    QTest::qWait(2500);
    QCOMPARE(rig->openCount(2), 0);
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 2"));
}

void StationWindowTest::rowsFollowTheSlotStates()
{
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwarePath, writeProfile(3), QString());
    QStringList states;
    QTableWidget* table = child<QTableWidget>("slotTable");
    connect(table, &QTableWidget::itemChanged, this, [&states](QTableWidgetItem* item) {
        if (item->column() == SlotRows::StateColumn && (states.isEmpty() || states.last() != item->text()))
            states.append(item->text());
    });
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    int highestProgress = 0;
    connect(static_cast<QProgressBar*>(table->cellWidget(rowOf(1), SlotRows::ProgressColumn)),
        &QProgressBar::valueChanged, this,
        [&highestProgress](int value) { highestProgress = qMax(highestProgress, value); });
    QTest::qWait(1500);
    QCOMPARE(cell(1, SlotRows::StateColumn), QStringLiteral("Empty"));
    QVERIFY(rig->plug(1));
    QVERIFY(waitForState(1, QStringLiteral("Waiting for removal")));
    QCOMPARE(highestProgress, 100);
    rig->unplug(1);
    QVERIFY(waitForState(1, QStringLiteral("Empty"), 5000));
    const QStringList expected { QStringLiteral("Empty"), QStringLiteral("Identifying"), QStringLiteral("Updating"),
        QStringLiteral("Restarting"), QStringLiteral("Configuring"), QStringLiteral("Checking"), QStringLiteral("Done"),
        QStringLiteral("Waiting for removal"), QStringLiteral("Empty") };
    QCOMPARE(states.join(", "), expected.join(", "));
    QCOMPARE(cell(1, SlotRows::VersionsColumn), QStringLiteral("V1.2.3 5A17C0DE \u2192 V1.3.0 5A18D00D"));
}

void StationWindowTest::countersFollowFinishedUnits()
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
    QVERIFY(waitForState(1, QStringLiteral("Waiting for removal")));
    QVERIFY(waitForState(2, QStringLiteral("Waiting for removal")));
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 1"));
    QCOMPARE(child<QLabel>("failedLabel")->text(), QStringLiteral("Failed: 1"));
    const QTableWidget* table = child<QTableWidget>("slotTable");
    const QColor passedColour = table->item(rowOf(1), SlotRows::ResultColumn)->background().color();
    const QColor failedColour = table->item(rowOf(2), SlotRows::ResultColumn)->background().color();
    QVERIFY(passedColour.green() > passedColour.red());
    QVERIFY(failedColour.red() > failedColour.green());
    QCOMPARE(cell(1, SlotRows::ResultColumn), QStringLiteral("Passed: Updated to V1.3.0 5A18D00D."));
    QCOMPARE(cell(2, SlotRows::ResultColumn), QStringLiteral("Failed: Firmware failed CRC verification."));

    // A unit left plugged counts once; the next plug is the next unit.
    QTest::qWait(2000);
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 1"));
    rig->unplug(1);
    QVERIFY(waitForState(1, QStringLiteral("Empty"), 5000));
    QVERIFY(rig->plug(1));
    QVERIFY(waitForState(1, QStringLiteral("Updating")));
    QVERIFY(waitForState(1, QStringLiteral("Waiting for removal")));
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 2"));
    QCOMPARE(child<QLabel>("failedLabel")->text(), QStringLiteral("Failed: 1"));
}

void StationWindowTest::closingWaitsForTheRunningUnit()
{
    window->addNamedPorts({ rig->linkPath(1) });
    window->setFiles(firmwarePath, QString(), QString());
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(rig->plug(1));
    QVERIFY(waitForState(1, QStringLiteral("Updating")));
    window->close();
    QVERIFY(window->isVisible());
    QVERIFY(!child<QPushButton>("stopButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), unitTimeoutMs);
    QVERIFY(!window->isRunning());
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 1"));
    QCOMPARE(rig->unit(1)->receivedImage().size(), imageBytes);
}

void StationWindowTest::startAfterStopLeavesHandledUnitsAlone()
{
    RecordTarget records;
    QString error;
    QVERIFY(RecordTarget::parse(directory.filePath(QStringLiteral("units.sqlite")), &records, &error));
    window->setRecords(records, QStringLiteral("window-station"));
    window->addNamedPorts({ rig->linkPath(1), rig->linkPath(2) });
    window->setFiles(QString(), writeProfile(2), QString());
    QVERIFY(rig->plug(1));
    QVERIFY(rig->plug(2));
    QVERIFY2(pressStart(), qPrintable(boxes->last().text));
    QVERIFY(waitForState(1, QStringLiteral("Waiting for removal")));
    QVERIFY(waitForState(2, QStringLiteral("Waiting for removal")));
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
    QVERIFY(waitForState(1, QStringLiteral("Waiting for removal")));
    QVERIFY(waitForState(2, QStringLiteral("Waiting for removal")));
    QTest::qWait(1500);
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 0"));
    QCOMPARE(writes(1), 1);
    QCOMPARE(writes(2), 1);
    QVERIFY(child<QPlainTextEdit>("logView")->toPlainText().contains(
        QStringLiteral("slot1  This unit was handled already and has stayed plugged in")));

    // A new unit in slot 1 is a new plug, once the slot has seen the old one go.
    rig->unplug(1);
    QTest::qWait(3 * Slot::pollMs);
    QVERIFY(rig->plug(1));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 1"), unitTimeoutMs);
    QCOMPARE(writes(1), 1); // the new unit's own
    QCOMPARE(writes(2), 1);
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
    QVERIFY(waitForState(1, QStringLiteral("Waiting for removal")));
    QCOMPARE(child<QLabel>("passedLabel")->text(), QStringLiteral("Passed: 1"));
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

    const QString path = directory.filePath(QStringLiteral("station.log"));
    saveLogTo(path);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), text + QLatin1Char('\n'));
    // However long the station runs, the pane keeps the latest lines only.
    QCOMPARE(child<QPlainTextEdit>("logView")->maximumBlockCount(), 20000);
}

void StationWindowTest::logIsNeverSavedThroughALink()
{
    // A link planted where the log goes, to a file it would create elsewhere.
    const QString target = directory.filePath(QStringLiteral("elsewhere.txt"));
    const QString link = directory.filePath(QStringLiteral("link.log"));
    QVERIFY(QFile::link(target, link));
    saveLogTo(link);
    QVERIFY(boxes->waitForCount(1, 10000));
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
