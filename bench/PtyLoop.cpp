/*
 * Times a request and reply exchange over a pseudo-terminal whose other end is served by a thread
 * with a fixed reply. hostLoop drives the exchange on a given descriptor, floorLoop supplies the
 * terminal pair and the answering thread, and parallelFloorSeconds runs several of these at once.
 * A failed read or write ends its loop and comes back as a default Timing, whose negative seconds
 * mark the failure.
 */
#include "PtyLoop.h"

#include <QElapsedTimer>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool readFully(int fd, char* buffer, int count)
{
    int have = 0;
    while (have < count) {
        pollfd pfd { fd, POLLIN, 0 };
        if (::poll(&pfd, 1, 2000) <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer + have, size_t(count - have));
        if (n <= 0)
            return false;
        have += int(n);
    }
    return true;
}

Timing hostLoop(int fd, int count)
{
    const char request[8] = { char(0xFF), 0x57, 0x04, 1, 2, 3, 4, char(0xB1) };
    char reply[4];
    // Counted for the calling thread alone, so the answering thread's processor time stays out of
    // the figure.
    const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < count; ++k)
        if (::write(fd, request, sizeof request) != sizeof request || !readFully(fd, reply, sizeof reply))
            return {};
    return { timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_THREAD) - cpuBefore };
}

Timing floorLoop(int count)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    termios raw {};
    tcgetattr(slave, &raw);
    // Without raw mode the terminal would hold replies back until a line end and echo them to the
    // master.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::thread module([master, count] {
        char request[8];
        const char reply[4] = { char(0xFF), 0x53, 0x00, char(0xB1) };
        for (int k = 0; k < count && readFully(master, request, sizeof request); ++k)
            if (::write(master, reply, sizeof reply) != sizeof reply)
                return;
    });
    const Timing timing = hostLoop(slave, count);
    // If hostLoop gave up early, the thread ends through the time limit in readFully. The
    // descriptors stay open until it has.
    module.join();
    ::close(slave);
    ::close(master);
    return timing;
}

double parallelFloorSeconds(int loops, int count)
{
    // Sized before the threads start and written by each at its own index, so no lock is needed.
    std::vector<double> seconds(size_t(loops), -1);
    std::vector<std::thread> threads;
    for (int k = 0; k < loops; ++k)
        threads.emplace_back([&seconds, k, count] { seconds[size_t(k)] = floorLoop(count).seconds; });
    for (std::thread& thread : threads)
        thread.join();
    if (std::any_of(seconds.begin(), seconds.end(), [](double s) { return s <= 0; }))
        return -1;
    return *std::max_element(seconds.begin(), seconds.end());
}
