/*
 * Looks up the main window's widgets by object name and compares their texts, sizes, read-only
 * flags and tab order with fixed values. Tests that only read share one window, built with an
 * empty port list, so they must leave it unchanged; those that need a parent or keyboard focus
 * build their own. The names are plain strings, so renaming a widget in the form shows up as a
 * failed lookup at run time, not as a compile error.
 */
#include "MainWindow.h"
#include "PrivateSettings.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QtTest>

// The form's fixed texts and settings, as the user sees them.
class MainWindowFormTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them all if it fails. Both members below
    // are already constructed by then.
    void initTestCase() { QVERIFY(settings.isValid()); }
    void showsText_data();
    void showsText();
    void windowAndTabs();
    void fieldSettings();
    void isTopLevelWhateverParent();
    void showsTheApplicationIcon();
    void tabFollowsReadingOrder();

private:
    // Must stay declared before the window: members are built in this order and destroyed in
    // reverse, so the settings exist for the window's whole life.
    PrivateSettings settings;
    MainWindow window { [] { return QStringList(); } };
};

void MainWindowFormTest::showsText_data()
{
    // Column names and types must match the QFETCH lines in showsText(), which runs once per row.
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
    // Rows mix labels and buttons, so the lookup uses their common base, which has no text() of
    // its own. A row may therefore name only a QLabel or a QAbstractButton.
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
    // Smaller where the screen is: its layout's minimum (tested at scale 2 in tst_accessibility).
    QVERIFY(window.minimumSizeHint().height() < 640);
    QCOMPARE(window.maximumSize(), QSize(6000, 6000));
    // menuBar() creates an empty bar when there is none, so this holds with or without one in the
    // form.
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
    QVERIFY(window.findChild<QPlainTextEdit*>("firmwareStatusTextBox")->isReadOnly());
    auto* progress = window.findChild<QProgressBar*>("firmwareProgressBar");
    QCOMPARE(progress->value(), 0);
    QCOMPARE(progress->maximum(), 100);
    QVERIFY(!progress->isTextVisible());
    // Fetched as a plain QWidget because only its width matters here.
    QCOMPARE(window.findChild<QWidget*>("serialPortBox")->minimumWidth(), 300);
}

void MainWindowFormTest::isTopLevelWhateverParent()
{
    QWidget other;
    MainWindow child([] { return QStringList(); }, &other);
    // isWindow() alone would not prove this: a QMainWindow with a parent is still a window. The
    // null parent shows that the argument was not passed on.
    QCOMPARE(child.parent(), nullptr);
    QVERIFY(child.isWindow());
}

void MainWindowFormTest::showsTheApplicationIcon()
{
    // TQN_SOURCE_DIR has to be a string literal defined by the build, since it is joined to the
    // path at compile time.
    const QIcon packaged(QStringLiteral(TQN_SOURCE_DIR "/packaging/tqn-configurator.svg"));
    // Null checks come first because two empty images would compare equal and hide a file that
    // failed to load.
    QVERIFY(!packaged.pixmap(48).isNull());
    QVERIFY(!window.windowIcon().isNull());
    // Compared as images, as QPixmap has no equality operator.
    QCOMPARE(window.windowIcon().pixmap(48).toImage(), packaged.pixmap(48).toImage());
}

void MainWindowFormTest::tabFollowsReadingOrder()
{
    MainWindow shown([] { return QStringList { "ttyS0" }; });
    shown.show();
    // focusWidget() stays null until one of the application's windows is active, so key presses
    // must wait for this.
    QVERIFY(QTest::qWaitForWindowActive(&shown));
    // Value fields in different rows share the object name "configValue", so a field can be told
    // apart only through the row's item widget.
    const auto rowValue = [&shown](int row) {
        auto* list = shown.findChild<QListWidget*>("configListWidget");
        return list->itemWidget(list->item(row))->findChild<QLineEdit*>("configValue");
    };
    // Tabs from the port chooser, round to it again; names for the rows' value fields.
    const auto tabRound = [&] {
        shown.findChild<QWidget*>("serialPortBox")->setFocus();
        QStringList visited;
        // Twenty steps bound the walk if focus never returns to the port chooser; the longest
        // expected round has eleven stops.
        for (int step = 0; step < 20; ++step) {
            QWidget* focused = QApplication::focusWidget();
            if (!focused)
                return visited << "(none)";
            // Step 0 is exempt, otherwise the round would end at its own starting point.
            if (step > 0 && focused->objectName() == "serialPortBox")
                break;
            visited << (focused == rowValue(0) ? "row 1" : focused == rowValue(1) ? "row 2" : focused->objectName());
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        return visited;
    };
    // Read-only fields still take focus, so both appear at the end. The name "qt_tabwidget_tabbar"
    // is the one Qt gives a QTabWidget's inner tab bar.
    QCOMPARE(tabRound(),
        QStringList({ "serialPortBox", "qt_tabwidget_tabbar", "configReadButton", "configWriteButton", "presetBox",
            "configDefaultButton", "configListWidget", "row 1", "row 2", "configVersionTextBox", "radioIdTextBox" }));
    // With the other page in front, widgets of the hidden one must drop out of the round, while
    // the port chooser and tab bar stay.
    shown.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    QCOMPARE(tabRound(),
        QStringList({ "serialPortBox", "qt_tabwidget_tabbar", "firmwareFileBox", "firmwareBrowseButton",
            "firmwareLoadButton", "firmwareStatusTextBox", "firmwareSaveLogButton" }));

    // And back: through the tab bar to the port chooser, not caught in the tab widget.
    shown.findChild<QWidget*>("firmwareFileBox")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("qt_tabwidget_tabbar"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("serialPortBox"));
}

QTEST_MAIN(MainWindowFormTest)
#include "tst_mainwindowform.moc"
