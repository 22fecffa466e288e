/*
 * Starts tqnctl as a child process in a temporary home, waits for it up to a time limit and hands
 * back its exit code and output as a CliRun. The run variants differ in how they wire stdin and
 * stdout, but they share prepare() for the environment and program and end in collect(), which
 * kills a child still running. collect() takes only stderr, so a variant that captures stdout
 * fills in the out field itself. Keys and files are put into the same home before a run, where the
 * child finds them.
 */
#include "CliRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

// Splitting at each newline leaves an empty piece after the last one, so empty pieces are skipped.
// One line that is no object drops the objects before it too, so a check of the list's size also
// catches stray text.
QList<QJsonObject> CliRun::jsonLines() const
{
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            return {};
        objects.append(document.object());
    }
    return objects;
}

QJsonObject CliRun::result() const
{
    const QList<QJsonObject> objects = jsonLines();
    return objects.isEmpty() ? QJsonObject() : objects.last();
}

CliRunner::CliRunner() = default;

namespace {
void prepare(QProcess& process, const QString& home, bool cLocale)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (cLocale)
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    // The unit records go here, never into the user's data folder.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral(TQNCTL_PATH));
}

// finished is settled before the kill, so a child that ran out of time stays unfinished with exit
// code -1, as does one ended by a signal. The wait after the kill reaps the child, and only then
// is the rest of stderr read.
CliRun collect(QProcess& process)
{
    CliRun run;
    run.finished = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = run.finished ? process.exitCode() : -1;
    run.err = process.readAllStandardError();
    return run;
}
} // namespace

CliRun CliRunner::run(const QStringList& arguments, int timeoutMs) const
{
    return runVia(QStringList(), arguments, timeoutMs);
}

CliRun CliRunner::runVia(const QStringList& launcher, const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    prepare(process, m_home.path(), m_cLocale);
    process.setArguments(arguments);
    if (!launcher.isEmpty()) {
        // The path of tqnctl is taken from program() before the next line replaces it: launcher
        // {setpriv, --clear-groups} with the argument read runs setpriv --clear-groups, the tqnctl
        // path, read.
        process.setArguments(launcher.mid(1) + QStringList { process.program() } + arguments);
        process.setProgram(launcher.constFirst());
    }
    process.start();
    process.waitForFinished(timeoutMs);
    const QByteArray out = process.readAllStandardOutput();
    CliRun run = collect(process);
    run.out = out;
    return run;
}

CliRun CliRunner::runWithInput(const QStringList& arguments, const QByteArray& input) const
{
    QProcess process;
    prepare(process, m_home.path(), m_cLocale);
    process.setArguments(arguments);
    process.start();
    process.write(input);
    // Closes stdin once the buffered input is written, so a child that reads to the end of its
    // input does not wait forever.
    process.closeWriteChannel();
    process.waitForFinished();
    const QByteArray out = process.readAllStandardOutput();
    CliRun run = collect(process);
    run.out = out;
    return run;
}

CliRun CliRunner::runOnTerminal(const QStringList& arguments, int timeoutMs) const
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // As wide as a bench's terminal, so that the lines are not cut short.
    winsize size {};
    size.ws_row = 40;
    size.ws_col = 160;
    if (openpty(&master, &slave, name, nullptr, &size) != 0)
        return {};
    QProcess process;
    prepare(process, m_home.path(), m_cLocale);
    process.setArguments(arguments);
    process.setStandardOutputFile(QString::fromLocal8Bit(name));
    process.start();
    ::close(slave);
    QByteArray received;
    // The terminal must be drained while the child writes, or it blocks on a full buffer.
    const auto drain = [&](int waitMs) {
        pollfd descriptor { master, POLLIN, 0 };
        char buffer[4096];
        while (::poll(&descriptor, 1, waitMs) > 0 && (descriptor.revents & POLLIN)) {
            const ssize_t count = ::read(master, buffer, sizeof buffer);
            if (count <= 0)
                break;
            received.append(buffer, int(count));
            // Only the first poll waits; after that the loop takes what is already there and
            // returns.
            waitMs = 0;
        }
    };
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        drain(20);
        process.waitForFinished(10);
    }
    // Takes what the child wrote between the last drain and its exit, for which the master must
    // still be open.
    drain(0);
    ::close(master);
    CliRun run = collect(process);
    run.out = received;
    return run;
}

CliRun CliRunner::runWithoutReader(const QStringList& arguments, int timeoutMs) const
{
    const QByteArray fifo = QFile::encodeName(m_home.filePath(QStringLiteral("stdout.fifo")));
    ::unlink(fifo.constData());
    // mkfifo fails on a path that exists, hence the unlink, so that the method can be called again
    // in the same home.
    if (::mkfifo(fifo.constData(), 0600) != 0)
        return {};
    // Close-on-exec, or the child itself would hold a reader.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The non-blocking reader is open before start(), since opening a FIFO for writing waits for a
    // reader.
    QProcess process;
    prepare(process, m_home.path(), m_cLocale);
    // A child inherits an ignored SIGPIPE; it has to face the default, as from a shell.
    process.setArguments(QStringList { QStringLiteral("--default-signal=PIPE"), process.program() } + arguments);
    process.setProgram(QStringLiteral("env"));
    process.setStandardOutputFile(QFile::decodeName(fifo));
    process.start();
    // The reader leaves once the first line is out, before the update has really begun.
    pollfd descriptor { reader, POLLIN, 0 };
    char buffer[256];
    // What was read is of no interest: the reader only has to be there for the first line.
    if (::poll(&descriptor, 1, timeoutMs) > 0 && ::read(reader, buffer, sizeof buffer) < 0)
        qWarning("reading the first line from the FIFO failed");
    ::close(reader);
    process.waitForFinished(timeoutMs);
    return collect(process);
}

void CliRunner::prepareProcess(QProcess& process, const QStringList& arguments) const
{
    prepare(process, m_home.path(), m_cLocale);
    process.setArguments(arguments);
}

// Lies under the XDG_CONFIG_HOME that prepare() sets; the two must change together, or the child
// misses the seeded keys.
QString CliRunner::settingsFile() const
{
    return m_home.filePath(QStringLiteral("config/tqn/tqn-configurator.conf"));
}

void CliRunner::seedKey(const QString& variant, const QByteArray& key) const
{
    // The settings reach the disk when this object is destroyed on return, so a child started
    // afterwards reads the key.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("FirmwareKeys/") + variant, QString::fromLatin1(key));
}

void CliRunner::removeKey(const QString& variant) const
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.remove(QStringLiteral("FirmwareKeys/") + variant);
}

QString CliRunner::writeFile(const QString& name, const QByteArray& bytes) const
{
    const QString filePath = path(name);
    QFile file(filePath);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return filePath;
}

void CliRunner::removeLockFilesOf(qint64 pid)
{
    // Qt takes the first of these that it may write to; its lock file begins with the PID.
    for (const QString& folder : { QStringLiteral("/var/lock"), QDir::tempPath() }) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({ QStringLiteral("LCK..*") }, QDir::Files | QDir::Hidden)) {
            QFile file(dir.filePath(name));
            // The whole first line is compared, so PID 123 does not match a lock held by 1234.
            if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed() == QByteArray::number(pid))
                file.remove();
        }
    }
}
