/*
 * Runs the bash completion script in a real bash and compares what it puts into COMPREPLY with
 * fixed lists. Each test hands complete() the words of a command line, the last one being the word
 * under the cursor, and gets the offers back as a list. The option tests need no files, while the
 * file name tests make their own in a temporary directory and pass its full path, so the working
 * directory plays no part. complete() can also report what the script asked of compopt.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The bash completion offers what tqnctl takes: every option of each command, and file
// names after the options that take a file.
class TestCliCompletion : public QObject {
    Q_OBJECT

private slots:
    void offersEveryOption_data();
    void offersEveryOption();
    void completesFilesAfterFileOptions_data();
    void completesFilesAfterFileOptions();
    void fileNamesStayWholeAndFoldersOpen_data();
    void fileNamesStayWholeAndFoldersOpen();

private:
    // What the completion offers for the words typed so far, the last one being completed.
    // compopt, when given, receives the options the completion asks bash for.
    static QStringList complete(const QStringList& words, QString* compopt = nullptr);
};

// The words go into single quotes, so that bash takes spaces and empty words as they are; a word
// must not hold a single quote itself. The last index goes into COMP_CWORD: for the words tqnctl,
// read and -- it is 2.
QStringList TestCliCompletion::complete(const QStringList& words, QString* compopt)
{
    QStringList quoted;
    for (const QString& word : words)
        quoted.append(QLatin1Char('\'') + word + QLatin1Char('\''));
    // Outside a real completion bash's compopt refuses to work; this one writes down what it was asked.
    const QString script
        = QStringLiteral("source '" TQN_COMPLETION_PATH "'; compopt() { echo \"$*\" >&3; }; COMP_WORDS=(%1); "
                         "COMP_CWORD=%2; _tqnctl 3>&2; printf '%s\\n' \"${COMPREPLY[@]}\"")
              .arg(quoted.join(QLatin1Char(' ')))
              .arg(words.size() - 1);
    QProcess bash;
    // The completion asks tqnctl for the options it makes from its parameters.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The folder under test comes first in PATH, ahead of an installed tqnctl.
    environment.insert(
        QStringLiteral("PATH"), QStringLiteral(TQNCTL_DIR ":") + environment.value(QStringLiteral("PATH")));
    bash.setProcessEnvironment(environment);
    bash.start(QStringLiteral("bash"), { QStringLiteral("--norc"), QStringLiteral("-c"), script });
    // A timeout comes back as an offer that no test expects, so the comparison fails and shows the
    // text.
    if (!bash.waitForFinished(10000))
        return { QStringLiteral("bash did not finish") };
    // Descriptor 3 led to stderr while _tqnctl ran, which keeps the compopt requests apart from
    // the offers on stdout.
    if (compopt)
        *compopt = QString::fromUtf8(bash.readAllStandardError()).trimmed();
    // With no offers printf still prints one empty line; skipping it gives an empty list.
    return QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// An empty last word asks for anything that may stand there, -- for the options alone. The offers
// are compared as one string, so their order counts, and an option added to the completion needs
// its row changed.
void TestCliCompletion::offersEveryOption_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("options");
    QTest::newRow("read") << QStringList { "tqnctl", "read", "--" } << "--port --save --help --json";
    QTest::newRow("write") << QStringList { "tqnctl", "write", "--" }
                           << "--port --power --baud --from --match --dry-run --with-radio-id --force --allow-odd-value "
                              "--db --no-db --station-name --operator --order --help --json";
    QTest::newRow("update") << QStringList { "tqnctl", "update", "--" }
                            << "--port --match --report --force-image --db --no-db --station-name --operator --order "
                               "--help --json";
    QTest::newRow("station") << QStringList { "tqnctl", "station", "--" }
                             << "--port --match --profile --report --count --db --no-db --station-name --operator "
                                "--order --help --json";
    QTest::newRow("history") << QStringList { "tqnctl", "history", "--" }
                             << "--radio-id --usb-serial --slot --station --since --until --failed --image --csv --db "
                                "--help --json";
    QTest::newRow("yield") << QStringList { "tqnctl", "yield", "--" } << "--by --since --db --help --json";
    QTest::newRow("db") << QStringList { "tqnctl", "db", "" } << "init status";
    QTest::newRow("db status") << QStringList { "tqnctl", "db", "status", "--" } << "--db --help --json";
    QTest::newRow("yield --by") << QStringList { "tqnctl", "yield", "--by", "" } << "slot station day image";
    QTest::newRow("inspect") << QStringList { "tqnctl", "inspect", "--" } << "--help --json";
    QTest::newRow("preset") << QStringList { "tqnctl", "preset", "--" } << "--port --help --json";
    QTest::newRow("doctor") << QStringList { "tqnctl", "doctor", "--" } << "--port --help --json";
    // --match takes text that only the user knows, and so do the values of parameters.
    QTest::newRow("after --match") << QStringList { "tqnctl", "update", "--match", "" } << "";
    QTest::newRow("after --power") << QStringList { "tqnctl", "write", "--power", "" } << "";
    QTest::newRow("after --baud") << QStringList { "tqnctl", "write", "--port", "x", "--baud", "" } << "";
}

void TestCliCompletion::offersEveryOption()
{
    QFETCH(QStringList, words);
    QFETCH(QString, options);
    QCOMPARE(complete(words).join(QLatin1Char(' ')), options);
}

void TestCliCompletion::completesFilesAfterFileOptions_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::newRow("read --save") << QStringList { "tqnctl", "read", "--save" };
    QTest::newRow("write --from") << QStringList { "tqnctl", "write", "--from" };
    QTest::newRow("update --report") << QStringList { "tqnctl", "update", "fw.enc", "--report" };
    QTest::newRow("keys set --from-file") << QStringList { "tqnctl", "keys", "set", "TQN_Pro_NA", "--from-file" };
}

// The file is made on disk because the completion looks for real names: the path ending in line-
// must grow into the one file that begins so.
void TestCliCompletion::completesFilesAfterFileOptions()
{
    QFETCH(QStringList, before);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QFile file(directory.filePath(QStringLiteral("line-profile.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(complete(before + QStringList { directory.filePath(QStringLiteral("line-")) }),
        QStringList { directory.filePath(QStringLiteral("line-profile.json")) });
}

// In the second row notes.txt is absent: after update only the .enc file and the folder are
// offered, since the folder may lead to one. The names stand in sorted order, as the replies are
// sorted before the comparison.
void TestCliCompletion::fileNamesStayWholeAndFoldersOpen_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("read --save") << QStringList { "tqnctl", "read", "--save" } << "line "
                                 << QStringList { "line profile.json" };
    QTest::newRow("update firmware file")
        << QStringList { "tqnctl", "update" } << "" << QStringList { "fw one.enc", "old firmware" };
}

void TestCliCompletion::fileNamesStayWholeAndFoldersOpen()
{
    QFETCH(QStringList, before);
    QFETCH(QString, typed);
    QFETCH(QStringList, offered);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    for (const char* name : { "line profile.json", "fw one.enc", "notes.txt" }) {
        QFile file(directory.filePath(QLatin1String(name)));
        // The file is created empty and closed at the end of each pass.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(directory.path()).mkdir(QStringLiteral("old firmware")));
    QStringList expected;
    for (const QString& name : offered)
        expected.append(directory.filePath(name));
    QString compopt;
    QStringList replies = complete(before + QStringList { directory.path() + QLatin1Char('/') + typed }, &compopt);
    replies.sort();
    QCOMPARE(replies, expected);
    // Bash then quotes the spaces and adds the slash after the folder, so that it can be entered.
    QCOMPARE(compopt, QStringLiteral("-o filenames"));
}

// Runs the tests without a display; the .moc include below is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestCliCompletion)
#include "tst_clicompletion.moc"
