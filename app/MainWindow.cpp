#include "MainWindow.h"

#include "ConfigItemWidget.h"
#include "ConfigText.h"
#include "ConfigurationBackup.h"
#include "FirmwareFileCheck.h"
#include "ParameterTable.h"
#include "PortSelection.h"
#include "TALU_Updater.h"
#include "TALU_Updater_Worker.h"
#include "Translation.h"
#include "UpdateStatusMessage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QListWidgetItem>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QThread>
#include <QTimer>

MainWindow* mainWindow = nullptr;

namespace {
// The parameters shown as editable rows, in list order; the radio identifier has a field of its own.
const QList<unsigned int>& rowParams()
{
    static const QList<unsigned int> indices = [] {
        QList<unsigned int> editable;
        for (const parameter_s& parameter : ParameterTable::rows) {
            if (parameter.editable)
                editable.append(parameter.index);
        }
        return editable;
    }();
    return indices;
}
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(&PortSelection::systemPortNames, parent)
{ }

// The window is always top-level, whatever parent is given.
MainWindow::MainWindow(PortNameSource portNames, QWidget*)
    : QMainWindow(nullptr)
    , updateInProgress(false)
    , updater(nullptr)
    , configurator(nullptr)
    , portNameSource(std::move(portNames))
    , backupFolder(ConfigurationBackup::defaultFolder())
    , moduleStartMs(TALU_Updater::bootloaderStartMs)
{
    Q_INIT_RESOURCE(app);
    ui.setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tqn-configurator.svg")));
    ui.serialPortBox->installEventFilter(this);
    updateComPorts();
    connect(ui.serialPortBox, &QComboBox::currentTextChanged, this, &MainWindow::portSelectionChanged);
    ui.presetBox->addItem(tr("1 - Brenn Config"));
    ui.presetBox->addItem(tr("2 - Sotra Config"));
    setUpConfigurationTab();
    setTabOrderInReadingOrder();
}

MainWindow::~MainWindow()
{
    // Closing is refused while an update runs; this only matters when the window goes
    // away by other means, and must not leave the thread running into freed objects.
    finishUpdater();
    delete configurator;
}

void MainWindow::setUpConfigurationTab()
{
    configurator = new TALU_Configurator();
    connect(configurator, &TALU_Configurator::updateConfigValues, this, &MainWindow::configValuesArrived);
    connect(configurator, &TALU_Configurator::writeAcknowledged, this, &MainWindow::configWriteAcknowledged);
    connect(configurator, &TALU_Configurator::configFailure, this, &MainWindow::configFailure);

    for (unsigned int i = 0; i < TALU_Configurator::PARAM_COUNT; ++i)
        configItems[i] = { &configurator->params[i], nullptr, nullptr, false };
    for (unsigned int index = TALU_Configurator::namedParamFirst; index < TALU_Configurator::PARAM_COUNT; ++index)
        configurator->params[index].name = ConfigText::paramName(index);
    for (const unsigned int index : rowParams())
        addConfigItem(&configItems[index]);
}

// The rows are built after the form, so the form's own order would put them last.
void MainWindow::setTabOrderInReadingOrder()
{
    // The tab bar itself: "after the tab widget" would mean after everything in its pages.
    // The tab widget, which hands its focus to the bar, goes just before it.
    auto* tabBar = ui.tabWidget->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    QList<QWidget*> order { ui.serialPortBox, tabBar, ui.configReadButton, ui.configWriteButton, ui.presetBox,
        ui.configDefaultButton, ui.configListWidget };
    for (const unsigned int index : rowParams())
        order << configItems[index].widget->ui.configValue;
    order << ui.configVersionTextBox << ui.radioIdTextBox << ui.firmwareFileBox << ui.firmwareBrowseButton
          << ui.firmwareLoadButton << ui.firmwareStatusTextBox << ui.firmwareSaveLogButton;
    for (int k = 1; k < order.size(); ++k)
        setTabOrder(order.at(k - 1), order.at(k));
    setTabOrder(ui.serialPortBox, ui.tabWidget);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.serialPortBox && event->type() == QEvent::MouseButtonPress)
        updateComPorts();
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!updateInProgress) {
        event->accept();
        return;
    }
    event->ignore();
    showMessage(closeRefusedMessage(), QMessageBox::Critical);
}

