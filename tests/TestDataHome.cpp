// Linked into every test program: before main, the program's data, settings and cache folders
// become a temporary folder of its own, removed when it ends. Records, their spool and backups
// made by default land there: never in the user's home, and two test runs at once never share a
// database. The programs a test starts inherit the folders; a test may still point them elsewhere.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
class TestDataHome {
public:
    TestDataHome()
        : m_folder(QDir::tempPath() + QStringLiteral("/tqn-test-home-XXXXXX"))
    {
        if (!m_folder.isValid())
            qFatal("no temporary folder for the test's data: %s", qPrintable(m_folder.errorString()));
        for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
            qputenv(variable, QFile::encodeName(m_folder.filePath(QString::fromLatin1(variable).toLower())));
    }

private:
    QTemporaryDir m_folder;
};

const TestDataHome testDataHome;
} // namespace
