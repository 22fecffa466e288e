/*
 * Checks the translation from three sides: the catalogue file against the sources, the windows in
 * both languages, and the composed messages that Translation::shown() turns into German. The
 * catalogue test lets a script update a copy and then looks for faults in each entry. Qt Test runs
 * the slots in the order they are declared, and the tests share one process-wide state, the
 * installed translation. So the English tests stand before germanConfigurator(), which installs
 * German, and the German ones after it rely on that.
 */
#include "ConfigItemWidget.h"
#include "EmulatedWindow.h"
#include "MainWindow.h"
#include "MessageBoxWatcher.h"
#include "PrivateSettings.h"
#include "SlotTile.h"
#include "StationWindow.h"
#include "Translation.h"

#include <QAbstractButton>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// The windows in English until a translation is installed, as the tests and tqnctl see them, and
// in German once the German one is: their own texts and the texts the libraries compose.
class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before the tests; if it fails, Qt Test runs none of them, so no window is built on
    // invalid settings.
    void initTestCase() { QVERIFY(settings.isValid()); }
    void catalogueHasEveryTextTranslated();
    void englishWithoutTranslation();
    void englishLocaleHasNoTranslation();
    void germanConfigurator();
    void germanStation();
    void germanOddValueQuestion();
    void germanLibraryTexts_data();
    void germanLibraryTexts();
    void germanBoxDetails();

private:
    // The name must be the object name of a button that exists in the window, because the pointer
    // found is used at once.
    static QString buttonText(const QWidget& window, const char* name)
    {
        return window.findChild<QAbstractButton*>(name)->text();
    }
    // Reads the first two tabs only; a third one would not show up in the comparison.
    static QStringList tabTitles(const QWidget& window)
    {
        const auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        return { tabs->tabText(0), tabs->tabText(1) };
    }
    // The name sits in the widget laid over the list item, not in the item's own text, so the row
    // is reached through itemWidget(). The list needs at least one row.
    static QString firstRowName(const QWidget& window)
    {
        const auto* list = window.findChild<QListWidget*>("configListWidget");
        const auto* row = qobject_cast<ConfigItemWidget*>(list->itemWidget(list->item(0)));
        return row->ui.configName->text();
    }

    static QStringList catalogueProblems(const QString& tsPath);
    static QString faultOf(const QString& source, const QString& translation);

    PrivateSettings settings;
    // Used in both languages: the English tests expect it back unchanged, and a row of
    // germanLibraryTexts_data() expects its German form.
    const QString noAnswer
        = QStringLiteral("No TQN Pro answered on /dev/ttyUSB3: neither its firmware nor its bootloader.");
};

// What the catalogue lacks: a text of the sources not in it, one untranslated, or a translation
// that lost a placeholder, an accelerator, an ellipsis or a double space of its English text.
QStringList TranslationTest::catalogueProblems(const QString& tsPath)
{
    // An empty catalogue is a problem of its own; the loop below would find nothing wrong with it
    // and the test would pass.
    const QVector<Translation::Entry> entries = Translation::catalogue(tsPath);
    if (entries.isEmpty())
        return { QStringLiteral("no text in ") + tsPath };
    QStringList problems;
    for (const Translation::Entry& entry : entries) {
        // The untranslated case is settled first, so faultOf() gets only texts that have a
        // translation to compare.
        const QString fault = entry.unfinished || entry.translation.isEmpty()
            ? QStringLiteral("untranslated")
            : faultOf(entry.source, entry.translation);
        // arg() with three texts fills all markers in one pass, so a %1 inside the source text
        // stays as it is. Chained calls would put the next value into it.
        if (!fault.isEmpty())
            problems << QStringLiteral("%1: \"%2\": %3").arg(entry.context, entry.source, fault);
    }
    return problems;
}

// Returns the first difference found, or an empty string if there is none; an entry with two
// faults shows the second only after the first is mended.
QString TranslationTest::faultOf(const QString& source, const QString& translation)
{
    const auto placeholders = [](const QString& text) {
        QStringList found;
        QRegularExpressionMatchIterator marker = QRegularExpression(QStringLiteral("%\\d+")).globalMatch(text);
        while (marker.hasNext())
            found << marker.next().captured();
        // Sorting and removing duplicates let a translation change the order of placeholders or
        // repeat one: "%1 of %2" and "%2: %1, %1" both give %1, %2.
        found.sort();
        found.removeDuplicates();
        return found;
    };
    // "&&" is a literal ampersand, so it is taken out before counting: "Save && &Quit" has one
    // accelerator. The text is passed by value because remove() changes it.
    const auto accelerators = [](QString text) { return text.remove(QStringLiteral("&&")).count(QLatin1Char('&')); };
    if (placeholders(source) != placeholders(translation))
        return QStringLiteral("placeholders differ");
    // Only the number counts, not the letter, as a German text usually needs another one. An
    // accelerator gained is reported here too.
    if (accelerators(source) != accelerators(translation))
        return QStringLiteral("accelerator lost");
    // Checked one way: a translation may have an ellipsis that its source lacks.
    if (source.contains(QChar(0x2026)) && !translation.contains(QChar(0x2026)))
        return QStringLiteral("ellipsis lost");
    // count() lets matches overlap, so three spaces in a row count as two pairs.
    if (source.count(QStringLiteral("  ")) != translation.count(QStringLiteral("  ")))
        return QStringLiteral("double spaces differ");
    return QString();
}

