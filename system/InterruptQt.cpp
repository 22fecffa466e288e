#include "Interrupt.h"

#include <QTimer>

#include <csignal>
#include <cstdlib>

namespace {
volatile std::sig_atomic_t arrivedSignal = 0; // not taken yet
volatile std::sig_atomic_t endsProcess = 0; // a window's: the second signal takes its default course
// Often enough that a stop signal feels immediate, seldom enough to cost nothing.
constexpr int lookIntervalMs = 100;

void noteSignal(int number)
{
    arrivedSignal = number;
    if (endsProcess)
        std::signal(number, SIG_DFL);
}
} // namespace

void Interrupt::watch(Second second)
{
    arrivedSignal = 0;
    endsProcess = second == Second::EndsProcess ? 1 : 0;
    std::signal(SIGINT, &noteSignal);
    std::signal(SIGTERM, &noteSignal);
    auto* timer = new QTimer(this);
    timer->setInterval(lookIntervalMs);
    connect(timer, &QTimer::timeout, this, [this] {
        if (arrivedSignal != 0)
            emit arrived();
    });
    timer->start();
    m_watch = timer;
}

void Interrupt::unwatch()
{
    delete m_watch;
    m_watch = nullptr;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int Interrupt::take()
{
    if (arrivedSignal != 0)
        m_lastSignal = arrivedSignal;
    arrivedSignal = 0;
    return m_lastSignal != 0 ? m_lastSignal : SIGINT;
}

void Interrupt::endProcess()
{
    const int number = take();
    std::signal(number, SIG_DFL);
    std::raise(number);
    std::_Exit(128 + number);
}
