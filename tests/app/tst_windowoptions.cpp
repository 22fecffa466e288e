#include <QProcess>
#include <QtTest>

// tqn-configurator --help and --version print and exit, without a display and without
// opening the window.
class TestWindowOptions : public QObject {
    Q_OBJECT

private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void TestWindowOptions::answersWithoutADisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("--version") << "--version"
                               << "tqn-configurator " TQN_VERSION;
    QTest::newRow("-v") << "-v"
                        << "tqn-configurator " TQN_VERSION;
    QTest::newRow("--help") << "--help"
                            << "Usage: tqn-configurator [Qt options]";
    QTest::newRow("-h") << "-h"
                        << "Usage: tqn-configurator [Qt options]";
}

void TestWindowOptions::answersWithoutADisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, firstLine);
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No platform Qt could open a window on: a window would abort here.
    for (const char* name : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" })
        environment.remove(QLatin1String(name));
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(TQN_CONFIGURATOR_PATH), { option });
    QVERIFY(window.waitForFinished(10000));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(window.readAllStandardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(lines.constFirst(), firstLine);
    QCOMPARE(window.readAllStandardError(), QByteArray());
}

QTEST_GUILESS_MAIN(TestWindowOptions)
#include "tst_windowoptions.moc"
