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
        QString informativeText;
        QWidget* parent = nullptr;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    MessageBoxWatcher();

    // Runs just before a box is closed, while its event loop is still running.
    void setOnShown(std::function<void(const Seen&)> onShown);
    // The button a box with several is closed with; otherwise the box ends as if closed (Esc).
    void setAnswer(QMessageBox::StandardButton button) { answer = button; }
    // Processes events until count boxes have been seen in total or the time is up.
    bool waitForCount(int count, int timeoutMs);
    QList<Seen> seen() const { return boxes; }
    Seen last() const
    {
        return boxes.isEmpty() ? Seen { QString(), QMessageBox::NoIcon, QString(), nullptr, QMessageBox::NoButton }
                               : boxes.last();
    }

private:
    void poll();

    QTimer timer;
    QList<Seen> boxes;
    std::function<void(const Seen&)> shown;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
};

#endif // MESSAGEBOXWATCHER_H
