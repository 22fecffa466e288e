// A full firmware update of a 256 KiB image through the emulated module, against
// the machine's floor: the same number of 8-byte-request / 4-byte-reply exchanges
// over a second pseudo-terminal by a bare poll() loop. Prints both rates, their
// ratio and the peak memory of this process (the emulator runs as its own process,
// so its bookkeeping does not count here).

#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "TALU_Updater.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {
constexpr int defaultImageKiB = 256;
const QByteArray benchKey = "6A09E667BB67AE853C6EF372A54FF53A";

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall time and the host side's processor time of one measurement.
struct Timing {
    double seconds = -1;
    double cpuSeconds = 0;
};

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

// `count` 8-byte requests, each waiting for a 4-byte reply; negative seconds on failure.
Timing hostLoop(int fd, int count)
{
    const char request[8] = { char(0xFF), 0x57, 0x04, 1, 2, 3, 4, char(0xB1) };
    char reply[4];
    const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < count; ++k)
        if (::write(fd, request, sizeof request) != sizeof request || !readFully(fd, reply, sizeof reply))
            return {};
    return { timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_THREAD) - cpuBefore };
}

// The machine's floor: the host loop against a bare poll() loop on a second pseudo-terminal.
Timing floorLoop(int count)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    termios raw {};
    tcgetattr(slave, &raw);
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
    module.join();
    ::close(slave);
    ::close(master);
    return timing;
}

// The host loop against the emulator (it answers each stray image word with a 4-byte
// message): what the emulator itself adds to an exchange.
Timing emulatorLoop(const QString& portName, int count)
{
    const int fd = ::open(portName.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return {};
    termios raw {};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    const Timing timing = hostLoop(fd, count);
    ::close(fd);
    return timing;
}

bool jumpToBootloader(const QString& portName)
{
    QSerialPort port(portName);
    port.setBaudRate(4);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.write(QByteArray::fromHex("0B00"));
    const bool written = port.waitForBytesWritten(1000);
    port.close();
    QThread::msleep(200);
    return written;
}

struct UpdateResult {
    int code = -1;
    int progressSignals = 0;
    Timing timing;
};

UpdateResult runUpdate(const QString& portName, const QString& filePath)
{
    UpdateResult result;
    TALU_Updater updater(portName, filePath);
    QEventLoop loop;
    QObject::connect(&updater, &TALU_Updater::updateProgress, [&result] { ++result.progressSignals; });
    QObject::connect(&updater, &TALU_Updater::statusCode, [&](int code) {
        result.code = code;
        loop.quit();
    });
    // The whole process: the update thread and the thread that receives its signals.
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    updater.start();
    loop.exec();
    result.timing = { timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - cpuBefore };
    updater.wait();
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Usage: tqn-bench-update [rounds] [image KiB]
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const int imageBytes = 1024 * (argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : defaultImageKiB);
    // hardware type, version, flash address, image size, one per word, verify
    const int exchanges = 4 + imageBytes / 4 + 1;
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    if (!dir.isValid() || !FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), benchKey))
        return 1;
    const QString firmware = dir.filePath("bench.enc");
    const QString keyFile = dir.filePath("key");
    // Written in chunks: the image must not raise this process's peak before the baseline.
    if (!FirmwareTestImage::writeEncryptedPattern(firmware, imageBytes, benchKey)
        || !FirmwareTestImage::writeFile(keyFile, benchKey))
        return 1;

    QProcess emulator;
    emulator.start(QStringLiteral(TQN_EMULATOR_PATH), { "--variant", "NA", "--key-file", keyFile });
    if (!emulator.waitForStarted() || !emulator.waitForReadyRead(5000))
        return 1;
    const QString portLine = QString::fromLocal8Bit(emulator.readLine()).trimmed();
    const QString portName = portLine.section(' ', 1);
    if (!portLine.startsWith("PORT ") || !jumpToBootloader(portName))
        return 1;

    // The machine is shared: alternate the two measurements and keep each one's best round.
    const long baseline = peakKiB();
    UpdateResult update;
    Timing updateBest;
    Timing emulatorBest;
    Timing floorBest;
    const auto keepBest = [](Timing& best, const Timing& timing) {
        if (best.seconds < 0 || (timing.seconds >= 0 && timing.seconds < best.seconds))
            best = timing;
    };
    for (int round = 0; round < rounds && update.code <= 0; ++round) {
        update = runUpdate(portName, firmware);
        const Timing againstEmulator = emulatorLoop(portName, exchanges);
        const Timing floor = floorLoop(exchanges);
        std::printf("round %d: update %.3f s (status code %d), bare loop against the emulator %.3f s, floor %.3f s\n",
            round + 1, update.timing.seconds, update.code, againstEmulator.seconds, floor.seconds);
        keepBest(updateBest, update.timing);
        keepBest(emulatorBest, againstEmulator);
        keepBest(floorBest, floor);
    }
    const long peak = peakKiB();
    emulator.terminate();
    emulator.waitForFinished();

    const auto report = [exchanges](const char* what, const Timing& timing) {
        std::printf("%-22s %.3f s, %.0f exchanges/s, host processor time %.1f us per exchange\n", what, timing.seconds,
            exchanges / timing.seconds, 1e6 * timing.cpuSeconds / exchanges);
    };
    std::printf("image                  %d bytes, %d exchanges, %d progress signals per update, best of %d\n",
        imageBytes, exchanges, update.progressSignals, rounds);
    report("update", updateBest);
    report("bare loop, emulator", emulatorBest);
    report("floor (poll loop)", floorBest);
    std::printf("ratio update/floor     %.2f (goal 1.25 or less)\n", updateBest.seconds / floorBest.seconds);
    std::printf(
        "ratio emulator/floor   %.2f (the emulated module's own share)\n", emulatorBest.seconds / floorBest.seconds);
    std::printf("ratio update/emulator  %.2f (the host's share)\n", updateBest.seconds / emulatorBest.seconds);
    std::printf("peak memory            baseline %ld KiB, after the updates %ld KiB, growth %ld KiB "
                "(goal: at most %d KiB, twice the file)\n",
        baseline, peak, peak - baseline, 2 * imageBytes / 1024);
    return update.code == 0 && floorBest.seconds > 0 ? 0 : 1;
}
