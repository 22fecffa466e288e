/*
 * Polls every 20 ms for a visible modal message box, records it, runs the test's callback and
 * closes the box.
 */
#include "MessageBoxWatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

MessageBoxWatcher::MessageBoxWatcher()
{
    connect(&timer, &QTimer::timeout, this, &MessageBoxWatcher::poll);
    timer.start(20);
}

void MessageBoxWatcher::setOnShown(std::function<void(const Seen&)> onShown)
{
    shown = std::move(onShown);
}

bool MessageBoxWatcher::waitForCount(int count, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (boxes.size() < count && elapsed.elapsed() < timeoutMs)
        QTest::qWait(10);
    return boxes.size() >= count;
}

void MessageBoxWatcher::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    QPushButton* defaultButton = box->defaultButton();
    const Seen seenBox { box->text(), box->icon(), box->informativeText(), box->parentWidget(),
        defaultButton ? box->standardButton(defaultButton) : QMessageBox::NoButton };
    // Recorded before the callback runs, so inside it last() is already this box.
    boxes.append(seenBox);
    if (shown)
        shown(seenBox);
    // A box without the chosen button falls through to done(), so one answer serves questions and
    // plain notices alike.
    if (answer != QMessageBox::NoButton && box->button(answer)) {
        box->button(answer)->click();
        return;
    }
    box->done(QMessageBox::Ok);
}
