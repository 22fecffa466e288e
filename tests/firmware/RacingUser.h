#ifndef RACINGUSER_H
#define RACINGUSER_H

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <sys/types.h>

// Another user on the same machine, racing a program of ours: a child process that runs as the
// user nobody (group nogroup, no other groups) and repeats a move for as long as it lives.
class RacingUser {
public:
    // Tells the test what the other user won (a key read, say): one line of text.
    using Report = std::function<void(const QByteArray& won)>;
    // A move of the other user's. Runs in the child, a copy of this process: plain system calls.
    using Move = std::function<void(const Report& report)>;

    // Why no race can be run here (not root, no user nobody), or empty when it can.
    static QString unavailable();
    // The other user's ids.
    static uid_t uid();
    static gid_t gid();

    explicit RacingUser(Move move);
    ~RacingUser();
    RacingUser(const RacingUser&) = delete;
    RacingUser& operator=(const RacingUser&) = delete;

    bool isRacing() const { return m_pid > 0; }
    // Ends the race (the child is killed); what the other user reported won.
    QSet<QByteArray> stop();

private:
    pid_t m_pid = -1;
    int m_reports = -1; // the reading end of the child's reports
    QByteArray m_reported;
};

#endif // RACINGUSER_H
