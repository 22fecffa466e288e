#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "ConfigurationProfile.h"
#include "StatusLog.h"
#include "TALU_Configurator.h"
#include "TransferEstimate.h"
#include "ui_MainWindow.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>

#include <functional>
#include <memory>

class FirmwareFileCheck;

class ConfigItemWidget;
class QListWidgetItem;
class TALU_Updater;

// Binds one configurator parameter to its row in the configuration list.
struct configItem_s {
    param_s* param = nullptr;
    ConfigItemWidget* widget = nullptr;
    QListWidgetItem* listItem = nullptr;
    bool inList = false;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Where the port chooser gets its names from; the system's ports unless replaced.
    using PortNameSource = std::function<QStringList()>;

    explicit MainWindow(QWidget* parent = nullptr);
    // For the demo and the tests, which attach the window to an emulated module.
    explicit MainWindow(PortNameSource portNames, QWidget* parent = nullptr);
    ~MainWindow() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    void updateComPorts();
    void addConfigItem(configItem_s* item);
    void updateConfigItemUi();
    void updateConfigItemsFromUi();
    void firmwareUpdateStatus(QString text);
    void firmwareUpdateProgress(int value);
    void handleUpdaterError(int code);

    static QString closeRefusedMessage();
    // On a small or scaled screen the window starts within its free area; its layout shrinks to fit.
    void fitIntoScreen();
    // Where Load keeps the configuration before the jump; the user's data folder unless replaced.
    void setBackupFolder(const QString& folder) { backupFolder = folder; }
    // How long the module takes to start after the jump or the update; the module's own time
    // unless replaced (an emulated module starts at once).
    void setModuleStartMs(int ms) { moduleStartMs = ms; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void firmwareLoadPressed();
    void firmwareBrowsePressed();
    void firmwareSaveLogPressed();
    void configReadPressed();
    void configWritePressed();
    void configDefaultPressed();
    void configWriteAcknowledged(TALU_Configurator::configCommand_e type);
    void configFailure(TALU_Configurator::configFailure_e error);

private:
    void setUpConfigurationTab();
    void setTabOrderInReadingOrder();
    void portSelectionChanged();
    void clearShownValues();
    bool rowsHoldValues();
    bool oddValuesConfirmed();
    void setConfigurationCommandsEnabled(bool enabled);
    void finishUpdater();
    bool firmwareFileRefused(const FirmwareFileCheck& check);
    bool firmwareImageRefused(const FirmwareFileCheck& check, bool* forceImage);
    void refuseLoad(const QStringList& reasons, const QString& message, const QString& details, bool showBox = true);
    void configValuesArrived();
    void showValuesRead();
    bool resultForSelectedPort(const QString& text);
    void keepConfigurationBackup();
    void readAfterUpdate();
    void offerBackup();
    void writeBackBackup(bool withRadioId);
    void jumpToBootloaderAndUpdate();
    void startUpdater(bool probeBootloaderFirst);
    bool moduleLeftInBootloader(int code);
    void showMessage(const QString& text, QMessageBox::Icon icon, const QString& informativeText = QString());
    void setUpdateInProgress(bool running);
    QString progressText() const;
    QString statusPortName() const;
    QStringList logHeader() const;
    QString updateResultDetails(int code) const;
    static QString refusedFileDetails(const QStringList& causes, const QString& filePath);
    static QStringList namingFile(const QStringList& lines, const QString& filePath);
    bool askToLoadAnyway(const QString& text);
    // Yes/No, No the default: true only for Yes.
    bool askAnyway(const QString& text, const QString& question, QMessageBox::Icon icon);

    bool updateInProgress;
    TALU_Updater* updater;
    TALU_Configurator* configurator;
    Ui_MainWindow ui;
    configItem_s configItems[TALU_Configurator::PARAM_COUNT];
    PortNameSource portNameSource;
    // The port whose values the rows show, from the last successful Read; empty when none.
    QString readPortName;
    // The port of the Read queued in the running batch; empty when the batch has none.
    QString pendingReadPortName;
    // The radio identifier the window shows, as read: the module a Write goes to must still have it.
    uint32_t shownRadioIdHigh = 0;
    uint32_t shownRadioIdLow = 0;
    // The port last chosen (by the user or the start-up rule), kept while it is unplugged so that
    // nothing else is chosen in its place; empty before any choice.
    QString chosenPortName;
    bool refillingPorts = false;
    // Load asked the module for its firmware version and waits for the answer.
    bool identifyingModule = false;
    // What the pressed Load goes on with once the module has answered.
    QString loadPortName;
    QString loadFilePath;
    std::shared_ptr<const FirmwareFileCheck> loadFileCheck; // the file as judged at Load
    bool loadForceImage = false;
    QString backupFolder;
    int moduleStartMs;
    // What the module held before this update's jump, to compare with what it holds after it.
    ConfigurationProfile backupProfile;
    bool haveBackup = false;
    // Load's update succeeded; the restarted module is asked for its configuration.
    bool checkingAfterUpdate = false;
    // Every status line with its time and port, for Save Log.
    StatusLog statusLog;
    TransferEstimate transferEstimate;
    // The last status line before the update's status code: the cause a refusal box names.
    QString lastStatusText;
};

extern MainWindow* mainWindow;

#endif // MAINWINDOW_H