QString MainWindow::closeRefusedMessage()
{
    return tr("A firmware update is in progress.  Wait until it has finished before closing: "
              "interrupting it leaves the TQN Pro without firmware.");
}

void MainWindow::updateComPorts()
{
    const QStringList names = portNameSource();
    refillingPorts = true;
    ui.serialPortBox->clear();
    ui.serialPortBox->addItems(names);
    ui.serialPortBox->setCurrentIndex(PortSelection::indexAfterRefresh(names, chosenPortName));
    refillingPorts = false;
    portSelectionChanged();
}

// Values read from one port must not be written to another, nor be shown in front of it.
void MainWindow::portSelectionChanged()
{
    if (refillingPorts)
        return;
    const QString current = ui.serialPortBox->currentText();
    // A choice of the user's; an unplugged port leaves the box empty and stays the one chosen.
    if (!current.isEmpty())
        chosenPortName = current;
    if (current == readPortName)
        return;
    readPortName.clear();
    clearShownValues();
}

void MainWindow::clearShownValues()
{
    for (const unsigned int index : rowParams()) {
        if (!configItems[index].inList)
            continue;
        configItems[index].widget->ui.configValue->clear();
        configItems[index].widget->setValueChanged(false);
    }
    ui.radioIdTextBox->clear();
    ui.configVersionTextBox->clear();
}

void MainWindow::addConfigItem(configItem_s* item)
{
    item->inList = true;
    item->listItem = new QListWidgetItem(ui.configListWidget);
    item->widget = new ConfigItemWidget(this);
    item->widget->ui.configName->setText(Translation::shown(item->param->name));
    item->widget->ui.configValue->setAccessibleName(Translation::shown(item->param->name));
    item->listItem->setSizeHint(item->widget->sizeHint());
    ui.configListWidget->setItemWidget(item->listItem, item->widget);
}

void MainWindow::updateConfigItemUi()
{
    for (const unsigned int index : rowParams()) {
        if (configItems[index].inList)
            configItems[index].widget->setValue(static_cast<unsigned int>(configItems[index].param->value));
    }
    shownRadioIdHigh = configurator->params[TALU_Configurator::PARAM_RADIO_ID_HIGH].value;
    shownRadioIdLow = configurator->params[TALU_Configurator::PARAM_RADIO_ID_LOW].value;
    ui.radioIdTextBox->setText(ConfigText::radioId(shownRadioIdHigh, shownRadioIdLow));
    ui.configVersionTextBox->setText(ConfigText::firmwareVersion(configurator->versionMajor, configurator->versionMinor,
        configurator->versionPatch, configurator->versionBuild));
}

// Called only after rowsHoldValues, which refuses a row that holds no value.
void MainWindow::updateConfigItemsFromUi()
{
    for (const unsigned int index : rowParams()) {
        if (configItems[index].inList)
            configItems[index].param->value = configItems[index].widget->getValue();
    }
}

// Shows which row holds text that is no value, so that nothing of it reaches flash.
bool MainWindow::rowsHoldValues()
{
    for (const unsigned int index : rowParams()) {
        if (!configItems[index].inList)
            continue;
        bool ok = false;
        configItems[index].widget->getValue(&ok);
        if (!ok) {
            showMessage(ConfigText::valueRefusedMessage(configItems[index].param->name), QMessageBox::Critical);
            return false;
        }
    }
    return true;
}

