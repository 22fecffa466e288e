#ifndef STATIONWINDOW_H
#define STATIONWINDOW_H

#include "LineCounts.h"
#include "RecordTarget.h"
#include "SlotPort.h"
#include "SlotState.h"
#include "SlotTiles.h"
#include "StationLimits.h"
#include "ui_StationWindow.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QListWidgetItem;
class Station;
class VerdictSound;
struct UnitRecord;

// The station in a window: the operator and work order, Start and Stop, a tile per slot with
// the counts of the day, and behind them the files, the slots to use and the log. It only turns the station's signals
// into pixels and clicks into calls; what happens to a unit is the station's business. A port that is not ticked is
// never given to the station, so it is never opened.
class StationWindow : public QMainWindow {
    Q_OBJECT

public:
    // Where the slot list gets the system's ports from; replaced by the tests.
    using PortSource = std::function<QList<SlotPort>()>;

    explicit StationWindow(QWidget* parent = nullptr);
    explicit StationWindow(PortSource ports, QWidget* parent = nullptr);
    ~StationWindow() override;

    void setFiles(const QString& firmwareFile, const QString& profileFile, const QString& reportFile);
    // Where the units' records go (and the plugs handled are kept, so that a unit left
    // plugged is not handled again after Stop or a restart); nowhere unless set.
    void setRecords(const RecordTarget& target, const QString& stationName);
    // The station's waits for the next Start; the line's own unless set (by tests of the window).
    void setLimits(const StationLimits& limits) { this->limits = limits; }
    // Ports named on the command line: listed first, ticked, and kept while absent.
    void addNamedPorts(const QStringList& paths);
    QStringList tickedPorts() const;
    bool isRunning() const { return station != nullptr; }
    // What Start does: a station on the ticked slots, or a message saying why not.
    void start();
    void refreshSlots();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void firmwareBrowsePressed();
    void profileBrowsePressed();
    void reportBrowsePressed();
    void refreshSlotsPressed();
    void startPressed();
    void stopPressed();
    void saveLogPressed();

private:
    void slotTickChanged(QListWidgetItem* item);
    void connectStation();
    void slotChanged(const QString& slot, SlotState state, const QString& step, int progress);
    void unitFinished(const UnitRecord& record);
    void recordsWaitingChanged(int waiting);
    void unitChanged(const UnitRecord& record);
    void logLine(const QString& slot, const QString& text);
    void stationFinished();
    void waitForStation();
    void setRunning(bool running);
    void showCounters();
    // The day's counts, from the records of this station when there is a database.
    void countToday(const QString& name);
    qint64 runningMs(const LineCounts& counted) const;
    void showStatus();
    void fitToScreen();
    bool operatorGiven();
    void appendLog(const QString& slot, const QString& text);
    // Above the saved log: the station, its last start and its files.
    QString logHeader() const;
    QString shortNameOf(const QString& path) const;
    static void showMessage(const QString& text, QMessageBox::Icon icon);

    Ui_StationWindow ui;
    std::unique_ptr<SlotTiles> tiles;
    PortSource portSource;
    QList<SlotPort> namedPorts;
    QList<SlotPort> listedPorts; // what the slot list shows, by row
    QSet<QString> ticked; // the ticked paths, kept across refreshes
    Station* station = nullptr;
    RecordTarget records;
    QString stationName;
    StationLimits limits;
    QLabel* databaseLabel = nullptr; // says while records wait for the database
    VerdictSound* sound = nullptr; // a child of the window
    bool closeWhenStopped = false;
    LineCounts counts; // of the day, across Stop and Start
    LineCounts sinceStart;
    QDate countedDay; // the day counts were begun for at a Start
    // Without a database, the plugs handled, so that Stop and Start leave a unit that stayed alone.
    std::shared_ptr<QHash<QString, QString>> handledPlugs = std::make_shared<QHash<QString, QString>>();
    QElapsedTimer running; // since the last Start, for the units per hour
    QDateTime lastStart;
    QDate logDay; // the day of the log's last line
};

#endif // STATIONWINDOW_H
