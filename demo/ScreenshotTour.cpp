/*
 * Clicks through the window as a user would and watches the result by polling, since the reads and
 * the update finish on their own time. A 50 ms timer calls poll, which acts on the current step: a
 * filled version field ends a read, a message box ends the update. Each step restarts the shared
 * clock that poll checks for a timeout. The tour ends by leaving the application's event loop with
 * an exit code.
 */
#include "ScreenshotTour.h"

#include "MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>

namespace {
const int stepTimeoutMs = 120000;
}

ScreenshotTour::ScreenshotTour(MainWindow* window, QString firmwarePath, QString outputDirectory)
    : window(window)
    , firmwarePath(std::move(firmwarePath))
    , outputDirectory(std::move(outputDirectory))
{
    connect(&timer, &QTimer::timeout, this, &ScreenshotTour::poll);
}

void ScreenshotTour::start()
{
    QDir().mkpath(outputDirectory);
    // The timer starts only after the first read has started the step clock, because poll asks for
    // its elapsed time at once.
    QTimer::singleShot(500, this, [this] {
        readConfiguration();
        timer.start(50);
    });
}

// The field is emptied before the click, so that text found in it later comes from this read and
// not from an earlier one.
void ScreenshotTour::readConfiguration()
{
    window->findChild<QLineEdit*>("configVersionTextBox")->clear();
    window->findChild<QPushButton*>("configReadButton")->click();
    stepTime.restart();
}

bool ScreenshotTour::versionShown() const
{
    return !window->findChild<QLineEdit*>("configVersionTextBox")->text().isEmpty();
}

void ScreenshotTour::poll()
{
    if (stepTime.elapsed() > stepTimeoutMs)
        return fail(QStringLiteral("timed out"));
    // Taken before closeMessageBox, which moves the step on when the update succeeds; asked
    // afterwards, that success box would count as a failed read.
    const bool reading = step != Step::Updating;
    if (closeMessageBox() && reading)
        return fail(QStringLiteral("a read failed"));
    if (step == Step::Reading && versionShown())
        return readDone();
    if (step == Step::ReadingAgain && versionShown()) {
        save(QStringLiteral("firmware-tab.png"));
        QApplication::exit(0);
    }
}

void ScreenshotTour::readDone()
{
    save(QStringLiteral("configuration-tab.png"));
    step = Step::Updating;
    window->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    window->findChild<QLineEdit*>("firmwareFileBox")->setText(QDir::toNativeSeparators(firmwarePath));
    stepTime.restart();
    // Returns after the bootloader pause; the update then runs on its own thread.
    window->findChild<QPushButton*>("firmwareLoadButton")->click();
}

bool ScreenshotTour::closeMessageBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return false;
    // A box without an icon is taken as success; one with an icon, whichever it is, fails the
    // update.
    const bool succeeded = box->icon() == QMessageBox::NoIcon;
    box->done(QMessageBox::Ok);
    if (step == Step::Updating) {
        if (!succeeded)
            fail(QStringLiteral("the update failed"));
        else
            updateDone();
    }
    return true;
}

void ScreenshotTour::updateDone()
{
    // The module boots its new firmware and answers configuration requests again.
    // Once the result box has returned: the window enables Read again only then.
    step = Step::ReadingAgain;
    stepTime.restart();
    QTimer::singleShot(500, this, &ScreenshotTour::readConfiguration);
}

void ScreenshotTour::save(const QString& fileName)
{
    const QString path = QDir(outputDirectory).filePath(fileName);
    if (!window->grab().save(path))
        return fail(QStringLiteral("cannot write ") + path);
    std::printf("%s\n", qPrintable(path));
}

void ScreenshotTour::fail(const QString& why)
{
    std::fprintf(stderr, "tqn-demo: screenshots: %s\n", qPrintable(why));
    // Keeps later polls from reporting another failure while the event loop winds down.
    timer.stop();
    QApplication::exit(1);
}
