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
    QTimer::singleShot(500, this, [this] {
        window->findChild<QPushButton*>("configReadButton")->click();
        stepTime.start();
        timer.start(50);
    });
}

void ScreenshotTour::poll()
{
    if (stepTime.elapsed() > stepTimeoutMs)
        return fail(QStringLiteral("timed out"));
    if (closeMessageBox() && step == Step::Reading)
        return fail(QStringLiteral("the read failed"));
    if (step == Step::Reading && !window->findChild<QLineEdit*>("configVersionTextBox")->text().isEmpty())
        return readDone();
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
    const bool succeeded = box->icon() == QMessageBox::NoIcon;
    box->done(QMessageBox::Ok);
    if (step == Step::Updating) {
        // Leave the box's own event loop before the picture is taken and the tour ends.
        QTimer::singleShot(200, this, [this, succeeded] {
            if (!succeeded)
                return fail(QStringLiteral("the update failed"));
            save(QStringLiteral("firmware-tab.png"));
            QApplication::exit(0);
        });
        timer.stop();
    }
    return true;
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
    timer.stop();
    QApplication::exit(1);
}
