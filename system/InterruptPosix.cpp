#include "Interrupt.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalSockets[2] = { -1, -1 }; // the handler writes the signal's number into [0]
constexpr int stopSignals[] = { SIGINT, SIGTERM };

void noteSignal(int number)
{
    // Only async-signal-safe work here; the event loop does the rest.
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}
} // namespace

void Interrupt::watch(Second second)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return;
    // A handler must never block, not even when nobody reads for a while.
    ::fcntl(signalSockets[0], F_SETFL, O_NONBLOCK);
    ::fcntl(signalSockets[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &Interrupt::arrived);
    m_watch = notifier;
    struct sigaction action = {};
    action.sa_handler = &noteSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the first signal is handled, the second takes its default course at once.
    action.sa_flags = SA_RESTART | (second == Second::EndsProcess ? SA_RESETHAND : 0);
    for (const int number : stopSignals)
        ::sigaction(number, &action, nullptr);
}

void Interrupt::unwatch()
{
    for (const int number : stopSignals)
        std::signal(number, SIG_DFL);
    delete m_watch;
    m_watch = nullptr;
    for (int& socket : signalSockets) {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    }
}

int Interrupt::take()
{
    unsigned char byte = 0;
    if (signalSockets[1] >= 0 && ::read(signalSockets[1], &byte, 1) == 1)
        m_lastSignal = byte;
    return m_lastSignal != 0 ? m_lastSignal : SIGINT;
}

void Interrupt::endProcess()
{
    const int number = take();
    std::signal(number, SIG_DFL);
    ::raise(number);
    ::_exit(128 + number);
}
