// The whole story of a firmware update's speed, in one run with the rounds interleaved, so
// that a shared machine's moods fall on every figure alike:
//  - the update of an image through the real worker against tqn-emulator on a pseudo-terminal;
//  - the same number of 8-byte-request / 4-byte-reply exchanges by a bare poll() loop against
//    that emulator, and against a bare poll() loop on a second pseudo-terminal (the floor);
//  - the update against tqn-emulator --line-timing, beside the line's own time at 921600 baud
//    (goal: within 1.05 of it) and the emulator's processor time per exchange against the
//    untimed update's (goal: at most 1.3 times),
//    and a shorter bare loop against that emulator: the emulated line's own ratio to its line,
//    printed beside the tool's, so that the tool's share of the line-timed update is seen apart
//    from the emulated line's.
// Prints medians and bests, the ratios with their goals, processor time per exchange and the
// memory an update holds (the emulators run as processes of their own, so their bookkeeping
// does not count here): the heap it holds at its end, the worker's two buffers, and beside
// them the process's resident growth, which holds more than the update.
//
// Usage: tqn-bench-update [ROUNDS [IMAGE_KIB [TIMED_ROUNDS [TIMED_IMAGE_KIB]]]]
//        defaults 7 rounds of 256 KiB; 3 line-timed rounds of 256 KiB (about 9 s each)

#include "BenchArgument.h"
#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "PtyLoop.h"
#include "TALU_Updater.h"
#include "TALU_Updater_Worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {
constexpr int defaultRounds = 7;
constexpr int defaultImageKiB = 256;
constexpr int defaultTimedRounds = 3;
constexpr int timedLoopExchanges = 8192; // about a second of line
constexpr int exchangeBytes = 8 + 4;
constexpr double bootloaderBaud = 921600;
constexpr double updateGoal = 1.25; // update / floor, medians
constexpr double timedGoal = 1.15; // line-timed update / line, over the emulated line's own ratio, medians
constexpr double lineGoal = 1.05; // line-timed update / line, medians, on a quiet machine
constexpr double pacingCpuGoal = 1.3; // emulator's processor time per exchange, line-timed update / update
const QByteArray benchKey = "6A09E667BB67AE853C6EF372A54FF53A";

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Bytes the allocator has handed out and not had back, over every arena and mapping.
long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return long(info.uordblks + info.hblkhd);
}

// Resident KiB by a walk of the page tables. getrusage's peak is read from counters that the
// kernel keeps per processor and sums only now and then, so on a machine of many processors it
// can be off by a few hundred KiB either way.
long residentKiB()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = rollup.readLine(); !line.isEmpty(); line = rollup.readLine())
        if (line.startsWith("Rss:"))
            return line.mid(4).trimmed().split(' ').first().toLong();
    return 0;
}

// User and system time of another process so far, from /proc (fields 14 and 15).
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces; the fields after it are counted from its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The rounds of one kind of measurement.
class Series {
public:
    void add(const Timing& timing) { m_timings.push_back(timing); }
    bool complete() const
    {
        return !m_timings.empty()
            && std::all_of(m_timings.begin(), m_timings.end(), [](const Timing& t) { return t.seconds > 0; });
    }
    double bestSeconds() const { return m_timings.empty() ? -1 : sorted(&Timing::seconds).front(); }
    double medianSeconds() const { return median(&Timing::seconds); }
    double medianCpuSeconds() const { return median(&Timing::cpuSeconds); }
    double medianEmulatorCpuSeconds() const { return median(&Timing::emulatorCpuSeconds); }
    int rounds() const { return int(m_timings.size()); }

private:
    std::vector<double> sorted(double Timing::*field) const
    {
        std::vector<double> values;
        for (const Timing& timing : m_timings)
            values.push_back(timing.*field);
        std::sort(values.begin(), values.end());
        return values;
    }
    double median(double Timing::*field) const
    {
        const std::vector<double> values = sorted(field);
        if (values.empty())
            return -1;
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::vector<Timing> m_timings;
};

// tqn-emulator as a process of its own, sent to its bootloader.
class Emulator {
public:
    bool start(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(TQN_EMULATOR_PATH), arguments);
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(5000))
            return false;
        const QString portLine = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        m_portName = portLine.section(' ', 1);
        return portLine.startsWith("PORT ") && jumpToBootloader();
    }
    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }
    QString portName() const { return m_portName; }
    double cpuSeconds() const { return processCpuSeconds(m_process.processId()); }

