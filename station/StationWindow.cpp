#include "StationWindow.h"

#include "GuardedFile.h"
#include "Station.h"
#include "Translation.h"
#include "UnitRecord.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QIcon>
#include <QListWidgetItem>
#include <QPointer>
#include <QSignalBlocker>

namespace {
constexpr int pathRole = Qt::UserRole;
} // namespace

StationWindow::StationWindow(QWidget* parent)
    : StationWindow(&SlotPort::systemPorts, parent)
{ }

StationWindow::StationWindow(PortSource ports, QWidget* parent)
    : QMainWindow(parent)
    , portSource(std::move(ports))
{
    Q_INIT_RESOURCE(station);
    ui.setupUi(this);
    rows = std::make_unique<SlotRows>(ui.slotTable);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tqn-configurator.svg")));
    ui.splitter->setStretchFactor(0, 3);
    ui.splitter->setStretchFactor(1, 2);
    connect(ui.slotList, &QListWidget::itemChanged, this, &StationWindow::slotTickChanged);
    refreshSlots();
    showCounters();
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

void StationWindow::addNamedPorts(const QStringList& paths)
{
    for (const QString& path : paths) {
        namedPorts.append(SlotPort::named(path));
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
    const QSignalBlocker refilling(ui.slotList);
    ui.slotList->clear();
    for (const SlotPort& port : qAsConst(ports)) {
        auto* item = new QListWidgetItem(port.label(), ui.slotList);
        item->setData(pathRole, port.path);
        item->setToolTip(port.path);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(ticked.contains(port.path) ? Qt::Checked : Qt::Unchecked);
    }
    listedPorts = ports;
}

void StationWindow::slotTickChanged(QListWidgetItem* item)
{
    const QString path = item->data(pathRole).toString();
    if (item->checkState() == Qt::Checked)
        ticked.insert(path);
    else
        ticked.remove(path);
}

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

void StationWindow::start()
{
    if (station)
        return;
    const QStringList slotPorts = tickedPorts();
    if (slotPorts.isEmpty()) {
        showMessage(tr("Tick the slots to use first."), QMessageBox::Critical);
        return;
    }
    const QStringList again = handled.stillPlugged(slotPorts);
    if (!again.isEmpty()) {
        QStringList names;
        for (const QString& path : again)
            names.append(shortNameOf(path));
        showMessage(tr("The units in %1 were handled in the last run and are still plugged in.  "
                       "Remove them first: they would be handled again.")
                        .arg(names.join(QStringLiteral(", "))),
            QMessageBox::Critical);
        return;
    }
    Station::Options options;
    options.firmwareFile = ui.firmwareFileEdit->text().trimmed();
    options.profileFile = ui.profileFileEdit->text().trimmed();
    options.reportFile = ui.reportFileEdit->text().trimmed();
    options.ports = slotPorts;
    QStringList labels;
    for (const QString& path : slotPorts)
        labels.append(shortNameOf(path));
    rows->reset(slotPorts, labels);
    station = new Station(options, this);
    connectStation();
    QString error;
    if (!station->start(&error)) {
        delete station;
        station = nullptr;
        // No row may look watched when nothing is.
        rows->reset({}, {});
        appendLog(QString(), error);
        showMessage(error, QMessageBox::Critical);
        return;
    }
    setRunning(true);
    passedUnits = 0;
    failedUnits = 0;
    showCounters();
    appendLog(
        QString(), tr("Started on %1 %2.").arg(slotPorts.size()).arg(slotPorts.size() == 1 ? tr("slot") : tr("slots")));
    statusBar()->showMessage(tr("Waiting for modules."));
}

void StationWindow::stopPressed()
{
    if (!station)
        return;
    ui.stopButton->setEnabled(false);
    statusBar()->showMessage(tr("Stopping: the running units finish and their rows are written."));
    station->stop();
}

void StationWindow::saveLogPressed()
{
    const QString path
        = QFileDialog::getSaveFileName(this, tr("Save Log"), QString(), tr("Log files (*.log *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    // By the file rules of every file written at a user's path: whole or not at all, and
    // never through a link or into someone else's file.
    const QByteArray text = (ui.logView->toPlainText() + QLatin1Char('\n')).toUtf8();
    QString why;
    if (!GuardedFile::replace(path, GuardedFile::Secrecy::Plain, text, &why)) {
        showMessage(tr("The log was not saved: %1.").arg(Translation::shown(why)), QMessageBox::Critical);
        return;
    }
    statusBar()->showMessage(tr("Log saved to %1.").arg(path));
}

void StationWindow::connectStation()
{
    connect(station, &Station::slotChanged, this, &StationWindow::slotChanged);
    connect(station, &Station::unitFinished, this, &StationWindow::unitFinished);
    connect(station, &Station::logLine, this, &StationWindow::logLine);
    connect(station, &Station::finished, this, &StationWindow::stationFinished);
}

void StationWindow::slotChanged(const QString& slot, SlotState state, const QString& step, int progress)
{
    rows->showState(slot, state, step, progress);
    if (state == SlotState::Done || state == SlotState::WaitingForRemoval)
        handled.remember(slot);
    else if (state == SlotState::Empty)
        handled.forget(slot);
}

void StationWindow::unitFinished(const UnitRecord& record)
{
    rows->showUnit(record);
    passedUnits = station->passed();
    failedUnits = station->failed();
    showCounters();
}

void StationWindow::logLine(const QString& slot, const QString& text)
{
    appendLog(slot, text);
}

void StationWindow::stationFinished()
{
    station->deleteLater();
    station = nullptr;
    setRunning(false);
    appendLog(QString(), tr("Stopped."));
    statusBar()->showMessage(tr("Stopped."));
    if (closeWhenStopped)
        close();
}

void StationWindow::waitForStation()
{
    if (!station)
        return;
    QPointer<Station> running = station;
    closeWhenStopped = false;
    station->stop();
    while (station == running && running)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void StationWindow::setRunning(bool running)
{
    ui.filesBox->setEnabled(!running);
    ui.slotsBox->setEnabled(!running);
    ui.startButton->setEnabled(!running);
    ui.stopButton->setEnabled(running);
}

void StationWindow::showCounters()
{
    ui.passedLabel->setText(tr("Passed: %1").arg(passedUnits));
    ui.failedLabel->setText(tr("Failed: %1").arg(failedUnits));
}

void StationWindow::appendLog(const QString& slot, const QString& text)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    const QString prefix = slot.isEmpty() ? tr("station") : shortNameOf(slot);
    ui.logView->appendPlainText(QStringLiteral("%1  %2  %3").arg(time, prefix, Translation::shown(text)));
}

QString StationWindow::shortNameOf(const QString& path) const
{
    for (const SlotPort& port : listedPorts) {
        if (port.path == path)
            return port.shortName();
    }
    return path;
}

void StationWindow::showMessage(const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, QString(), Translation::shown(text));
    box.exec();
}