// An edited value the module would hardly take goes out only when the user says so; one read
// from the module and left as it is goes back unasked.
bool MainWindow::oddValuesConfirmed()
{
    for (const unsigned int index : rowParams()) {
        const configItem_s& item = configItems[index];
        if (!item.inList)
            continue;
        const quint32 value = item.widget->getValue();
        const parameter_s& parameter = *ParameterTable::find(index);
        if (value == item.param->value || !ParameterTable::isOdd(parameter, value))
            continue;
        const QString shownName = Translation::shown(QLatin1String(parameter.name));
        if (!askAnyway(ParameterTable::oddValueText(parameter, value, shownName), tr("Write it anyway?"),
                QMessageBox::Warning))
            return false;
    }
    return true;
}

void MainWindow::configReadPressed()
{
    configurator->portName = ui.serialPortBox->currentText();
    pendingReadPortName = configurator->portName;
    configurator->getTALUVersion();
    configurator->readParam(TALU_Configurator::namedParamFirst, TALU_Configurator::namedParamCount);
}

void MainWindow::configWritePressed()
{
    // Without a Read of this port, the power level, baud rate and radio identifier sent
    // would be zeros or another module's.
    const QString portName = ui.serialPortBox->currentText();
    if (portName.isEmpty() || portName != readPortName) {
        showMessage(ConfigText::readFirstMessage(), QMessageBox::Critical);
        return;
    }
    if (!rowsHoldValues() || !oddValuesConfirmed())
        return;
    configurator->portName = portName;
    updateConfigItemsFromUi();
    // The identifier shown goes back only to the module that still gives it: one swapped in on
    // the same port since the Read gets nothing.
    configurator->params[TALU_Configurator::PARAM_RADIO_ID_HIGH].value = shownRadioIdHigh;
    configurator->params[TALU_Configurator::PARAM_RADIO_ID_LOW].value = shownRadioIdLow;
    configurator->checkRadioId(shownRadioIdHigh, shownRadioIdLow);
    configurator->setParam(TALU_Configurator::namedParamFirst, TALU_Configurator::namedParamCount);
    configurator->writeParam();
    configReadPressed();
}

void MainWindow::configDefaultPressed()
{
    configurator->portName = ui.serialPortBox->currentText();
    // The preset and its commit go only to a module whose firmware answers: without an answer,
    // nothing more is sent.
    configurator->getTALUVersion();
    configurator->presetParam(ui.presetBox->currentIndex());
    configReadPressed();
    configurator->writeParam();
}

void MainWindow::configWriteAcknowledged(TALU_Configurator::configCommand_e)
{
    if (resultForSelectedPort(ConfigText::writeAcknowledgedMessage()))
        showMessage(ConfigText::writeAcknowledgedMessage(), QMessageBox::NoIcon);
}

// A result from a port no longer selected is not shown in front of the one that is: a status
// line says where it finished.
bool MainWindow::resultForSelectedPort(const QString& text)
{
    const QString resultPort = configurator->resultPortName;
    if (resultPort.isEmpty() || resultPort == ui.serialPortBox->currentText())
        return true;
    statusBar()->showMessage(Translation::shown(ConfigText::otherPortNote(resultPort, text)));
    return false;
}

void MainWindow::configFailure(TALU_Configurator::configFailure_e error)
{
    // No firmware answered Load's question: the module may wait in its bootloader already.
    if (identifyingModule) {
        identifyingModule = false;
        startUpdater(true);
        return;
    }
    if (checkingAfterUpdate) {
        checkingAfterUpdate = false;
        firmwareUpdateStatus(QStringLiteral(QT_TRANSLATE_NOOP("Messages",
            "The TQN Pro did not answer after its restart: its configuration was not compared with the backup.")));
        return;
    }
    readPortName.clear();
    pendingReadPortName.clear();
    const QString text = ConfigText::failureMessage(static_cast<int>(error));
    if (!text.isEmpty() && resultForSelectedPort(text))
        showMessage(text, QMessageBox::Critical);
}

void MainWindow::firmwareBrowsePressed()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Firmware File"), QDir::currentPath());
    ui.firmwareFileBox->setText(QDir::toNativeSeparators(path));
}

