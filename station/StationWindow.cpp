/*
 * Runs one station at a time from a window. The slot list yields the ticked paths, start() copies
 * them and the fields into options, builds the tiles, then creates and connects the station. From
 * then on the station's signals drive the tiles, the counters and the log. The station pointer is
 * the running state: it is set in start() and cleared in stationFinished(), so stopping only asks
 * and the rest follows when the finished signal comes. Closing the window takes the same path and
 * is completed from there.
 */
#include "StationWindow.h"

#include "RecordStore.h"
#include "Station.h"
#include "StationSetup.h"
#include "StatusLog.h"
#include "Translation.h"
#include "UnitRecord.h"
#include "VerdictSound.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidgetItem>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QSysInfo>

namespace {
constexpr int pathRole = Qt::UserRole;
constexpr int logLines = 20000;
} // namespace

StationWindow::StationWindow(QWidget* parent)
    : StationWindow(&SlotPort::systemPorts, parent)
{ }

StationWindow::StationWindow(PortSource ports, QWidget* parent)
    : QMainWindow(parent)
    , portSource(std::move(ports))
{
    // Resources linked in from a static library are not registered by themselves; this must come
    // before the first use of a ":/" path.
    Q_INIT_RESOURCE(station);
    ui.setupUi(this);
    // The tiles put their layout into a widget that setupUi() creates, so they cannot be made
    // earlier.
    tiles = std::make_unique<SlotTiles>(ui.tileArea);
    sound = new VerdictSound(this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tqn-configurator.svg")));
    connect(ui.slotList, &QListWidget::itemChanged, this, &StationWindow::slotTickChanged);
    // The log keeps the latest lines only: a station that runs for days must not grow with its units.
    ui.logView->setMaximumBlockCount(logLines);
    databaseLabel = new QLabel(this);
    databaseLabel->setObjectName(QStringLiteral("databaseLabel"));
    statusBar()->addPermanentWidget(databaseLabel);
    // A barcode scanner types like a keyboard and ends with Return: one scan per field.
    connect(ui.operatorEdit, &QLineEdit::returnPressed, ui.workOrderEdit, [this] { ui.workOrderEdit->setFocus(); });
    // This only moves the focus: the scan of a work order does not itself call start().
    connect(ui.workOrderEdit, &QLineEdit::returnPressed, ui.startButton, [this] { ui.startButton->setFocus(); });
    fitToScreen();
    // The list is filled before the counters are first shown; with no station yet, the tiles show
    // just their hint.
    refreshSlots();
    showCounters();
}

// Only ever shrinks the window: each side becomes the smaller of its present size and the room the
// desktop leaves. Without a primary screen the size stays as it is.
void StationWindow::fitToScreen()
{
    // At a scale of 2 a 1920×1080 screen is 960×540 to the window: it must open within it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(size().boundedTo(screen->availableGeometry().size()));
}

StationWindow::~StationWindow()
{
    // Closing waits for the station; this is for a window that goes away by other means,
    // which must not leave a job running into freed objects.
    waitForStation();
}

void StationWindow::setFiles(const QString& firmwareFile, const QString& profileFile, const QString& reportFile)
{
    ui.firmwareFileEdit->setText(firmwareFile);
    ui.profileFileEdit->setText(profileFile);
    ui.reportFileEdit->setText(reportFile);
}

// Takes effect at the next Start, when the target and name are copied into the options; a running
// station is not told.
void StationWindow::setRecords(const RecordTarget& target, const QString& name)
{
    records = target;
    stationName = name;
}

void StationWindow::addNamedPorts(const QStringList& paths)
{
    for (const QString& typed : paths) {
        // As the station will name it, so that its signals find the slot's tile.
        const QString path = StationSetup::slotName(typed);
        namedPorts.append(SlotPort::named(path));
        // The tick is stored by path before the refresh, which reads it to set the check box of
        // the new row.
        ticked.insert(path);
    }
    refreshSlots();
}

QStringList StationWindow::tickedPorts() const
{
    QStringList paths;
    for (int row = 0; row < ui.slotList->count(); ++row) {
        const QListWidgetItem* item = ui.slotList->item(row);
        if (item->checkState() == Qt::Checked)
            paths.append(item->data(pathRole).toString());
    }
    return paths;
}

// Rebuilds the list from three sources in order: the named ports, the system's ports, then ticked
// ports from the previous list that are gone from the system. A system port whose path is already
// listed is skipped, so the named entry wins. A port that is absent, unticked and not named drops
// out here.
void StationWindow::refreshSlots()
{
    QList<SlotPort> ports = namedPorts;
    QStringList paths;
    for (const SlotPort& port : qAsConst(ports))
        paths.append(port.path);
    const QList<SlotPort> system = portSource();
    for (const SlotPort& port : system) {
        if (!paths.contains(port.path)) {
            ports.append(port);
            paths.append(port.path);
        }
    }
    // A ticked slot whose module is out stays a slot.
    for (const SlotPort& port : qAsConst(listedPorts)) {
        if (ticked.contains(port.path) && !paths.contains(port.path)) {
            ports.append(port);
            paths.append(port.path);
        }
    }
    // Filling a row changes its item, which would call slotTickChanged(). Setting the path comes
    // before setting the check state, so the row would still count as unticked, its path would be
    // removed from the ticked set, and the tick would be lost before it is read.
    const QSignalBlocker refilling(ui.slotList);
    ui.slotList->clear();
    for (const SlotPort& port : qAsConst(ports)) {
        auto* item = new QListWidgetItem(port.label(), ui.slotList);
        item->setData(pathRole, port.path);
        item->setToolTip(port.path);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(ticked.contains(port.path) ? Qt::Checked : Qt::Unchecked);
    }
    // Stored last, because the loop for absent ports above still needs the previous list.
    listedPorts = ports;
}

// Runs for any change to an item, not just its tick, and so writes the state as it is now; adding
// or removing a path twice does no harm to the set.
void StationWindow::slotTickChanged(QListWidgetItem* item)
{
    const QString path = item->data(pathRole).toString();
    if (item->checkState() == Qt::Checked)
        ticked.insert(path);
    else
        ticked.remove(path);
}

// With a station running, the first close is refused and only asks for a stop. stationFinished()
// then calls close() again, and that second event finds no station and is accepted.
void StationWindow::closeEvent(QCloseEvent* event)
{
    if (!station) {
        event->accept();
        return;
    }
    // A unit half updated has no firmware: the running jobs finish, then the window closes.
    event->ignore();
    closeWhenStopped = true;
    stopPressed();
}

void StationWindow::firmwareBrowsePressed()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Firmware File"), ui.firmwareFileEdit->text(), tr("Firmware files (*.enc);;All files (*)"));
    if (!path.isEmpty())
        ui.firmwareFileEdit->setText(path);
}