// A copy of the catalogue brought up to date with the sources, as scripts/translations.sh does it:
// a text added to a window or marked in a library since shows here until it is translated.
void TranslationTest::catalogueHasEveryTextTranslated()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The script gets the path of this copy, which goes away with the temporary folder.
    const QString copy = folder.filePath(QStringLiteral("tqn_de.ts"));
    QVERIFY(QFile::copy(QStringLiteral(TQN_SOURCE_DIR "/translations/tqn_de.ts"), copy));
    QProcess update;
    // With both channels merged, readAll() below also holds what the script wrote to its error
    // output, and the failure message shows it.
    update.setProcessChannelMode(QProcess::MergedChannels);
    update.start(QStringLiteral("bash"), { QStringLiteral(TQN_SOURCE_DIR "/scripts/translations.sh"), copy });
    // Also false if bash cannot be started, so the exit code is read only from a run that ended.
    QVERIFY(update.waitForFinished(120000));
    QVERIFY2(update.exitCode() == 0, update.readAll().constData());
    const QStringList problems = catalogueProblems(copy);
    // The newline in front puts each problem on a line of its own below the failure heading.
    QVERIFY2(problems.isEmpty(), qPrintable(QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
}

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
    // For English, false is the expected result: nothing is installed, and the texts below must
    // stay the same as without the call.
    QVERIFY(!Translation::install(QLocale(QLocale::English, QLocale::UnitedStates)));
    const MainWindow window([] { return QStringList(); });
    QCOMPARE(buttonText(window, "configReadButton"), QStringLiteral("Read Configuration"));
    QCOMPARE(Translation::shown(noAnswer), noAnswer);
}

// From here on the German translation stays installed.
void TranslationTest::germanConfigurator()
{
    // The install comes before the window is built, since the texts are compared straight after
    // construction.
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
    // No slots are offered, so the window shows the hint that is compared below.
    StationWindow window([] { return QList<SlotPort>(); });
    QCOMPARE(window.windowTitle(), QStringLiteral("TQN-Pro-Station"));
    QCOMPARE(buttonText(window, "stopButton"), QStringLiteral("Stopp"));
    QCOMPARE(window.findChild<QLabel*>("tilesHint")->text(),
        QStringLiteral("Haken Sie unter Einrichtung die zu verwendenden Steckplätze an und drücken Sie dann Start."));
    // A tile shows the state and the step the production library gives in English.
    SlotTile tile(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("ttyUSB0"));
    // With -1 the state text carries no percentage; with 42 further down the number becomes part
    // of it.
    tile.showState(SlotState::Identifying, QStringLiteral("Reading the versions"), -1);
    QCOMPARE(tile.stateText(), QStringLiteral("Wird erkannt"));
    QCOMPARE(tile.findChild<QLabel*>("hintLabel")->text(), QStringLiteral("Versionen werden gelesen"));
    tile.showState(SlotState::Updating, QString(), 42);
    QCOMPARE(tile.stateText(), QStringLiteral("Aktualisierung 42 %"));
}

// The question before an odd value names the parameter as the row shows it, and asks in German.
void TranslationTest::germanOddValueQuestion()
{
    EmulatedWindow fixture;
    QVERIFY(fixture.isValid());
    fixture.press("configReadButton");
    // A filled version box is the sign that the read has brought its answer; only then is a value
    // typed over.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.child<QLineEdit>("configVersionTextBox")->text().isEmpty(), 5000);
    const auto* list = fixture.child<QListWidget>("configListWidget");
    QLineEdit* power = qobject_cast<ConfigItemWidget*>(list->itemWidget(list->item(0)))->ui.configValue;
    // The selection makes the typed digits replace the value that was read instead of being added
    // to it. 5000 lies far above the upper limit of 36.
    power->selectAll();
    QTest::keyClicks(power, "5000");
    // The watcher and its answer are in place before the press, so the question finds them ready
    // when it opens.
    MessageBoxWatcher boxes;
    boxes.setAnswer(QMessageBox::No);
    fixture.press("configWriteButton");
    QVERIFY(boxes.waitForCount(1, 5000));
    QCOMPARE(boxes.last().text, QStringLiteral("Sendeleistung (dBm) 5000 liegt außerhalb von -40 bis 36."));
    QCOMPARE(boxes.last().informativeText, QStringLiteral("Trotzdem schreiben?"));
}

