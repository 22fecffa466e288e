#ifndef PSEUDOTERMINAL_H
#define PSEUDOTERMINAL_H

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair seen from the module's side: the master, non-blocking and in packet
// mode (so that the host's buffer flushes are noticed), plus a handle of our own on the slave
// that keeps the line up while the host opens and closes the port.
class LineSettingsLog;

class PseudoTerminal {
public:
    enum class ReadResult { Data, Flushed, OtherStatus, Nothing, Failed };

    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool open(QString& error);
    void closeMaster(); // the host then sees the line hang up
    void close();

    QString slavePath() const { return m_slavePath; }
    // Where each change of settings the host makes is recorded; none by default.
    void setSettingsLog(LineSettingsLog* log) { m_settingsLog = log; }
    int masterFd() const { return m_master; }
    // Appends what the host sent; or reports a status change instead, Flushed when the host
    // discarded its buffers.
    ReadResult read(QByteArray& into);
    // Bytes the master took, 0 when the line is full, -1 on failure.
    qint64 write(const QByteArray& bytes);
    // Suspends or resumes the host's output on the line, as flow control would: its writes then
    // stop draining. Settings the host makes on opening the port do not lift it.
    void suspendHostOutput(bool suspended);
    void readAll(QByteArray& into); // all data the master can read now; status reports are dropped
    // The rate the host set on the slave, 0 when it is not a standard one. The settings are read
    // again only after the line reported a change of them or a flush, as long as it reports them.
    int baudRate() const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    LineSettingsLog* m_settingsLog = nullptr;
    mutable int m_baudRate = 0;
    mutable bool m_baudRateKnown = false; // false: read the settings at the next baudRate()
};

#endif // PSEUDOTERMINAL_H
