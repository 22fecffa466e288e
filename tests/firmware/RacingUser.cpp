/*
 * Runs a move over and over in a forked child with another user's rights, and collects what it
 * reports through a pipe. The constructor starts the child if unavailable finds no obstacle; stop
 * kills it, drains the pipe and returns the distinct lines.
 */
#include "RacingUser.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const passwd* nobody()
{
    return ::getpwnam("nobody");
}
} // namespace

QString RacingUser::unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("the racing user must be another user: needs root");
    if (!nobody())
        return QStringLiteral("the racing user must be another user: there is no user nobody");
    return QString();
}

uid_t RacingUser::uid()
{
    return nobody() ? nobody()->pw_uid : uid_t(-1);
}

gid_t RacingUser::gid()
{
    const group* nogroup = ::getgrnam("nogroup");
    return nogroup ? nogroup->gr_gid : nobody() ? nobody()->pw_gid : gid_t(-1);
}

RacingUser::RacingUser(Move move)
{
    int ends[2];
    if (!unavailable().isEmpty() || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The ids are looked up before the fork, while the process is still root and whole.
    const uid_t user = uid();
    const gid_t group = gid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ends[0]);
        // Groups go first and the user last: once setuid has given up root, the other two calls
        // would be refused.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
            ::_exit(1);
        const int reports = ends[1];
        const Report report = [reports](const QByteArray& won) {
            const QByteArray line = won + '\n';
            (void)!::write(reports, line.constData(), size_t(line.size()));
        };
        for (;;)
            move(report);
    }
    ::close(ends[1]);
    if (m_pid < 0)
        ::close(ends[0]);
    else
        m_reports = ends[0];
}

RacingUser::~RacingUser()
{
    stop();
}

QSet<QByteArray> RacingUser::stop()
{
    // The child is reaped before reading, so its writing end is closed and the loop stops at the
    // end of the data. A second call skips this block and returns the same set.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        char buffer[256];
        for (ssize_t count; (count = ::read(m_reports, buffer, sizeof buffer)) > 0;)
            m_reported.append(buffer, int(count));
        ::close(m_reports);
        m_reports = -1;
    }
    QSet<QByteArray> won;
    for (const QByteArray& line : m_reported.split('\n')) {
        if (!line.isEmpty())
            won.insert(line);
    }
    return won;
}
