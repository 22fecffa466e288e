#ifndef MESSAGEBOXWATCHER_H
#define MESSAGEBOXWATCHER_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Closes every modal message box that appears while it lives, after recording it.
// The boxes run their own event loop inside a slot, so the polling timer keeps firing.
class MessageBoxWatcher : public QObject {
    Q_OBJECT

public:
    struct Seen {
        QString text;
        QMessageBox::Icon icon;
    };

    MessageBoxWatcher();

    // Runs just before a box is closed, while its event loop is still running.
    void setOnShown(std::function<void(const Seen&)> onShown);
    // Processes events until count boxes have been seen in total or the time is up.
    bool waitForCount(int count, int timeoutMs);
    QList<Seen> seen() const { return boxes; }
    Seen last() const { return boxes.isEmpty() ? Seen { QString(), QMessageBox::NoIcon } : boxes.last(); }

private:
    void poll();

    QTimer timer;
    QList<Seen> boxes;
    std::function<void(const Seen&)> shown;
};

#endif // MESSAGEBOXWATCHER_H