void MainWindow::firmwareLoadPressed()
{
    // Load is disabled while an update runs; a click queued before that changes nothing either.
    if (updateInProgress)
        return;
    // The jump would only queue behind that command and go out after the pause, while the
    // updater already holds the port.
    if (configurator->isBusy()) {
        showMessage(ConfigText::configurationBusyMessage(), QMessageBox::Critical);
        return;
    }
    setUpdateInProgress(true);
    const QString portName = ui.serialPortBox->currentText();
    const QString filePath = ui.firmwareFileBox->text();
    if (portName.isEmpty()) {
        showMessage(UpdateStatusMessage::noPortSelected(), QMessageBox::NoIcon);
        setUpdateInProgress(false);
        return;
    }
    loadPortName = portName;
    loadFilePath = filePath;
    bool forceImage = false;
    // Judged once: the update then sends what was checked.
    loadFileCheck = std::make_shared<const FirmwareFileCheck>(filePath);
    if (firmwareFileRefused(*loadFileCheck) || firmwareImageRefused(*loadFileCheck, &forceImage))
        return;
    loadForceImage = forceImage;
    haveBackup = false;
    setConfigurationCommandsEnabled(false);
    // The jump goes only to a TQN Pro: whatever else is on the port must not get it. Its
    // configuration comes along, to be kept before the firmware that holds it is replaced.
    identifyingModule = true;
    configurator->portName = portName;
    // Held from this question to the end of the update, through the jump's pause, in which the
    // port is closed: no other program may take the module then.
    configurator->sequenceLock = PortLock::forSequence(portName);
    configurator->getTALUVersion();
    configurator->readParam(TALU_Configurator::namedParamFirst, TALU_Configurator::namedParamCount);
}

// The firmware answered Load's question, or a Read or Write finished.
void MainWindow::configValuesArrived()
{
    if (checkingAfterUpdate) {
        checkingAfterUpdate = false;
        offerBackup();
        return;
    }
    if (!identifyingModule) {
        showValuesRead();
        return;
    }
    identifyingModule = false;
    firmwareUpdateStatus(UpdateStatusMessage::moduleFirmware(ConfigText::firmwareVersion(configurator->versionMajor,
        configurator->versionMinor, configurator->versionPatch, configurator->versionBuild)));
    keepConfigurationBackup();
    jumpToBootloaderAndUpdate();
}

// Another Load, or a command of the user's, since the update: the module is theirs now.
void MainWindow::readAfterUpdate()
{
    if (updateInProgress || configurator->isBusy() || !haveBackup)
        return;
    checkingAfterUpdate = true;
    configurator->portName = loadPortName;
    configurator->getTALUVersion();
    configurator->readParam(TALU_Configurator::namedParamFirst, TALU_Configurator::namedParamCount);
}

