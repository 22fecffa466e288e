/*
 * Presses "Load" in a window wired to an emulated module and checks what the user sees and what
 * the module receives. The refusal test runs one data row at a time: it stores keys, makes a file,
 * presses twice, then compares the message box, the status lines and the progress bar, and finally
 * requires an empty module transcript. The other test lets an update run through and checks the
 * frames sent on the way. The key store and the temporary folder are shared by all tests, so each
 * test stores its own keys and replaces its file, while the window and module are new for every
 * row.
 */
#include "DemoFiles.h"
#include "EmulatedWindow.h"
#include "FirmwareFileCheck.h"
#include "FirmwareImage.h"
#include "MessageBoxWatcher.h"
#include "PrivateSettings.h"
#include "TestPlatform.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

namespace {
const QByteArray naKey = "00112233445566778899AABBCCDDEEFF";
const QByteArray euKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const QString readError = QStringLiteral("Error reading file.  Firmware update failed.");
const QString noVariant = QStringLiteral("The TQN Pro regional variant does not match firmware file.");
// Sizes that stand for something other than a file of that many bytes.
constexpr qint64 noFile = -1;
constexpr qint64 directory = -2;
constexpr qint64 fifo = -3;
// Just beyond the largest file the update reads, in whole words; sparse, so cheap to make.
constexpr qint64 beyondLimit = (FirmwareFileCheck::largestFileBytes / 4 + 1) * 4;
} // namespace

// "Load" checks the file, its name and the keys before it sends the module into its
// bootloader: a refusal shows at once and the module hears nothing.
class FirmwarePreflightTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void refusalLeavesTheModuleAlone_data();
    void refusalLeavesTheModuleAlone();
    void fileWithAKeyForOneAllowedVariantGoesAhead();

private:
    QString makeFile(const QString& name, qint64 size);
    static void storeKeys(const QStringList& variants, const QByteArray& naText = naKey);
    QStringList statusLines() const;

    // Members are destroyed in reverse order, so a window still alive goes before the folder and
    // the settings.
    PrivateSettings settings;
    QTemporaryDir folder;
    std::unique_ptr<EmulatedWindow> fixture;
};

void FirmwarePreflightTest::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, so none runs without the private
    // settings.
    QVERIFY(settings.isValid());
    QVERIFY(folder.isValid());
}

void FirmwarePreflightTest::init()
{
    // Qt Test calls init() and cleanup() around each data row too, so status lines and the
    // module's transcript start empty for every row.
    fixture = std::make_unique<EmulatedWindow>(naKey);
    QVERIFY(fixture->isValid());
}

void FirmwarePreflightTest::cleanup()
{
    fixture.reset();
}

// Makes the file, folder or FIFO that the size stands for and returns its path; noFile matches no
// branch and leaves the path empty. Failures only warn, because QVERIFY returns without a value
// and cannot be used in a function that returns one.
QString FirmwarePreflightTest::makeFile(const QString& name, qint64 size)
{
    const QString path = folder.filePath(name);
    // Rows reuse names such as "fw.enc". remove() clears a file or FIFO and removeRecursively() a
    // folder; a leftover would make mkfifo fail or spoil the missing-file row.
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (size == directory) {
        QDir().mkpath(path);
    } else if (size == fifo) {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            qWarning("cannot make a FIFO");
    } else if (size >= 0 && size < 1024 * 1024) {
        QString error;
        if (!FirmwareImage::write(path, DemoFiles::withVectorTable(QByteArray(int(size), '\x5A')), naKey, &error))
            qWarning("%s", qPrintable(error));
    } else if (size >= 0) {
        QFile file(path);
        // resize() extends the file without writing its contents, so the row beyond the limit
        // needs no buffer of about 2 GB.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qWarning("cannot make a sparse file of %lld bytes", size);
    }
    return path;
}

void FirmwarePreflightTest::storeKeys(const QStringList& variants, const QByteArray& naText)
{
    // Removing the whole group first means that a variant left out of the list really has no key.
    // Only TQN_Pro_NA takes naText, which lets a row store a malformed key.
    QSettings store(QStringLiteral("tqn"), QStringLiteral("tqn-configurator"));
    store.remove(QStringLiteral("FirmwareKeys"));
    for (const QString& variant : variants)
        store.setValue("FirmwareKeys/" + variant, QString::fromLatin1(variant == "TQN_Pro_NA" ? naText : euKey));
    store.sync();
}

