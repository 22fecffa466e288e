/*
 * Exercises a running DemoSession with a MainWindow on top of it: start, a configuration read,
 * unplug, plug, swap and teardown. The window gets a callback that asks the session for its port
 * names, so the session has to outlive the window. A session moves the process's current directory
 * into its own folder, which is state shared by the whole test program. The last test runs the
 * demo as a separate process instead, to control its environment.
 */
#include "DemoSession.h"
#include "FirmwareKeyStore.h"
#include "MainWindow.h"
#include "MessageBoxWatcher.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <memory>

// The demo must keep to its own temporary files and settings and leave nothing behind.
class DemoSessionTest : public QObject {
    Q_OBJECT

private slots:
    void setsUpPrivateModuleAndCleansUp();
    void unplugAndSwapChangeTheModuleBehindThePort();
    void helpNeedsNoDisplay();
};

void DemoSessionTest::setsUpPrivateModuleAndCleansUp()
{
    // Taken before start(), which changes the current directory; the end of the test compares
    // against it.
    const QString startPath = QDir::currentPath();
    auto session = std::make_unique<DemoSession>();
    QString error;
    QVERIFY2(session->start(&error), qPrintable(error));

    const QFileInfo firmware(session->firmwarePath());
    QCOMPARE(firmware.fileName(), QString("TQN_Pro_NA_demo.enc"));
    QCOMPARE(firmware.size(), qint64(DemoSession::firmwareSize));
    QCOMPARE(QDir::currentPath(), firmware.absolutePath());
    const QString folder = firmware.absolutePath();
    QVERIFY(FirmwareKeyStore::settingsFilePath().startsWith(folder + '/'));
    QVERIFY(FirmwareKeyStore().hasKey("TQN_Pro_NA"));
    // The module's port keeps its name in the session's folder, as a USB module keeps its device's.
    QCOMPARE(session->portNames().first(), folder + "/ttyTQN1");
    // canonicalFilePath() resolves links and returns an empty string for a dangling one, so the
    // port name must lead to an existing pseudo-terminal.
    QVERIFY(QFileInfo(session->portNames().first()).canonicalFilePath().startsWith("/dev/pts/"));

    {
        // The inner scope destroys the window before session.reset(); its callback would otherwise
        // go through a null pointer.
        MainWindow window([&session] { return session->portNames(); });
        MessageBoxWatcher boxes;
        window.findChild<QPushButton*>("configReadButton")->click();
        auto* version = window.findChild<QLineEdit*>("configVersionTextBox");
        QTRY_VERIFY_WITH_TIMEOUT(!version->text().isEmpty(), 5000);
        QVERIFY(boxes.seen().isEmpty());
    }

    session.reset();
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(QDir::currentPath(), startPath);
}

namespace {
// Clears the box first, so that non-empty text can only come from this read and not from the
// previous module. Returns an empty string on timeout, which callers must check.
QString readRadioId(MainWindow& window)
{
    auto* radioId = window.findChild<QLineEdit*>("radioIdTextBox");
    radioId->clear();
    window.findChild<QPushButton*>("configReadButton")->click();
    if (!QTest::qWaitFor([radioId] { return !radioId->text().isEmpty(); }, 20000))
        return QString();
    return radioId->text();
}
} // namespace

void DemoSessionTest::unplugAndSwapChangeTheModuleBehindThePort()
{
    DemoSession session;
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    const QString port = session.portNames().first();
    MainWindow window([&session] { return session.portNames(); });
    MessageBoxWatcher boxes;
    const QString first = readRadioId(window);
    QVERIFY(!first.isEmpty());

    session.unplug();
    QVERIFY(!session.isPlugged());
    QVERIFY(!QFileInfo::exists(port));
    QVERIFY(!session.portNames().contains(port));

    QVERIFY2(session.plug(&error), qPrintable(error));
    // The name stays the same while the unit changes, so only the radio ID can tell the modules
    // apart.
    QCOMPARE(session.portNames().first(), port);
    const QString second = readRadioId(window);
    QVERIFY(!second.isEmpty());
    QVERIFY2(second != first, "a unit plugged in again is a new unit");

    QVERIFY2(session.swap(&error), qPrintable(error));
    QCOMPARE(session.portNames().first(), port);
    const QString third = readRadioId(window);
    QVERIFY(!third.isEmpty());
    QVERIFY(third != second);
    QVERIFY(boxes.seen().isEmpty());
}

void DemoSessionTest::helpNeedsNoDisplay()
{
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The windows follow the locale; what is compared here is their English.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // An inherited platform choice such as offscreen would let a GUI program start without a
    // display and hide what is tested.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    demo.setProcessEnvironment(environment);
    demo.start(QStringLiteral(TQN_DEMO_PATH), { QStringLiteral("--help") });
    QVERIFY(demo.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 0);
    QVERIFY(demo.readAllStandardOutput().contains("The TQN Pro Configurator on an emulated module."));
}

QTEST_MAIN(DemoSessionTest)
#include "tst_demosession.moc"
