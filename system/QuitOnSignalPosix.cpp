/*
 * Carries a signal from its handler to the event loop: handleSignal() writes a byte into one end
 * of a socket pair, the notifier on the other end calls quit(), and that runs the action as
 * ordinary code.
 */
#include "QuitOnSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalSockets[2] = { -1, -1 };
}

QuitOnSignal::QuitOnSignal(std::function<void()> onSignal)
    : action(std::move(onSignal))
{
    // Without the pair no handler is installed, and the signals keep their current effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitOnSignal::quit);
    watch = notifier;
    struct sigaction action = {};
    action.sa_handler = &QuitOnSignal::handleSignal;
    sigemptyset(&action.sa_mask);
    // Quitting waits for a running firmware update; a second signal ends the process at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal()
{
    // Default handling returns first, so that a later signal does not write to a closed socket.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete watch;
    for (int& socket : signalSockets) {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    }
}

void QuitOnSignal::handleSignal(int)
{
    // Only async-signal-safe work here; the event loop does the rest.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}

void QuitOnSignal::quit()
{
    char byte = 0;
    // An unread byte would make the notifier fire again.
    [[maybe_unused]] const ssize_t readBytes = ::read(signalSockets[1], &byte, 1);
    action();
}