QStringList FirmwarePreflightTest::statusLines() const
{
    // Skipping empty parts makes an empty box give an empty list rather than a list with one empty
    // string.
    return fixture->child<QPlainTextEdit>("firmwareStatusTextBox")->toPlainText().split('\n', Qt::SkipEmptyParts);
}

void FirmwarePreflightTest::refusalLeavesTheModuleAlone_data()
{
    QTest::addColumn<QString>("name"); // empty: the file box stays empty
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QStringList>("keys"); // the variants with a key stored
    QTest::addColumn<QByteArray>("naKeyText");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("reasons"); // the status lines before the message
    // Rows about a faulty file or name store both keys, so a missing key cannot be what causes the
    // refusal.
    const QStringList both { "TQN_Pro_NA", "TQN_Pro_EU" };
    const QStringList unreadable { "The file cannot be read or is empty." };
    const QStringList suffix { "The suffix is not \"enc\"." };

    QTest::newRow("missing file") << "fw.enc" << noFile << both << naKey << readError
                                  << QStringList { "The file does not exist." };
    // %1: the file's path. Without the check on the opened file the FIFO keeps Load waiting.
    QTest::newRow("a directory") << "fw.enc" << directory << both << naKey << readError
                                 << QStringList { "%1 is a folder." };
    // Qt alone does not tell a FIFO from other files that are not regular ones.
    QTest::newRow("a FIFO") << "x.enc" << fifo << both << naKey << readError
                            << QStringList { TQN_POSIX ? "%1 is a FIFO." : "%1 is not a regular file." };
    QTest::newRow("no suffix enc") << "fw.bin" << qint64(256) << both << naKey << readError << suffix;
    // Only the part after the last dot counts as the suffix, here "bak".
    QTest::newRow("suffix after enc") << "fw.enc.bak" << qint64(256) << both << naKey << readError << suffix;
    QTest::newRow("empty file") << "fw.enc" << qint64(0) << both << naKey << readError << unreadable;
    // 1001 is 4 * 250 + 1, so one byte is left over.
    QTest::newRow("not whole words") << "fw.enc" << qint64(1001) << both << naKey << readError
                                     << QStringList { "The size is not a multiple of 4." };
    // With the limit of 2147479551, the division gives 536869887, and (536869887 + 1) * 4 is
    // 2147479552. That is one byte too many but still a multiple of 4, so the whole-words check
    // cannot be what refuses it.
    QTest::newRow("beyond the size limit")
        << "fw.enc" << beyondLimit << both << naKey << readError
        << QStringList { "The file is larger than 2147479551 bytes, the most an update can hold." };
    QTest::newRow("name allows no variant") << "TQN_Pro_NA_TQN_Pro_EU.enc" << qint64(256) << both << naKey << noVariant
                                            << QStringList { "The file name rules out every variant." };
    // Key refusals carry no separate reason: the status box gains just the message, and the box's
    // informative text is the path alone.
    QTest::newRow("NA file, EU key only")
        << "TQN_Pro_NA_fw.enc" << qint64(256) << QStringList { "TQN_Pro_EU" } << naKey
        << "No firmware key is stored for TQN_Pro_NA.  Set it with: tqnctl keys set TQN_Pro_NA --from-file FILE"
        << QStringList();
    QTest::newRow("EU file, NA key only")
        << "TQN_Pro_EU_fw.enc" << qint64(256) << QStringList { "TQN_Pro_NA" } << naKey
        << "No firmware key is stored for TQN_Pro_EU.  Set it with: tqnctl keys set TQN_Pro_EU --from-file FILE"
        << QStringList();
    const QString neither = "No firmware key is stored for TQN_Pro_NA or TQN_Pro_EU.  Set one with: tqnctl keys set "
                            "TQN_Pro_NA --from-file FILE (or TQN_Pro_EU)";
    QTest::newRow("neutral name, no keys")
        << "fw.enc" << qint64(256) << QStringList() << naKey << neither << QStringList();
    // 31 of the 32 hex digits leave half a byte missing. As a key is stored, the message must call
    // it malformed and not report it as absent.
    QTest::newRow("neutral name, malformed NA key only")
        << "fw.enc" << qint64(256) << QStringList { "TQN_Pro_NA" } << naKey.left(31)
        << "The stored firmware key for TQN_Pro_NA is malformed." << QStringList();
}

