#include "Interrupt.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
sigset_t stopSignals()
{
    sigset_t stopSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGINT);
    sigaddset(&stopSet, SIGTERM);
    return stopSet;
}
} // namespace

Interrupt::Interrupt()
{
    // Blocked before any thread starts: every thread inherits the block, and only the
    // descriptor sees the stopSet.
    const sigset_t stopSet = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    m_fd = ::signalfd(-1, &stopSet, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_fd < 0)
        return;
    auto* notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &Interrupt::arrived);
    m_watch = notifier;
}

Interrupt::~Interrupt()
{
    delete m_watch;
    if (m_fd >= 0)
        ::close(m_fd);
    const sigset_t stopSet = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &stopSet, nullptr);
}

int Interrupt::take()
{
    signalfd_siginfo info {};
    if (m_fd >= 0 && ::read(m_fd, &info, sizeof info) == sizeof info)
        return int(info.ssi_signo);
    return SIGINT;
}

void Interrupt::endProcess()
{
    const int number = take();
    std::signal(number, SIG_DFL);
    const sigset_t stopSet = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &stopSet, nullptr);
    ::raise(number);
    ::_exit(128 + number);
}
