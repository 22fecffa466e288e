/*
 * Holds back SIGINT and SIGTERM, makes them readable through a signalfd, and can end the process
 * by the one received.
 */
#include "Interrupt.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

Interrupt::Interrupt()
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    m_fd = ::signalfd(-1, &m_signals, SFD_CLOEXEC);
}

Interrupt::~Interrupt()
{
    if (m_fd >= 0)
        ::close(m_fd);
    pthread_sigmask(SIG_UNBLOCK, &m_signals, nullptr);
}

int Interrupt::take()
{
    signalfd_siginfo info {};
    if (::read(m_fd, &info, sizeof info) == sizeof info)
        return int(info.ssi_signo);
    return SIGINT;
}

void Interrupt::endProcess()
{
    endBy(take());
}

void Interrupt::endBy(int number)
{
    // The default action is restored before unblocking, so a pending signal ends the process at
    // once. Otherwise SIGINT, number 2, exits with 130.
    std::signal(number, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &m_signals, nullptr);
    ::raise(number);
    ::_exit(128 + number);
}
