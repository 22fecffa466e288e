#include "ReplyTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

namespace {
itimerspec absoluteTime(qint64 ns)
{
    itimerspec spec {};
    spec.it_value = { time_t(ns / 1000000000), long(ns % 1000000000) };
    return spec;
}
} // namespace

ReplyTimer::~ReplyTimer()
{
    close();
}

bool ReplyTimer::open()
{
    close();
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_armedNs = 0;
    return m_timer >= 0;
}

void ReplyTimer::close()
{
    if (m_timer >= 0)
        ::close(m_timer);
    m_timer = -1;
}

void ReplyTimer::arm(qint64 leaveAtNs, qint64 nowNs)
{
    // Early by the least lateness seen, unless that time has passed already: then to the very time.
    const qint64 earlyNs = leaveAtNs - m_latenessNs;
    const qint64 aimNs = leaveAtNs > 0 ? qMax<qint64>(1, nowNs < earlyNs ? earlyNs : leaveAtNs) : 0;
    if (aimNs == m_armedNs || m_timer < 0)
        return;
    const itimerspec spec = absoluteTime(aimNs);
    if (timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &spec, nullptr) == 0)
        m_armedNs = aimNs;
}

void ReplyTimer::fired(qint64 nowNs)
{
    quint64 expirations = 0;
    if (::read(m_timer, &expirations, sizeof expirations) != sizeof expirations)
        return;
    const qint64 latenessNs = nowNs - m_armedNs;
    if (m_armedNs > 0 && latenessNs > 0 && (m_latenessNs == 0 || latenessNs < m_latenessNs))
        m_latenessNs = latenessNs;
    m_armedNs = 0; // a one-shot timer is spent
}