private:
    bool jumpToBootloader()
    {
        QSerialPort port(m_portName);
        port.setBaudRate(4);
        if (!port.open(QIODevice::ReadWrite))
            return false;
        port.write(QByteArray::fromHex("0B00"));
        const bool written = port.waitForBytesWritten(1000);
        port.close();
        QThread::msleep(200);
        return written;
    }

    QProcess m_process;
    QString m_portName;
};

// The host loop against the emulator (it answers each stray image word with a 4-byte
// message): what the emulator itself adds to an exchange.
Timing emulatorLoop(const Emulator& emulator, int count)
{
    const int fd = ::open(emulator.portName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return {};
    termios raw {};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    // The rate the updater sets: a line-timed emulator paces by it.
    cfsetspeed(&raw, B921600);
    tcsetattr(fd, TCSANOW, &raw);
    const double emulatorBefore = emulator.cpuSeconds();
    Timing timing = hostLoop(fd, count);
    timing.emulatorCpuSeconds = emulator.cpuSeconds() - emulatorBefore;
    ::close(fd);
    return timing;
}

struct UpdateResult {
    int code = -1;
    int progressSignals = 0;
    Timing timing;
    // Taken as the status code arrives, while the worker still holds its buffers.
    long heapHeld = 0;
    long residentKiB = 0;
    // fileBytes and decryptedBytes, a buffer they share counted once.
    long bufferBytes = 0;
};

long workerBufferBytes(const TALU_Updater_Worker* worker)
{
    if (!worker)
        return 0;
    const bool shared = worker->decryptedBytes.constData() == worker->fileBytes.constData();
    return worker->fileBytes.size() + (shared ? 0 : worker->decryptedBytes.size());
}

UpdateResult runUpdate(const Emulator& emulator, const QString& filePath)
{
    UpdateResult result;
    TALU_Updater updater(emulator.portName(), filePath);
    QEventLoop loop;
    QObject::connect(&updater, &TALU_Updater::updateProgress, [&result] { ++result.progressSignals; });
    const long heapBefore = heapInUse();
    QObject::connect(&updater, &TALU_Updater::statusCode, [&](int code) {
        result.code = code;
        result.heapHeld = heapInUse() - heapBefore;
        result.residentKiB = residentKiB();
        loop.quit();
    });
    // The whole process: the update thread and the thread that receives its signals.
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const double emulatorBefore = emulator.cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    updater.start();
    loop.exec();
    result.timing
        = { timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - cpuBefore, emulator.cpuSeconds() - emulatorBefore };
    updater.wait();
    result.bufferBytes = workerBufferBytes(updater.finishedWorker());
    return result;
}

// hardware type, version, flash address, image size, one per word, verify
int exchangeCount(int imageBytes)
{
    return 4 + imageBytes / 4 + 1;
}

// What the bytes of a whole update take on the line itself, at 10 bits per byte: requests and
// replies of hardware type (4 + 8), version (4 + 7), flash address, image size and every word
// (8 + 4 each), the transfer-complete message (4) and verify (8 + 4).
double lineSeconds(int imageBytes)
{
    const qint64 bytes = 12 + 11 + 12 + 12 + qint64(imageBytes / 4) * exchangeBytes + 4 + 12;
    return double(bytes) * 10 / bootloaderBaud;
}

double loopLineSeconds(int exchanges)
{
    return double(exchanges) * exchangeBytes * 10 / bootloaderBaud;
}

void report(const char* what, const Series& series, int exchanges)
{
    const double median = series.medianSeconds();
    std::printf("%-22s median %.3f s, best %.3f s, %.0f exchanges/s; processor time per exchange: host %.1f us", what,
        median, series.bestSeconds(), exchanges / median, 1e6 * series.medianCpuSeconds() / exchanges);
    if (series.medianEmulatorCpuSeconds() >= 0)
        std::printf(", emulator %.1f us", 1e6 * series.medianEmulatorCpuSeconds() / exchanges);
    std::printf("\n");
}

// The machine's load over 1, 5 and 15 minutes, as /proc/loadavg has it.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() < 3 ? QByteArray("unknown") : fields.mid(0, 3).join(' ');
}

const char* verdict(bool met)
{
    return met ? "met" : "missed";
}

