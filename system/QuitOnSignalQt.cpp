#include "QuitOnSignal.h"

#include <QTimer>

#include <csignal>

namespace {
volatile std::sig_atomic_t signalArrived = 0;
// Often enough that a stop signal feels immediate, seldom enough to cost nothing.
constexpr int lookIntervalMs = 100;
} // namespace

QuitOnSignal::QuitOnSignal(std::function<void()> onSignal)
    : action(std::move(onSignal))
{
    auto* timer = new QTimer(this);
    timer->setInterval(lookIntervalMs);
    connect(timer, &QTimer::timeout, this, [this] {
        if (signalArrived)
            quit();
    });
    timer->start();
    watch = timer;
    std::signal(SIGINT, &QuitOnSignal::handleSignal);
    std::signal(SIGTERM, &QuitOnSignal::handleSignal);
}

QuitOnSignal::~QuitOnSignal()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete watch;
}

void QuitOnSignal::handleSignal(int signalNumber)
{
    signalArrived = 1;
    // Quitting waits for a running firmware update; a second signal ends the process at once.
    std::signal(signalNumber, SIG_DFL);
}

void QuitOnSignal::quit()
{
    signalArrived = 0;
    action();
}
