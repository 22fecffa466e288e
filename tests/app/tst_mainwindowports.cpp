/*
 * Feeds the main window made-up port lists through the callable given to its constructor, then
 * checks what the port box holds and selects. Covered are the choice at start-up, the selection
 * across later calls of updateComPorts(), and the mouse press that triggers a new listing. No real
 * serial port is needed, because changing the list stands for plugging and unplugging.
 */
#include "MainWindow.h"
#include "PrivateSettings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMouseEvent>
#include <QtTest>

// Every test builds its own window, so a selection made in one cannot affect the next; only the
// settings are shared.
class MainWindowPortsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(settings.isValid()); }
    void selectsAtStartUp_data();
    void selectsAtStartUp();
    void keepsSelectionByName();
    void refreshesOnMousePress();

private:
    static QComboBox* portBox(MainWindow& window) { return window.findChild<QComboBox*>("serialPortBox"); }
    static void pressOn(QWidget* widget);

    PrivateSettings settings;
};

void MainWindowPortsTest::pressOn(QWidget* widget)
{
    // Sent straight to the widget and handled before sendEvent() returns, so callers can check the
    // result at once. No release follows.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

void MainWindowPortsTest::selectsAtStartUp_data()
{
    // Together the rows fix an order of preference: the first name containing "tty.usbmodem" in
    // any case, then the first that is not exactly "COM1", then whatever is first.
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("selected");
    QTest::newRow("usb modem") << QStringList { "ttyS0", "tty.usbmodem1411", "ttyS1" } << "tty.usbmodem1411";
    QTest::newRow("usb modem, any case") << QStringList { "ttyS0", "cu.TTY.USBModem7" } << "cu.TTY.USBModem7";
    QTest::newRow("first usb modem wins") << QStringList { "tty.usbmodemA", "tty.usbmodemB" } << "tty.usbmodemA";
    QTest::newRow("usb modem before COM rule") << QStringList { "COM1", "COM3", "tty.usbmodem2" } << "tty.usbmodem2";
    QTest::newRow("COM1 passed over") << QStringList { "COM1", "COM3" } << "COM3";
    QTest::newRow("COM1 later in the list") << QStringList { "COM3", "COM1" } << "COM3";
    QTest::newRow("COM1 is case-sensitive") << QStringList { "com1", "COM3" } << "com1";
    QTest::newRow("lone COM1") << QStringList { "COM1" } << "COM1";
    QTest::newRow("no rule applies") << QStringList { "ttyS0", "ttyACM0" } << "ttyS0";
    QTest::newRow("no ports") << QStringList {} << "";
}

void MainWindowPortsTest::selectsAtStartUp()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, selected);
    MainWindow window([ports] { return ports; });
    QComboBox* box = portBox(window);
    QCOMPARE(box->count(), ports.size());
    for (int k = 0; k < ports.size(); ++k)
        QCOMPARE(box->itemText(k), ports.at(k));
    QCOMPARE(box->currentText(), selected);
    // indexOf() gives -1 for a name not in the list, which is also the current index of an empty
    // box.
    QCOMPARE(box->currentIndex(), ports.indexOf(selected));
}

void MainWindowPortsTest::keepsSelectionByName()
{
    QStringList ports { "ttyS0", "ttyS1", "ttyS2" };
    // Captured by reference, so assigning to the list changes what the next updateComPorts() sees.
    MainWindow window([&ports] { return ports; });
    QComboBox* box = portBox(window);
    box->setCurrentIndex(2);

    // A port appears in front: the selected one keeps its selection at its new place.
    ports = QStringList { "ttyACM0", "ttyS0", "ttyS1", "ttyS2" };
    window.updateComPorts();
    QCOMPARE(box->currentText(), QString("ttyS2"));
    QCOMPARE(box->currentIndex(), 3);

    // Ports before it go away.
    ports = QStringList { "ttyS2", "ttyACM1" };
    window.updateComPorts();
    QCOMPARE(box->currentText(), QString("ttyS2"));

    // Unplugged: nothing is selected, neither the device at its old position nor one the start-up
    // rule would choose, until it comes back.
    ports = QStringList { "ttyACM1", "tty.usbmodem9" };
    window.updateComPorts();
    QCOMPARE(box->currentIndex(), -1);
    // A second refresh with nothing selected must not forget the missing name; the return of ttyS2
    // below depends on it.
    window.updateComPorts();
    QCOMPARE(box->currentIndex(), -1);
    ports = QStringList { "tty.usbmodem9", "ttyS2" };
    window.updateComPorts();
    // The remembered name wins even over a USB modem, which the start-up rule would prefer.
    QCOMPARE(box->currentText(), QString("ttyS2"));

    // Gone again, and the user chooses another: that one is kept from then on.
    ports = QStringList { "COM1", "ttyACM1" };
    window.updateComPorts();
    QCOMPARE(box->currentIndex(), -1);
    // Index 1 is ttyACM1. From here ttyS2 is no longer remembered, so its return in the next list
    // changes nothing.
    box->setCurrentIndex(1);
    ports = QStringList { "ttyACM1", "ttyS2" };
    window.updateComPorts();
    QCOMPARE(box->currentText(), QString("ttyACM1"));

    ports = QStringList {};
    window.updateComPorts();
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(box->currentText(), QString());
}

void MainWindowPortsTest::refreshesOnMousePress()
{
    // Counts how often the window asks for ports; building and showing it must account for exactly
    // one.
    int listed = 0;
    QStringList ports { "ttyS0" };
    MainWindow window([&] {
        ++listed;
        return ports;
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QComboBox* box = portBox(window);
    QCOMPARE(listed, 1);

    ports = QStringList { "ttyS0", "ttyUSB0" };
    // Neither a press on another widget nor a release on the box may cause a listing, so the new
    // port stays unseen.
    pressOn(window.findChild<QWidget*>("configReadButton"));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box, &release);
    QCOMPARE(listed, 1);
    QCOMPARE(box->count(), 1);

    pressOn(box);
    QCOMPARE(listed, 2);
    QCOMPARE(box->count(), 2);
    // The press is not consumed: the box still opens its list, with the fresh entries.
    QTRY_VERIFY(box->view()->isVisible());
    QCOMPARE(box->view()->model()->rowCount(), 2);
    // Closes the popup before the window goes out of scope.
    box->hidePopup();
}

QTEST_MAIN(MainWindowPortsTest)
#include "tst_mainwindowports.moc"
