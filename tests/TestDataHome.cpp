// Linked into every test program: before main, the program's data, settings and cache folders
// become a temporary folder of its own, removed when it ends. Records, their spool and backups
// made by default land there: never in the user's home, and two test runs at once never share a
// database. The programs a test starts inherit the folders (a test program started by another,
// as a child it kills, makes none of its own, so that none is left behind); a test may still point
// them elsewhere.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {
// Names the folder for the programs a test program starts.
const char* const inheritedVariable = "TQN_TEST_HOME";

class TestDataHome {
public:
    TestDataHome()
    {
        if (qEnvironmentVariableIsSet(inheritedVariable))
            return;
        m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tqn-test-home-XXXXXX"));
        if (!m_folder->isValid())
            qFatal("no temporary folder for the test's data: %s", qPrintable(m_folder->errorString()));
        qputenv(inheritedVariable, QFile::encodeName(m_folder->path()));
        for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
            qputenv(variable, QFile::encodeName(m_folder->filePath(QString::fromLatin1(variable).toLower())));
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder; // none in a program another test program started
};

const TestDataHome testDataHome;
} // namespace
