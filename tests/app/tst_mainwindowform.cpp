#include "MainWindow.h"
#include "PrivateSettings.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QtTest>

// The form's fixed texts and settings, as the user sees them.
class MainWindowFormTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(settings.isValid()); }
    void showsText_data();
    void showsText();
    void windowAndTabs();
    void fieldSettings();
    void isTopLevelWhateverParent();

private:
    PrivateSettings settings;
    MainWindow window { [] { return QStringList(); } };
};

void MainWindowFormTest::showsText_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("text");
    QTest::newRow("port label") << "label"
                                << "Select Serial Port:";
    QTest::newRow("version label") << "label_4"
                                   << "Version:";
    QTest::newRow("radio label") << "label_5"
                                 << "Radio ID:";
    QTest::newRow("read") << "configReadButton"
                          << "Read Configuration";
    QTest::newRow("write") << "configWriteButton"
                           << "Write Configuration";
    QTest::newRow("preset") << "configDefaultButton"
                            << "Set Preset";
    QTest::newRow("mode hint") << "label_2"
                               << "TQN Pro module must be in firmware update mode (blue LED).";
    QTest::newRow("mode how-to") << "label_3"
                                 << "To enable firmware update mode, hold the bind button while inserting USB cable.";
    QTest::newRow("browse") << "firmwareBrowseButton"
                            << "Browse";
    QTest::newRow("load") << "firmwareLoadButton"
                          << "Load";
}

void MainWindowFormTest::showsText()
{
    QFETCH(QString, objectName);
    QFETCH(QString, text);
    QWidget* widget = window.findChild<QWidget*>(objectName);
    QVERIFY(widget);
    if (auto* label = qobject_cast<QLabel*>(widget))
        QCOMPARE(label->text(), text);
    else
        QCOMPARE(qobject_cast<QAbstractButton*>(widget)->text(), text);
}

void MainWindowFormTest::windowAndTabs()
{
    QCOMPARE(window.objectName(), QString("MainWindow"));
    QCOMPARE(window.windowTitle(), QString("TQN Pro Configurator V1.1.1"));
    QCOMPARE(window.size(), QSize(720, 640));
    QCOMPARE(window.minimumSize(), QSize(720, 640));
    QCOMPARE(window.maximumSize(), QSize(6000, 6000));
    QVERIFY(window.menuBar()->actions().isEmpty());
    auto* tabs = window.findChild<QTabWidget*>("tabWidget");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QString("Configuration"));
    QCOMPARE(tabs->tabText(1), QString("Firmware Update"));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->widget(0)->objectName(), QString("configTab"));
}

void MainWindowFormTest::fieldSettings()
{
    QVERIFY(window.findChild<QLineEdit*>("configVersionTextBox")->isReadOnly());
    QVERIFY(window.findChild<QLineEdit*>("radioIdTextBox")->isReadOnly());
    QVERIFY(!window.findChild<QLineEdit*>("firmwareFileBox")->isReadOnly());
    QVERIFY(!window.findChild<QPlainTextEdit*>("firmwareStatusTextBox")->isReadOnly());
    auto* progress = window.findChild<QProgressBar*>("firmwareProgressBar");
    QCOMPARE(progress->value(), 0);
    QCOMPARE(progress->maximum(), 100);
    QVERIFY(!progress->isTextVisible());
    QCOMPARE(window.findChild<QWidget*>("serialPortBox")->minimumWidth(), 300);
}

void MainWindowFormTest::isTopLevelWhateverParent()
{
    QWidget other;
    MainWindow child([] { return QStringList(); }, &other);
    QCOMPARE(child.parent(), nullptr);
    QVERIFY(child.isWindow());
}

QTEST_MAIN(MainWindowFormTest)
#include "tst_mainwindowform.moc"
