#include "LinePacer.h"

#include <sys/timerfd.h>
#include <unistd.h>

namespace {
// One paced reply in so many is measured: each costs the thread a wake-up of its own.
constexpr int probeInterval = 8;

itimerspec absoluteTime(qint64 ns)
{
    itimerspec spec {};
    spec.it_value = { time_t(ns / 1000000000), long(ns % 1000000000) };
    return spec;
}

// Running minimum of positive samples, 0 meaning none yet.
void keepLeast(qint64& least, qint64 sample)
{
    if (sample > 0 && (least == 0 || sample < least))
        least = sample;
}
} // namespace

LinePacer::~LinePacer()
{
    close();
}

bool LinePacer::open()
{
    close();
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_armedNs = 0;
    m_probeStartNs = 0;
    return m_timer >= 0;
}

void LinePacer::close()
{
    if (m_timer >= 0)
        ::close(m_timer);
    m_timer = -1;
}

void LinePacer::arm(qint64 leaveAtNs, qint64 nowNs)
{
    // Early by the least lateness seen, unless that time has passed already: then to the very time.
    qint64 aimNs = leaveAtNs > 0 && nowNs < leaveAtNs - m_latenessNs ? leaveAtNs - m_latenessNs : leaveAtNs;
    if (leaveAtNs > 0 && aimNs <= 0)
        aimNs = 1;
    if (aimNs == m_armedNs || m_timer < 0)
        return;
    const itimerspec spec = absoluteTime(aimNs);
    if (timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &spec, nullptr) == 0)
        m_armedNs = aimNs;
}

void LinePacer::timerFired(qint64 nowNs)
{
    quint64 expirations = 0;
    if (::read(m_timer, &expirations, sizeof expirations) != sizeof expirations)
        return;
    if (m_armedNs > 0)
        keepLeast(m_latenessNs, nowNs - m_armedNs);
    m_armedNs = 0; // a one-shot timer is spent
}

bool LinePacer::probeWanted()
{
    if (probing() || ++m_sinceProbe < probeInterval)
        return false;
    m_sinceProbe = 0;
    return true;
}

void LinePacer::probeStarted(qint64 writeStartNs)
{
    m_probeStartNs = writeStartNs;
}

void LinePacer::probeSeen(qint64 nowNs)
{
    if (probing())
        keepLeast(m_transitNs, nowNs - m_probeStartNs);
    m_probeStartNs = 0;
}