void FirmwarePreflightTest::refusalLeavesTheModuleAlone()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, naKeyText);
    QFETCH(QString, message);
    QFETCH(QStringList, reasons);
    storeKeys(keys, naKeyText);
    const QString path = makeFile(name, size);
    fixture->child<QLineEdit>("firmwareFileBox")->setText(path);
    // The path is known only at run time, hence the placeholder. A reason that holds the path
    // already contains the file name and is expected as it stands, while "The file does not
    // exist." is expected as "fw.enc: The file does not exist."
    reasons.replaceInStrings(QStringLiteral("%1"), path);

    MessageBoxWatcher boxes;
    QStringList expected;
    // The expected lines pile up over both presses: a row with one reason has two lines after the
    // first press and four after the second.
    for (int press = 1; press <= 2; ++press) {
        // Moves the bar off zero, so that the later check for 0 proves the refusal reset it.
        fixture->window().firmwareUpdateProgress(40);
        QElapsedTimer timer;
        timer.start();
        fixture->press("firmwareLoadButton");
        QVERIFY(boxes.waitForCount(press, 10000));
        QVERIFY2(timer.elapsed() < 2500, "the handler paused"); // the pause after a jump is 3000 ms
        QCOMPARE(boxes.last().text, message);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QCOMPARE(boxes.last().parent, &fixture->window());
        // Reasons come first and the path last, one per line. The list is copied so that the path
        // is not added to the reasons used for the status lines and the second press.
        QCOMPARE(boxes.last().informativeText, (QStringList(reasons) << path).join('\n'));
        QCOMPARE(fixture->child<QProgressBar>("firmwareProgressBar")->value(), 0);
        // The only lines each press adds; the second press shows that the tab is idle again.
        for (const QString& reason : reasons)
            expected << (reason.contains(name) ? reason : name + ": " + reason);
        expected << message;
        QCOMPARE(statusLines(), expected);
    }
    // Runs the event loop a little longer, so that bytes sent late would still reach the
    // transcript before it is checked.
    QTest::qWait(100);
    QVERIFY(fixture->module().transcript().isEmpty());
    QVERIFY(!message.contains(QString::fromLatin1(naKey), Qt::CaseInsensitive));
    storeKeys({ "TQN_Pro_NA", "TQN_Pro_EU" });
}

// A name that allows both variants needs a key for one of them only; the jump and the
// pause after it follow as before.
void FirmwarePreflightTest::fileWithAKeyForOneAllowedVariantGoesAhead()
{
    // The name "fw.enc" allows both variants, and the one key stored is the key the file is
    // written with, so the update can finish.
    storeKeys({ "TQN_Pro_NA" });
    const QString path = folder.filePath("fw.enc");
    QString error;
    QVERIFY2(FirmwareImage::write(path, DemoFiles::withVectorTable(QByteArray(1024, '\x33')), naKey, &error),
        qPrintable(error));
    fixture->child<QLineEdit>("firmwareFileBox")->setText(path);

    MessageBoxWatcher boxes;
    fixture->press("firmwareLoadButton");
    // Compares the whole list, so an extra, missing or reordered frame fails as well. The macro
    // keeps the event loop running while it waits.
    QTRY_COMPARE_WITH_TIMEOUT(fixture->configurationFrames(),
        QList<QByteArray>(
            { QByteArray::fromHex("0800"), QByteArray::fromHex("03080100000004000000"), QByteArray::fromHex("0B00") }),
        5000);
    // The longer limit covers the pause after the jump as well as the transfer itself.
    QVERIFY(boxes.waitForCount(1, 20000));
    QCOMPARE(boxes.last().text, QString("Firmware update succeeded!"));
    // After the line that names the backup.
    QCOMPARE(statusLines().at(2), QString("Jumping device to bootloader mode"));
    storeKeys({ "TQN_Pro_NA", "TQN_Pro_EU" });
}

QTEST_MAIN(FirmwarePreflightTest)
#include "tst_firmwarepreflight.moc"
