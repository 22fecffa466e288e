#include "DemoSession.h"
#include "FirmwareKeyStore.h"
#include "MainWindow.h"
#include "MessageBoxWatcher.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

// The demo must keep to its own temporary files and settings and leave nothing behind.
class DemoSessionTest : public QObject {
    Q_OBJECT

private slots:
    void setsUpPrivateModuleAndCleansUp();
};

void DemoSessionTest::setsUpPrivateModuleAndCleansUp()
{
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
    QVERIFY(session->portNames().first().startsWith("/dev/pts/"));

    {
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

QTEST_MAIN(DemoSessionTest)
#include "tst_demosession.moc"