// An update that reset the power level or baud rate gets the backup's values back when the user says so.
void MainWindow::offerBackup()
{
    haveBackup = false;
    const auto value = [this](unsigned int index) { return configurator->params[index].value; };
    if (!ConfigurationBackup::differs(backupProfile, *configurator)) {
        firmwareUpdateStatus(
            QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The TQN Pro kept its configuration through the update.")));
        return;
    }
    QMessageBox box(this);
    box.setIcon(QMessageBox::Question);
    box.setText(Translation::shown(ConfigurationBackup::changedText(backupProfile, *configurator)));
    box.setInformativeText(tr("Write the backup back?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    const quint32 idHigh = value(TALU_Configurator::PARAM_RADIO_ID_HIGH);
    const quint32 idLow = value(TALU_Configurator::PARAM_RADIO_ID_LOW);
    const bool idDiffers = idHigh != backupProfile.values[TALU_Configurator::PARAM_RADIO_ID_HIGH]
        || idLow != backupProfile.values[TALU_Configurator::PARAM_RADIO_ID_LOW];
    // The identifier is the unit's own: written back only when it changed and the user asks for it.
    if (idDiffers)
        box.setCheckBox(
            new QCheckBox(tr("Also write the radio ID %1 back (now %2)")
                              .arg(ConfigText::radioId(backupProfile.values[TALU_Configurator::PARAM_RADIO_ID_HIGH],
                                       backupProfile.values[TALU_Configurator::PARAM_RADIO_ID_LOW]),
                                  ConfigText::radioId(idHigh, idLow)),
                &box));
    if (box.exec() != QMessageBox::Yes) {
        firmwareUpdateStatus(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The backup was not written back.")));
        return;
    }
    writeBackBackup(idDiffers && box.checkBox()->isChecked());
}

// The module must still give the identifier just read: one swapped in meanwhile gets nothing.
void MainWindow::writeBackBackup(bool withRadioId)
{
    const quint32 idHigh = configurator->params[TALU_Configurator::PARAM_RADIO_ID_HIGH].value;
    const quint32 idLow = configurator->params[TALU_Configurator::PARAM_RADIO_ID_LOW].value;
    for (const unsigned int index : rowParams())
        configurator->params[index].value = backupProfile.values[index];
    if (withRadioId) {
        for (const unsigned int index :
            { TALU_Configurator::PARAM_RADIO_ID_HIGH, TALU_Configurator::PARAM_RADIO_ID_LOW })
            configurator->params[index].value = backupProfile.values[index];
    }
    firmwareUpdateStatus(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Writing the backup back.")));
    configurator->portName = loadPortName;
    configurator->checkRadioId(idHigh, idLow);
    configurator->setParam(TALU_Configurator::namedParamFirst, TALU_Configurator::namedParamCount);
    configurator->writeParam();
}

// A backup that cannot be written does not hold the update back: the line says so.
void MainWindow::keepConfigurationBackup()
{
    const ConfigurationProfile profile = ConfigurationProfile::fromConfigurator(*configurator);
    const QString path = ConfigurationBackup::pathFor(backupFolder, profile, QDateTime::currentDateTime());
    backupProfile = profile;
    haveBackup = true;
    QString why;
    firmwareUpdateStatus(ConfigurationBackup::save(path, profile, &why) ? ConfigurationBackup::keptText(path)
                                                                        : ConfigurationBackup::notKeptText(why));
}

// Only values read from the selected port are shown; a batch without a Read (the jump's answer)
// shows nothing.
void MainWindow::showValuesRead()
{
    const QString readPort = pendingReadPortName;
    pendingReadPortName.clear();
    if (readPort.isEmpty())
        return;
    if (!resultForSelectedPort(ConfigText::valuesNotShownNote()))
        return;
    updateConfigItemUi();
    readPortName = readPort;
}

void MainWindow::jumpToBootloaderAndUpdate()
{
    firmwareUpdateStatus(UpdateStatusMessage::jumpingToBootloader());
    // Shown now: the pause handles no events, and the line says what it waits for.
    ui.firmwareStatusTextBox->repaint();
    configurator->jumpToBootloader();
    QThread::msleep(moduleStartMs);
    startUpdater(false);
}

void MainWindow::startUpdater(bool probeBootloaderFirst)
{
    // The port must be free for the update.
    if (configurator->currentTransaction)
        configurator->currentTransaction->wait();
    // The module restarts, or was not what answered before; whatever was read from it is not what it holds now.
    readPortName.clear();
    transferEstimate.restart(QFileInfo(loadFilePath).size());
    updater = new TALU_Updater(loadPortName, loadFilePath);
    updater->setSharedFile(loadFileCheck);
    updater->setForceImage(loadForceImage);
    updater->setProbeBootloaderFirst(probeBootloaderFirst);
    // Only the updater holds the port's lock from here; the move leaves the configurator without it.
    updater->setSequenceLock(std::move(configurator->sequenceLock));
    connect(updater, &TALU_Updater::updateStatusText, this, &MainWindow::firmwareUpdateStatus);
    connect(updater, &TALU_Updater::updateProgress, this, &MainWindow::firmwareUpdateProgress);
    connect(updater, &TALU_Updater::statusCode, this, &MainWindow::handleUpdaterError);
    updater->start(QThread::InheritPriority);
}

// A file the update would refuse must not cost the module a trip to its bootloader.
bool MainWindow::firmwareFileRefused(const FirmwareFileCheck& check)
{
    if (check.ready())
        return false;
    const QStringList reasons = check.reasons();
    refuseLoad(namingFile(reasons, check.fileName()), check.message(), refusedFileDetails(reasons, check.fileName()));
    return true;
}

// A file that decodes to no firmware image is sent only when the user insists.
bool MainWindow::firmwareImageRefused(const FirmwareFileCheck& check, bool* forceImage)
{
    if (!check.imageRefused())
        return false;
    const QString message = check.imageRefusal();
    if (askToLoadAnyway(message)) {
        firmwareUpdateStatus(message);
        *forceImage = true;
        return false;
    }
    refuseLoad({ message }, UpdateStatusMessage::forCode(TALU_Updater_Worker::fileUnusable).text, QString(), false);
    return true;
}

void MainWindow::refuseLoad(const QStringList& reasons, const QString& message, const QString& details, bool showBox)
{
    for (const QString& reason : reasons)
        firmwareUpdateStatus(reason);
    firmwareUpdateStatus(message);
    firmwareUpdateProgress(0);
    if (showBox)
        showMessage(message, QMessageBox::Critical, details);
    setUpdateInProgress(false);
}

// The causes, then the file's full path: the box names what was refused and why.
QString MainWindow::refusedFileDetails(const QStringList& causes, const QString& filePath)
{
    const QString file = filePath.isEmpty() ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "No file is chosen."))
                                            : QDir::toNativeSeparators(QFileInfo(filePath).absoluteFilePath());
    return (QStringList(causes) << file).join(QLatin1Char('\n'));
}

// "TQN_Pro_NA.enc: The file does not exist.": a line read later still tells which file it was about.
QStringList MainWindow::namingFile(const QStringList& lines, const QString& filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    if (name.isEmpty())
        return lines;
    QStringList named;
    for (const QString& line : lines)
        named << (line.contains(name) ? line : name + QStringLiteral(": ") + line);
    return named;
}

void MainWindow::firmwareUpdateStatus(QString text)
{
    ui.firmwareStatusTextBox->appendPlainText(Translation::shown(text));
    statusLog.add(statusPortName(), text);
    lastStatusText = text;
}

void MainWindow::firmwareUpdateProgress(int value)
{
    ui.firmwareProgressBar->setValue(value);
    transferEstimate.progress(value);
    ui.firmwareProgressLabel->setText(progressText());
}

// "42%  11.3 KiB/s  0:12 left": the rate once words have gone out, the time left once it is steady.
QString MainWindow::progressText() const
{
    QString text = QStringLiteral("%1%").arg(transferEstimate.percent());
    if (transferEstimate.hasRate())
        text += QStringLiteral("  %1 KiB/s").arg(transferEstimate.bytesPerSecond() / 1024.0, 0, 'f', 1);
    if (transferEstimate.steady())
        text += QStringLiteral("  ") + tr("%1 left").arg(TransferEstimate::clockText(transferEstimate.secondsLeft()));
    return text;
}

// The lines of an update are about its port; others about the port chosen when they were shown.
QString MainWindow::statusPortName() const
{
    return updateInProgress ? loadPortName : ui.serialPortBox->currentText();
}

void MainWindow::setUpdateInProgress(bool running)
{
    updateInProgress = running;
    ui.firmwareLoadButton->setEnabled(!running);
}

// What the box of a failed update adds to its text: where nothing answered, or which file was refused and why.
QString MainWindow::updateResultDetails(int code) const
{
    if (code == TALU_Updater_Worker::bootloaderSilent && updater && updater->noModuleFound())
        return QStringLiteral(
            QT_TRANSLATE_NOOP(
                "Messages", "Nothing on %1 answered as a TQN Pro: check the cable and that the right port is chosen."))
            .arg(loadPortName);
    if (code != TALU_Updater_Worker::fileUnusable)
        return QString();
    // The file's own problems, as the checks before the jump word them; else what the update said last.
    QStringList causes = loadFileCheck ? loadFileCheck->reasons() : QStringList();
    if (causes.isEmpty() && !lastStatusText.isEmpty())
        causes << lastStatusText;
    return refusedFileDetails(causes, loadFilePath);
}

void MainWindow::handleUpdaterError(int code)
{
    const QString details = updateResultDetails(code);
    setUpdateInProgress(false);
    const bool leftInBootloader = moduleLeftInBootloader(code);
    finishUpdater();
    const UpdateStatusMessage message = UpdateStatusMessage::forCode(code);
    firmwareUpdateStatus(message.text);
    if (leftInBootloader)
        firmwareUpdateStatus(UpdateStatusMessage::leftInBootloader());
    firmwareUpdateProgress(message.progress);
    showMessage(message.text, message.success ? QMessageBox::NoIcon : QMessageBox::Critical, details);
    setConfigurationCommandsEnabled(true);
    // The new firmware needs its start-up before it answers.
    if (message.success && haveBackup)
        QTimer::singleShot(moduleStartMs, this, &MainWindow::readAfterUpdate);
}

// A command sent during an update would break into its exchanges with the bootloader.
void MainWindow::setConfigurationCommandsEnabled(bool enabled)
{
    ui.configReadButton->setEnabled(enabled);
    ui.configWriteButton->setEnabled(enabled);
    ui.configDefaultButton->setEnabled(enabled);
}

// The module named its variant, then the file turned out wrong for it: it waits in its bootloader.
bool MainWindow::moduleLeftInBootloader(int code)
{
    if (!updater || (code != TALU_Updater_Worker::fileUnusable && code != TALU_Updater_Worker::fileForOtherVariant))
        return false;
    updater->wait();
    const TALU_Updater_Worker* worker = updater->finishedWorker();
    return worker && worker->hardwareIdentified();
}

void MainWindow::finishUpdater()
{
    if (!updater)
        return;
    updater->wait();
    delete updater;
    updater = nullptr;
    // The next Load judges its file anew.
    loadFileCheck.reset();
}

void MainWindow::fitIntoScreen()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(size().boundedTo(screen->availableSize()));
}

// Parented, so that the box stays in front of the window it blocks.
void MainWindow::showMessage(const QString& text, QMessageBox::Icon icon, const QString& informativeText)
{
    QMessageBox box(this);
    box.setIcon(icon);
    box.setText(Translation::shown(text));
    box.setInformativeText(Translation::shownLineByLine(informativeText));
    box.exec();
}

void MainWindow::firmwareSaveLogPressed()
{
    const QString path
        = QFileDialog::getSaveFileName(this, tr("Save Log"), QString(), tr("Log files (*.log *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString why;
    if (!StatusLog::save(path, statusLog.text(logHeader()), &why)) {
        showMessage(StatusLog::notSavedMessage(why), QMessageBox::Critical);
        return;
    }
    statusBar()->showMessage(Translation::shown(StatusLog::savedMessage(path)));
}

// Program and version, the port and file of the last update (else those chosen now), and when it was saved.
QStringList MainWindow::logHeader() const
{
    const QString port = loadPortName.isEmpty() ? ui.serialPortBox->currentText() : loadPortName;
    const QString file = loadFilePath.isEmpty() ? ui.firmwareFileBox->text() : loadFilePath;
    return { QStringLiteral("tqn-configurator %1").arg(QStringLiteral(TQN_VERSION)),
        QStringLiteral("Port: %1").arg(port), QStringLiteral("File: %1").arg(file),
        QStringLiteral("Saved: %1").arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs)) };
}

bool MainWindow::askToLoadAnyway(const QString& text)
{
    return askAnyway(text, tr("Load it anyway?"), QMessageBox::Critical);
}

bool MainWindow::askAnyway(const QString& text, const QString& question, QMessageBox::Icon icon)
{
    QMessageBox box(this);
    box.setIcon(icon);
    box.setText(Translation::shown(text));
    box.setInformativeText(Translation::shown(question));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