void ratio(const char* what, double median, double best, const char* note)
{
    std::printf("%-22s median %.2f, best %.2f %s\n", what, median, best, note);
}

// What the updates held, first and largest.
struct Memory {
    long firstHeld = -1;
    long largestHeld = 0;
    long largestBuffers = 0;
    long firstResidentKiB = 0;
    long largestResidentKiB = 0;

    void add(const UpdateResult& update)
    {
        if (firstHeld < 0) {
            firstHeld = update.heapHeld;
            firstResidentKiB = update.residentKiB;
        }
        largestHeld = qMax(largestHeld, update.heapHeld);
        largestBuffers = qMax(largestBuffers, update.bufferBytes);
        largestResidentKiB = qMax(largestResidentKiB, update.residentKiB);
    }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = benchArgument(argc, argv, 1, defaultRounds);
    const int imageBytes = 1024 * benchArgument(argc, argv, 2, defaultImageKiB);
    const int timedRounds = benchArgument(argc, argv, 3, defaultTimedRounds);
    const int timedImageBytes = 1024 * benchArgument(argc, argv, 4, defaultImageKiB);
    const int exchanges = exchangeCount(imageBytes);
    const int timedExchanges = exchangeCount(timedImageBytes);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    if (!dir.isValid() || !FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), benchKey))
        return 1;
    const QString firmware = dir.filePath("bench.enc");
    const QString timedFirmware = timedImageBytes == imageBytes ? firmware : dir.filePath("timed.enc");
    const QString keyFile = dir.filePath("key");
    // Written in chunks: the image must not raise this process's peak before the baseline.
    if (!FirmwareTestImage::writeEncryptedPattern(firmware, imageBytes, benchKey)
        || !FirmwareTestImage::writeEncryptedPattern(timedFirmware, timedImageBytes, benchKey)
        || !FirmwareTestImage::writeFile(keyFile, benchKey))
        return 1;

    const QStringList arguments { "--variant", "NA", "--key-file", keyFile };
    Emulator emulator;
    Emulator timedEmulator;
    if (!emulator.start(arguments) || !timedEmulator.start(arguments + QStringList { "--line-timing" }))
        return 1;

    // The machine is shared: the kinds take turns, the long line-timed rounds spread among the others.
    const QByteArray loadBefore = loadAverage();
    const long baseline = peakKiB();
    const long residentBaseline = residentKiB();
    Memory memory;
    Series updates;
    Series emulatorLoops;
    Series floors;
    Series timedUpdates;
    Series timedLoops;
    int progressSignals = 0;
    int timedProgressSignals = 0;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        const UpdateResult update = runUpdate(emulator, firmware);
        const Timing againstEmulator = emulatorLoop(emulator, exchanges);
        const Timing floor = floorLoop(exchanges);
        std::printf("round %d: update %.3f s (status code %d), bare loop against the emulator %.3f s, floor %.3f s\n",
            round + 1, update.timing.seconds, update.code, againstEmulator.seconds, floor.seconds);
        std::fflush(stdout);
        updates.add(update.timing);
        memory.add(update);
        emulatorLoops.add(againstEmulator);
        floors.add(floor);
        progressSignals = update.progressSignals;
        failed = update.code != 0;
        for (int k = round * timedRounds / rounds; k < (round + 1) * timedRounds / rounds && !failed; ++k) {
            const UpdateResult timed = runUpdate(timedEmulator, timedFirmware);
            const Timing timedLoop = emulatorLoop(timedEmulator, timedLoopExchanges);
            std::printf("         line-timed update %.3f s (status code %d), bare loop against it %.3f s\n",
                timed.timing.seconds, timed.code, timedLoop.seconds);
            std::fflush(stdout);
            timedUpdates.add(timed.timing);
            memory.add(timed);
            timedLoops.add(timedLoop);
            timedProgressSignals = timed.progressSignals;
            failed = timed.code != 0;
        }
    }
    const long peak = peakKiB();
    const QByteArray loadAfter = loadAverage();
    emulator.stop();
    timedEmulator.stop();
    if (failed || !updates.complete() || !emulatorLoops.complete() || !floors.complete() || !timedUpdates.complete()
        || !timedLoops.complete()) {
        std::printf("a round failed: no figures\n");
        return 1;
    }

    const double line = lineSeconds(timedImageBytes);
    std::printf("\nload average           %s at the start, %s at the end (1, 5, 15 minutes)\n", loadBefore.constData(),
        loadAfter.constData());
    std::printf("image                  %d bytes, %d exchanges, %d progress signals per update, %d rounds\n",
        imageBytes, exchanges, progressSignals, rounds);
    report("update", updates, exchanges);
    report("bare loop, emulator", emulatorLoops, exchanges);
    report("floor (poll loop)", floors, exchanges);
    std::printf("line-timed image       %d bytes, %d exchanges, %d progress signals per update, %d rounds\n",
        timedImageBytes, timedExchanges, timedProgressSignals, timedRounds);
    report("line-timed update", timedUpdates, timedExchanges);
    std::printf(
        "line's own time        %.3f s (every byte of the update, 10 bits each at %.0f baud)\n", line, bootloaderBaud);
    report("bare loop, line-timed", timedLoops, timedLoopExchanges);
    const double loopLine = loopLineSeconds(timedLoopExchanges);
    std::printf(
        "its line's own time    %.3f s (%d exchanges of %d bytes)\n", loopLine, timedLoopExchanges, exchangeBytes);

    const double updateRatio = updates.medianSeconds() / floors.medianSeconds();
    const double timedRatio = timedUpdates.medianSeconds() / line;
    char goal[96];
    std::snprintf(
        goal, sizeof goal, "(goal %.2f or less: %s)", updateGoal, updateRatio <= updateGoal ? "met" : "missed");
    ratio("ratio update/floor", updateRatio, updates.bestSeconds() / floors.bestSeconds(), goal);
    ratio("ratio emulator/floor", emulatorLoops.medianSeconds() / floors.medianSeconds(),
        emulatorLoops.bestSeconds() / floors.bestSeconds(), "(the emulated module's own share)");
    ratio("ratio update/emulator", updates.medianSeconds() / emulatorLoops.medianSeconds(),
        updates.bestSeconds() / emulatorLoops.bestSeconds(), "(the host's share)");
    // The emulated line alone beside the tool: it runs slower than the line by the pseudo-terminal's
    // own latency, which a real line does not have; the goal is on what the tool adds to that.
    const double ownRatio = timedLoops.medianSeconds() / loopLine;
    std::printf("ratio line-timed/line  median %.2f, best %.2f; the emulated line's own: median %.2f, best %.2f (bare "
                "loop/its line)\n",
        timedRatio, timedUpdates.bestSeconds() / line, ownRatio, timedLoops.bestSeconds() / loopLine);
    std::printf("ratio line-timed/line  median %.2f (goal %.2f or less on a quiet machine: %s)\n", timedRatio, lineGoal,
        verdict(timedRatio <= lineGoal));
    const double pacingCpu
        = (timedUpdates.medianEmulatorCpuSeconds() / timedExchanges) / (updates.medianEmulatorCpuSeconds() / exchanges);
    std::printf("ratio emulator's processor time per exchange, line-timed/untimed update  median %.2f (goal %.2f or "
                "less: %s)\n",
        pacingCpu, pacingCpuGoal, verdict(pacingCpu <= pacingCpuGoal));
    const double toolShare = timedRatio / ownRatio;
    std::printf("ratio tool's share     median %.2f (line-timed/line over the emulated line's own; goal %.2f or less: "
                "%s)\n",
        toolShare, timedGoal, verdict(toolShare <= timedGoal));
    const int largestKiB = qMax(imageBytes, timedImageBytes) / 1024;
    const long bufferKiB = memory.largestBuffers / 1024;
    std::printf("memory an update holds heap at its end: first update %ld KiB, largest %ld KiB; of it the worker's "
                "buffers %ld KiB (goal: at most %d KiB, twice the file: %s), the rest %ld KiB (its thread and port, "
                "not growing with the image)\n",
        memory.firstHeld / 1024, memory.largestHeld / 1024, bufferKiB, 2 * largestKiB,
        bufferKiB <= 2 * largestKiB ? "met" : "missed", (memory.largestHeld - memory.largestBuffers) / 1024);
    std::printf("resident growth        first update %ld KiB, all rounds %ld KiB (getrusage's peak: %ld KiB); "
                "beyond the heap held: glibc's arenas keep freed buffers for reuse, an update thread's stack, "
                "library code run for the first time\n",
        memory.firstResidentKiB - residentBaseline, memory.largestResidentKiB - residentBaseline, peak - baseline);
    return 0;
}