void StationWindow::profileBrowsePressed()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Configuration Profile"), ui.profileFileEdit->text(), tr("Profiles (*.json);;All files (*)"));
    if (!path.isEmpty())
        ui.profileFileEdit->setText(path);
}

void StationWindow::reportBrowsePressed()
{
    // An existing report is appended to, never replaced, so there is nothing to confirm.
    const QString path = QFileDialog::getSaveFileName(this, tr("Report File"), ui.reportFileEdit->text(),
        tr("Reports (*.csv *.jsonl);;All files (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty())
        ui.reportFileEdit->setText(path);
}

void StationWindow::refreshSlotsPressed()
{
    refreshSlots();
}

void StationWindow::startPressed()
{
    start();
}

// Every check that can refuse comes before the tiles are touched or a station is made, so a
// refusal leaves the window as it was.
void StationWindow::start()
{
    if (station)
        return;
    const QStringList slotPorts = tickedPorts();
    if (slotPorts.isEmpty()) {
        showMessage(tr("Tick the slots to use first."), QMessageBox::Critical);
        return;
    }
    if (!operatorGiven())
        return;
    // The fields are read once, here. Spaces around a scanned or typed value are trimmed.
    Station::Options options;
    options.operatorName = ui.operatorEdit->text().trimmed();
    options.workOrder = ui.workOrderEdit->text().trimmed();
    options.firmwareFile = ui.firmwareFileEdit->text().trimmed();
    options.profileFile = ui.profileFileEdit->text().trimmed();
    options.reportFile = ui.reportFileEdit->text().trimmed();
    options.ports = slotPorts;
    options.database = records;
    // The map is shared, not copied, so that what one station notes in it is still there for the
    // next one.
    options.handledPlugs = handledPlugs;
    options.stationName = stationName;
    options.limits = limits;
    QStringList labels;
    for (const QString& path : slotPorts)
        labels.append(shortNameOf(path));
    // The tiles must exist before the station is connected and started, or signals sent during its
    // start would find no tile and be dropped.
    tiles->reset(slotPorts, labels);
    station = new Station(options, this);
    connectStation();
    QString error;
    if (!station->start(&error)) {
        // The pointer is cleared at once, so that isRunning() is false and Start can be pressed
        // again. The message box comes last, as it runs its own event loop and must not do so with
        // a dead pointer in place.
        delete station;
        station = nullptr;
        // No tile may look watched when nothing is.
        tiles->reset({}, {});
        appendLog(QString(), error);
        showMessage(error, QMessageBox::Critical);
        return;
    }
    setRunning(true);
    // The name is asked of the station itself, so the records are looked up under the name it goes
    // by and not under the window's own field.
    countToday(station->stationName());
    sinceStart = LineCounts();
    // The clock and the empty sinceStart must both be in place before showCounters(), which works
    // out the rate from them.
    running.start();
    lastStart = QDateTime::currentDateTime();
    showCounters();
    appendLog(
        QString(), slotPorts.size() == 1 ? tr("Started on 1 slot.") : tr("Started on %1 slots.").arg(slotPorts.size()));
    // Where the records are, so that they can be found once the window is closed.
    if (!options.reportFile.isEmpty())
        appendLog(QString(), tr("Each unit is recorded in %1.").arg(QFileInfo(options.reportFile).absoluteFilePath()));
    showStatus();
}

// Passes at once when the box is not ticked. Otherwise both fields are needed, and one holding
// only spaces counts as empty.
bool StationWindow::operatorGiven()
{
    if (!ui.requireOperatorBox->isChecked())
        return true;
    if (ui.operatorEdit->text().trimmed().isEmpty() || ui.workOrderEdit->text().trimmed().isEmpty()) {
        showMessage(tr("Type the operator and the work order first."), QMessageBox::Critical);
        return false;
    }
    return true;
}

// Also called by closeEvent(). The station goes on until its finished signal, so the pointer stays
// set; the Stop button is enabled again by setRunning(true) at the next Start.
void StationWindow::stopPressed()
{
    if (!station)
        return;
    ui.stopButton->setEnabled(false);
    station->stop();
    showStatus();
}

// An empty choice means the dialog was cancelled. The name "night" becomes "night.txt", while
// "run.2" is kept, since "2" counts as its suffix.
void StationWindow::saveLogPressed()
{
    const QString chosen
        = QFileDialog::getSaveFileName(this, tr("Save Log"), QString(), tr("Log files (*.log *.txt);;All files (*)"));
    if (chosen.isEmpty())
        return;
    // A name without a suffix would open in nothing that reads text.
    const QString path = QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".txt") : chosen;
    // By the file rules of every file written at a user's path: whole or not at all, and
    // never through a link or into someone else's file.
    const QByteArray text = (logHeader() + ui.logView->toPlainText() + QLatin1Char('\n')).toUtf8();
    QString why;
    if (!StatusLog::save(path, text, &why)) {
        showMessage(StatusLog::notSavedMessage(why), QMessageBox::Critical);
        return;
    }
    statusBar()->showMessage(StatusLog::savedMessage(path));
}

void StationWindow::connectStation()
{
    connect(station, &Station::slotChanged, this, &StationWindow::slotChanged);
    connect(station, &Station::unitFinished, this, &StationWindow::unitFinished);
    connect(station, &Station::unitChanged, this, &StationWindow::unitChanged);
    connect(station, &Station::logLine, this, &StationWindow::logLine);
    connect(station, &Station::recordsWaitingChanged, this, &StationWindow::recordsWaitingChanged);
    connect(station, &Station::finished, this, &StationWindow::stationFinished);
}

void StationWindow::slotChanged(const QString& slot, SlotState state, const QString& step, int progress)
{
    // The tile comes first: showStatus() counts the busy tiles and would otherwise show the number
    // from before this change.
    tiles->showState(slot, state, step, progress);
    showStatus();
}

void StationWindow::unitFinished(const UnitRecord& record)
{
    // Done for each unit and not only at Start, so that in a run past midnight the counts are
    // given the new date before the unit is added.
    counts.startDay(QDate::currentDate());
    counts.add(record);
    sinceStart.add(record);
    tiles->showVerdict(record);
    if (ui.soundBox->isChecked())
        sound->play(record.passed());
    showCounters();
}

void StationWindow::recordsWaitingChanged(int waiting)
{
    // At zero the text is empty, which clears the label, while the log gets a line of its own
    // saying that nothing waits any more.
    const QString text = waiting > 0 ? tr("Database unreachable: %1 records waiting").arg(waiting) : QString();
    databaseLabel->setText(text);
    appendLog(QString(), waiting > 0 ? text : tr("The database has every record"));
}

void StationWindow::unitChanged(const UnitRecord& record)
{
    tiles->showUnit(record);
}

void StationWindow::logLine(const QString& slot, const QString& text)
{
    appendLog(slot, text);
}

// The one place where a started station is let go. It runs inside the station's own signal, hence
// deleteLater() and not delete.
void StationWindow::stationFinished()
{
    station->deleteLater();
    station = nullptr;
    // The run's time is added to both counts and the clock is then invalidated, before anything is
    // shown. runningMs() adds the clock while it is valid, so leaving it running would count this
    // run twice.
    counts.addRunningTime(running.elapsed());
    sinceStart.addRunningTime(running.elapsed());
    running.invalidate();
    setRunning(false);
    showCounters();
    appendLog(QString(), tr("Stopped."));
    statusBar()->showMessage(tr("Stopped."));
    // Must stay last: the station pointer is null by now, so closeEvent() accepts.
    if (closeWhenStopped)
        close();
}

// Blocks until stationFinished() clears the pointer or the station is destroyed, handling events
// meanwhile so that the finished signal can arrive. The local pointer hides the timer member of
// the same name.
void StationWindow::waitForStation()
{
    if (!station)
        return;
    QPointer<Station> running = station;
    // Otherwise stationFinished() would call close() on a window that is already being destroyed.
    closeWhenStopped = false;
    station->stop();
    while (station == running && running)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The operator fields turn read-only, so their text stays legible during a run, while the files
// and slots are locked altogether.
void StationWindow::setRunning(bool running)
{
    ui.filesBox->setEnabled(!running);
    ui.slotsBox->setEnabled(!running);
    ui.requireOperatorBox->setEnabled(!running);
    ui.operatorEdit->setReadOnly(running);
    ui.workOrderEdit->setReadOnly(running);
    ui.startButton->setEnabled(!running);
    ui.stopButton->setEnabled(running);
}

void StationWindow::countToday(const QString& name)
{
    const QDate today = QDate::currentDate();
    // A second Start on the same day keeps the counts. The day is noted before the records are
    // read, so a failed read is not repeated until a Start on another day.
    if (countedDay == today)
        return;
    countedDay = today;
    counts = LineCounts();
    counts.startDay(today);
    if (records.kind == RecordTarget::Kind::None)
        return;
    // Read once a day: from then on the window counts its own units, also those still waiting for a server.
    RecordStore store(records);
    QString error;
    if (!store.open(&error, true) || !counts.addRecordsOf(&store, name, today, &error)) {
        // Drops whatever a failed read had already added, so the day starts from zero and not from
        // a part of it.
        counts = LineCounts();
        counts.startDay(today);
        appendLog(QString(), tr("The day's counts begin now: the records cannot be read: %1").arg(error));
    }
}

// The time of finished runs plus the run in progress: 600000 ms from earlier and 30000 ms on the
// clock give 630000. Between runs the clock is invalid and adds nothing.
qint64 StationWindow::runningMs(const LineCounts& counted) const
{
    return counted.runningMs() + (running.isValid() ? running.elapsed() : 0);
}

void StationWindow::showCounters()
{
    const LineCounts::Tally& total = counts.total();
    ui.passedLabel->setText(tr("Passed: %1").arg(total.passed));
    ui.failedLabel->setText(tr("Failed: %1").arg(total.failed));
    ui.yieldLabel->setText(LineCounts::yieldText(total));
    ui.rateLabel->setText(LineCounts::rateText(total, runningMs(counts)));
    ui.sinceStartLabel->setText(
        tr("Since Start: %1").arg(LineCounts::summaryText(sinceStart.total(), runningMs(sinceStart))));
    tiles->showCounts(counts, runningMs(counts), sinceStart, runningMs(sinceStart));
}

// Does nothing without a station, so the last message, such as "Stopped.", stays. Stopping is
// checked before busy, as units may still be finishing then.
void StationWindow::showStatus()
{
    if (!station)
        return;
    const int busy = tiles->busyCount();
    QString text;
    if (station->isStopping())
        text = busy == 1 ? tr("Stopping: 1 unit finishing") : tr("Stopping: %1 units finishing").arg(busy);
    else if (busy > 0)
        text = busy == 1 ? tr("1 slot busy") : tr("%1 slots busy").arg(busy);
    else
        text = tr("Waiting for units");
    statusBar()->showMessage(text);
}

QString StationWindow::logHeader() const
{
    const auto orNone = [](const QString& text) { return text.isEmpty() ? QStringLiteral("none") : text; };
    // All values go into one arg() call, which replaces the markers in a single pass. With chained
    // calls a path containing "%5" would be taken for a marker.
    return QStringLiteral("TQN Pro Station log, saved %1\n"
                          "Station: %2\n"
                          "Started: %3\n"
                          "Firmware file: %4\nProfile: %5\nReport file: %6\n"
                          "Operator: %7\nWork order: %8\n\n")
        .arg(QDateTime::currentDateTime().toString(Qt::ISODate), QSysInfo::machineHostName(),
            lastStart.isValid() ? lastStart.toString(Qt::ISODate) : QStringLiteral("never"),
            orNone(ui.firmwareFileEdit->text().trimmed()), orNone(ui.profileFileEdit->text().trimmed()),
            orNone(ui.reportFileEdit->text().trimmed()), orNone(ui.operatorEdit->text().trimmed()),
            orNone(ui.workOrderEdit->text().trimmed()));
}

// An empty slot marks a line of the station itself. The view's block limit counts the date lines
// too.
void StationWindow::appendLog(const QString& slot, const QString& text)
{
    // The time of each line, and the date once a day, above the first line of that day.
    const QDate today = QDate::currentDate();
    if (today != logDay) {
        logDay = today;
        ui.logView->appendPlainText(today.toString(Qt::ISODate));
    }
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    const QString prefix = slot.isEmpty() ? tr("station") : shortNameOf(slot);
    ui.logView->appendPlainText(QStringLiteral("%1  %2  %3").arg(time, prefix, Translation::shown(text)));
}

// Looks in the ports last listed and falls back to the path itself, so a log line or tile always
// has a name to show.
QString StationWindow::shortNameOf(const QString& path) const
{
    for (const SlotPort& port : listedPorts) {
        if (port.path == path)
            return port.shortName();
    }
    return path;
}

// Returns only once the box is dismissed; signals are still handled while it is open.
void StationWindow::showMessage(const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, QString(), Translation::shown(text));
    box.exec();
}
