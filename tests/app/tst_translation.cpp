#include "ConfigItemWidget.h"
#include "MainWindow.h"
#include "PrivateSettings.h"
#include "StationWindow.h"
#include "Translation.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

// The windows in English until a translation is installed, as the tests and tqnctl see them, and
// in German once the German one is: their own texts and the texts the libraries compose.
class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(settings.isValid()); }
    void englishWithoutTranslation();
    void englishLocaleHasNoTranslation();
    void germanConfigurator();
    void germanStation();
    void germanLibraryTexts_data();
    void germanLibraryTexts();

private:
    static QString buttonText(const QWidget& window, const char* name)
    {
        return window.findChild<QAbstractButton*>(name)->text();
    }
    static QStringList tabTitles(const QWidget& window)
    {
        const auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        return { tabs->tabText(0), tabs->tabText(1) };
    }
    static QString firstRowName(const QWidget& window)
    {
        const auto* list = window.findChild<QListWidget*>("configListWidget");
        const auto* row = qobject_cast<ConfigItemWidget*>(list->itemWidget(list->item(0)));
        return row->ui.configName->text();
    }

    PrivateSettings settings;
    const QString noAnswer
        = QStringLiteral("No TQN Pro answered on /dev/ttyUSB3: neither its firmware nor its bootloader.");
};

void TranslationTest::englishWithoutTranslation()
{
    const MainWindow window([] { return QStringList(); });
    QCOMPARE(buttonText(window, "configReadButton"), QStringLiteral("Read Configuration"));
    QCOMPARE(buttonText(window, "firmwareLoadButton"), QStringLiteral("Load"));
    QCOMPARE(tabTitles(window), QStringList({ "Configuration", "Firmware Update" }));
    QCOMPARE(firstRowName(window), QStringLiteral("Power Level (dBm)"));
    QCOMPARE(Translation::shown(noAnswer), noAnswer);
}

void TranslationTest::englishLocaleHasNoTranslation()
{
    QVERIFY(!Translation::install(QLocale(QLocale::English, QLocale::UnitedStates)));
    const MainWindow window([] { return QStringList(); });
    QCOMPARE(buttonText(window, "configReadButton"), QStringLiteral("Read Configuration"));
    QCOMPARE(Translation::shown(noAnswer), noAnswer);
}

// From here on the German translation stays installed.
void TranslationTest::germanConfigurator()
{
    QVERIFY(Translation::install(QLocale(QLocale::German, QLocale::Germany)));
    MainWindow window([] { return QStringList(); });
    QCOMPARE(buttonText(window, "configReadButton"), QStringLiteral("Konfiguration lesen"));
    QCOMPARE(buttonText(window, "configWriteButton"), QStringLiteral("Konfiguration schreiben"));
    QCOMPARE(buttonText(window, "firmwareLoadButton"), QStringLiteral("Laden"));
    QCOMPARE(tabTitles(window), QStringList({ "Konfiguration", "Firmware-Update" }));
    QCOMPARE(window.findChild<QLabel*>("label")->text(), QStringLiteral("Serielle Schnittstelle:"));
    QCOMPARE(firstRowName(window), QStringLiteral("Sendeleistung (dBm)"));
}

void TranslationTest::germanStation()
{
    StationWindow window([] { return QList<SlotPort>(); });
    QCOMPARE(window.windowTitle(), QStringLiteral("TQN-Pro-Station"));
    QCOMPARE(buttonText(window, "stopButton"), QStringLiteral("Stopp"));
}

void TranslationTest::germanLibraryTexts_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    QTest::newRow("fixed") << "Error reading file.  Firmware update failed."
                           << "Fehler beim Lesen der Datei.  Firmware-Update fehlgeschlagen.";
    QTest::newRow("a port in it") << noAnswer
                                  << "An /dev/ttyUSB3 hat kein TQN Pro geantwortet: weder seine Firmware noch sein "
                                     "Bootloader.";
    QTest::newRow("a message in it") << "On /dev/ttyUSB1, no longer selected: Could not communicate with TQN Pro."
                                     << "An /dev/ttyUSB1, nicht mehr ausgewählt: Keine Verbindung zum TQN Pro.";
    QTest::newRow("a translated name in it")
        << "UART Baud Rate is not a decimal number from -2147483648 to 4294967295.  Nothing was written."
        << "UART-Baudrate ist keine Dezimalzahl von -2147483648 bis 4294967295.  Es wurde nichts geschrieben.";
    QTest::newRow("a placeholder twice")
        << "No firmware key is stored for EU868.  Set it with: tqnctl keys set EU868 --from-file FILE"
        << "Für EU868 ist kein Firmware-Schlüssel gespeichert.  Setzen Sie ihn mit: tqnctl keys set EU868 "
           "--from-file FILE";
    QTest::newRow("numbers in it") << "Bootloader version: V.1.4.0 (US915)"
                                   << "Bootloader-Version: V.1.4.0 (US915)";
    QTest::newRow("a unit's result") << "Updated to V1.3.0 5A18D00D; 2 parameters written and read back."
                                     << "Auf V1.3.0 5A18D00D aktualisiert; 2 Parameter geschrieben und zurückgelesen.";
    QTest::newRow("a refused profile")
        << "The profile /tmp/p.json is refused, nothing was written: field \"version\" is missing."
        << "Das Profil /tmp/p.json wird abgelehnt, es wurde nichts geschrieben: Feld „version“ fehlt.";
    QTest::newRow("slot state") << "Waiting for removal"
                                << "Wartet auf Entnahme";
    QTest::newRow("a text of no library") << "/dev/ttyUSB0: Permission denied"
                                          << "/dev/ttyUSB0: Permission denied";
}

void TranslationTest::germanLibraryTexts()
{
    QFETCH(QString, english);
    QFETCH(QString, german);
    QCOMPARE(Translation::shown(english), german);
}

QTEST_MAIN(TranslationTest)
#include "tst_translation.moc"
