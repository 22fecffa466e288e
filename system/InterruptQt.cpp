#include "Interrupt.h"

#include <QTimer>

#include <csignal>
#include <cstdlib>

namespace {
volatile std::sig_atomic_t arrivedSignal = 0; // not taken yet
volatile std::sig_atomic_t lastSignal = SIGINT;
// Often enough that Ctrl+C feels immediate, seldom enough to cost nothing.
constexpr int lookIntervalMs = 100;

void noteSignal(int number)
{
    arrivedSignal = number;
    lastSignal = number;
}
} // namespace

Interrupt::Interrupt()
{
    arrivedSignal = 0;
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

Interrupt::~Interrupt()
{
    delete m_watch;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int Interrupt::take()
{
    const int number = arrivedSignal != 0 ? int(arrivedSignal) : SIGINT;
    arrivedSignal = 0;
    return number;
}

void Interrupt::endProcess()
{
    const int number = lastSignal;
    std::signal(number, SIG_DFL);
    std::raise(number);
    std::_Exit(128 + number);
}
