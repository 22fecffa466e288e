#include "ReplyTimer.h"

#include <cerrno>
#include <time.h>

namespace {
qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
} // namespace

void ReplyTimer::sleepUntil(qint64 dueNs)
{
    // Early by the least lateness seen, unless that time has passed already: then to the very time.
    const qint64 earlyNs = dueNs - m_latenessNs;
    qint64 aimNs = monotonicNs() < earlyNs ? earlyNs : dueNs;
    for (;;) {
        const timespec aim { time_t(aimNs / 1000000000), long(aimNs % 1000000000) };
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &aim, nullptr) == EINTR)
            continue;
        const qint64 nowNs = monotonicNs();
        const qint64 latenessNs = nowNs - aimNs;
        if (latenessNs > 0 && (m_latenessNs == 0 || latenessNs < m_latenessNs))
            m_latenessNs = latenessNs;
        if (nowNs >= dueNs)
            return;
        aimNs = dueNs;
    }
}