void TranslationTest::germanLibraryTexts_data()
{
    // Each row holds a finished English message, with its values already filled in, and the German
    // text expected for it. The values must be recognised inside the message and carried over.
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    QTest::newRow("fixed") << "Error reading file.  Firmware update failed."
                           << "Fehler beim Lesen der Datei.  Firmware-Update fehlgeschlagen.";
    QTest::newRow("a port in it") << noAnswer
                                  << "An /dev/ttyUSB3 hat kein TQN Pro geantwortet: weder seine Firmware noch sein "
                                     "Bootloader.";
    // The part after the port is a message with a translation of its own, so both the frame and
    // its content must change.
    QTest::newRow("a message in it") << "On /dev/ttyUSB1, no longer selected: Could not communicate with TQN Pro."
                                     << "An /dev/ttyUSB1, nicht mehr ausgewählt: Keine Verbindung zum TQN Pro.";
    // The parameter name is translated within the sentence, while the two limits pass through
    // unchanged.
    QTest::newRow("a translated name in it")
        << "UART Baud Rate is not a decimal number from -2147483648 to 4294967295.  Nothing was written."
        << "UART-Baudrate ist keine Dezimalzahl von -2147483648 bis 4294967295.  Es wurde nichts geschrieben.";
    // The region stands in two places of the one sentence, and both must be filled again in the
    // German text.
    QTest::newRow("a placeholder twice")
        << "No firmware key is stored for EU868.  Set it with: tqnctl keys set EU868 --from-file FILE"
        << "Für EU868 ist kein Firmware-Schlüssel gespeichert.  Setzen Sie ihn mit: tqnctl keys set EU868 "
           "--from-file FILE";
    QTest::newRow("numbers in it") << "Bootloader version: V.1.4.0 (US915)"
                                   << "Bootloader-Version: V.1.4.0 (US915)";
    QTest::newRow("a unit's result") << "Updated to V1.3.0 5A18D00D; 2 parameters written and read back."
                                     << "Auf V1.3.0 5A18D00D aktualisiert; 2 Parameter geschrieben und zurückgelesen.";
    // The field name stays as it is, but the straight quotes around it become German ones.
    QTest::newRow("a refused profile")
        << "The profile /tmp/p.json is refused, nothing was written: field \"version\" is missing."
        << "Das Profil /tmp/p.json wird abgelehnt, es wurde nichts geschrieben: Feld „version“ fehlt.";
    QTest::newRow("slot state") << "Waiting for removal"
                                << "Wartet auf Entnahme";
    QTest::newRow("a backup kept") << "The configuration of the TQN Pro is kept in /home/u/backups/0001-20261219.json."
                                   << "Die Konfiguration des TQN Pro ist in /home/u/backups/0001-20261219.json "
                                      "gesichert.";
    // The name is already German when it goes in; it must come out untouched while the sentence
    // around it is translated.
    QTest::newRow("an odd value, its name as the window shows it")
        << "Sendeleistung (dBm) 5000 is outside -40 to 36."
        << "Sendeleistung (dBm) 5000 liegt außerhalb von -40 bis 36.";
    // The reason after the colon has no translation here, so it stays English inside the German
    // sentence.
    QTest::newRow("the log not saved") << "The log was not saved: /tmp/x.log is a FIFO."
                                       << "Das Protokoll wurde nicht gespeichert: /tmp/x.log is a FIFO.";
    QTest::newRow("keys not kept out of core dumps")
        << "The system refused to keep tqn-station out of core dumps, where a crash would leave the firmware keys.  "
           "It stops before reading any key."
        << "Das System hat sich geweigert, tqn-station aus Speicherabbildern (Core-Dumps) herauszuhalten, in denen "
           "ein Absturz die Firmware-Schlüssel hinterlassen würde.  Das Programm endet, bevor es einen Schlüssel "
           "liest.";
    // A text that matches no entry comes back unchanged rather than empty.
    QTest::newRow("a text of no library") << "/dev/ttyUSB0: Permission denied"
                                          << "/dev/ttyUSB0: Permission denied";
}

void TranslationTest::germanLibraryTexts()
{
    QFETCH(QString, english);
    QFETCH(QString, german);
    QCOMPARE(Translation::shown(english), german);
}

// The causes and the path below a refused file's message: each line on its own.
void TranslationTest::germanBoxDetails()
{
    // The line break must survive, and each line must be looked up alone: the two joined make no
    // single message.
    QCOMPARE(Translation::shownLineByLine(QStringLiteral("The file does not exist.\nNo file is chosen.")),
        QStringLiteral("Die Datei existiert nicht.\nEs ist keine Datei ausgewählt."));
}

// The tests build widgets, which need the application object that this macro creates.
QTEST_MAIN(TranslationTest)
#include "tst_translation.moc"
