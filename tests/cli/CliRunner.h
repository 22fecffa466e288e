#ifndef CLIRUNNER_H
#define CLIRUNNER_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

// What one run of tqnctl left behind.
struct CliRun {
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;

    // Every stdout line as a JSON object; an empty list when any line is not one.
    QList<QJsonObject> jsonLines() const;
    QJsonObject result() const; // the last JSON line
};

// Runs tqnctl as a child process with a settings directory of its own, so that
// neither the tests nor the child ever see the user's settings.
class CliRunner {
public:
    CliRunner();
    bool isValid() const { return m_home.isValid(); }

    CliRun run(const QStringList& arguments, int timeoutMs = 30000) const;
    // The same, started through launcher (a program and its arguments, e.g. setpriv's).
    CliRun runVia(const QStringList& launcher, const QStringList& arguments, int timeoutMs = 30000) const;
    // The same with input written to stdin, which is then closed.
    CliRun runWithInput(const QStringList& arguments, const QByteArray& input) const;
    // The same with stdout on a pseudo-terminal; out holds what the terminal received.
    CliRun runOnTerminal(const QStringList& arguments, int timeoutMs = 30000) const;
    // The same with nobody reading stdout: every write to it fails.
    CliRun runWithoutReader(const QStringList& arguments, int timeoutMs = 30000) const;

    // A tqnctl process made ready to start with arguments, for a test that drives it itself.
    void prepareProcess(QProcess& process, const QStringList& arguments) const;
    // From now on tqnctl runs under LC_ALL=C.UTF-8: for a test that compares the C library's own
    // texts (strerror), which follow the locale.
    void useCLocale() { m_cLocale = true; }

    // A tqnctl killed, or ended by its signal, while it held ports leaves Qt's lock files for them
    // (LCK..<port>) in the lock folder: removes those that name process `pid`.
    static void removeLockFilesOf(qint64 pid);

    QString settingsFile() const;
    void seedKey(const QString& variant, const QByteArray& key) const;
    void removeKey(const QString& variant) const;
    QString path(const QString& name) const { return m_home.filePath(name); }
    QString writeFile(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir m_home;
    bool m_cLocale = false;
};

#endif // CLIRUNNER_H
