// tqn-port-holder: another program that has a port, for the tests of what tqnctl says about it.
// Usage: tqn-port-holder [--open DEVICE] [--lock LOCKFILE] [--flock DEVICE]
// Opens the device and/or takes the lock file as Qt's serial ports do, or opens a device and
// takes its exclusive flock as tqnctl does; prints "held" and keeps them until its standard
// input closes.

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QStringList>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // The lock file carries the application's name; a live lock needs it to match the process.
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString device = arguments.value(arguments.indexOf(QStringLiteral("--open")) + 1);
    const QString lockPath = arguments.value(arguments.indexOf(QStringLiteral("--lock")) + 1);
    const bool wantsDevice = arguments.contains(QStringLiteral("--open"));
    const bool wantsLock = arguments.contains(QStringLiteral("--lock"));
    const QString flockDevice = arguments.value(arguments.indexOf(QStringLiteral("--flock")) + 1);
    const bool wantsFlock = arguments.contains(QStringLiteral("--flock"));

    QLockFile lock(lockPath);
    if (wantsLock && !lock.tryLock()) {
        std::fprintf(stderr, "tqn-port-holder: cannot take %s\n", qPrintable(lockPath));
        return 1;
    }
    const int fd = wantsDevice ? ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY) : -1;
    if (wantsDevice && fd < 0) {
        std::perror("tqn-port-holder: open");
        return 1;
    }
    const int flockFd = wantsFlock ? ::open(QFile::encodeName(flockDevice).constData(), O_RDWR | O_NOCTTY) : -1;
    if (wantsFlock && (flockFd < 0 || ::flock(flockFd, LOCK_EX | LOCK_NB) != 0)) {
        std::perror("tqn-port-holder: flock");
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) { }
    if (fd >= 0)
        ::close(fd);
    if (flockFd >= 0)
        ::close(flockFd);
    return 0;
}
