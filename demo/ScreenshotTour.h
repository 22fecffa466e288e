#ifndef SCREENSHOTTOUR_H
#define SCREENSHOTTOUR_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class MainWindow;

// Drives the demo window through a read, a firmware update and a read after the
// module has rebooted, and saves a picture of each tab, for the README. Quits the application when done; the exit code
// is non-zero when a step did not come to pass.
class ScreenshotTour : public QObject {
    Q_OBJECT

public:
    ScreenshotTour(MainWindow* window, QString firmwarePath, QString outputDirectory);
    void start();

private:
    enum class Step { Reading, Updating, ReadingAgain };

    void poll();
    void readDone();
    void updateDone();
    void readConfiguration();
    bool versionShown() const;
    bool closeMessageBox();
    void save(const QString& fileName);
    void fail(const QString& why);

    MainWindow* window;
    QString firmwarePath;
    QString outputDirectory;
    Step step = Step::Reading;
    QTimer timer;
    QElapsedTimer stepTime;
};

#endif // SCREENSHOTTOUR_H
