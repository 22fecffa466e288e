/*
 * Presses a button of the main window, drags off it and releases, then checks that nothing
 * happened; a full click afterwards must have an effect. Every data row gets a new window and
 * module from init(). A timer closes the dialogs the button opens and notes their class names,
 * which effects() joins with the module's frames and the status text.
 */
#include "EmulatedWindow.h"
#include "PrivateSettings.h"

#include <QDialog>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

// A button acts on a completed click only: pressed and released on it.
class ButtonClicksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(settings.isValid()); }
    void init();
    void cleanup();
    void dragOffTheButtonCancels_data();
    void dragOffTheButtonCancels();

private:
    // Anything the button's action shows: frames to the module, a dialog, a status line.
    QStringList effects() const;

    PrivateSettings settings;
    std::unique_ptr<EmulatedWindow> fixture;
    QStringList dialogs;
    QTimer dialogCloser;
};

void ButtonClicksTest::init()
{
    fixture = std::make_unique<EmulatedWindow>();
    QVERIFY(fixture->isValid());
    dialogs.clear();
    // Message boxes and the file dialog are modal: note and close each one.
    connect(&dialogCloser, &QTimer::timeout, this, [this] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            dialogs << dialog->metaObject()->className();
            dialog->reject();
        }
    });
    dialogCloser.start(20);
}

void ButtonClicksTest::cleanup()
{
    dialogCloser.stop();
    // init() connects the timer anew for each data row. Without this, the earlier connections
    // would stay and one tick would run the handler several times.
    dialogCloser.disconnect(this);
    fixture.reset();
}

QStringList ButtonClicksTest::effects() const
{
    QStringList seen = dialogs;
    if (!fixture->module().transcript().isEmpty())
        seen << "frames";
    if (!fixture->child<QPlainTextEdit>("firmwareStatusTextBox")->toPlainText().isEmpty())
        seen << "status";
    return seen;
}

void ButtonClicksTest::dragOffTheButtonCancels_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Read Configuration") << "configReadButton";
    QTest::newRow("Write Configuration") << "configWriteButton";
    QTest::newRow("Set Preset") << "configDefaultButton";
    QTest::newRow("Browse") << "firmwareBrowseButton";
    QTest::newRow("Load") << "firmwareLoadButton";
}

void ButtonClicksTest::dragOffTheButtonCancels()
{
    QFETCH(QString, button);
    auto* target = fixture->child<QPushButton>(button.toLatin1().constData());
    QVERIFY(target);
    const QPoint inside = target->rect().center();
    const QPoint outside = target->rect().bottomRight() + QPoint(30, 30);

    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, inside);
    // The event reports the left button as still held, which makes this a drag; the button pops up
    // because the point lies 30 pixels beyond its corner.
    QMouseEvent move(QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QVERIFY(!target->isDown());
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, outside);
    // Leaves time for a wrongly started action to send a frame or open a dialog before the check.
    QTest::qWait(300);
    QCOMPARE(effects(), QStringList());

    // The same button clicked does its work.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, inside);
    // Proves that the empty result above came from the drag and not from a button without effect.
    QTRY_VERIFY_WITH_TIMEOUT(!effects().isEmpty(), 5000);
}

QTEST_MAIN(ButtonClicksTest)
#include "tst_buttonclicks.moc"
