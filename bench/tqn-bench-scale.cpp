// A production run at scale: N emulated modules (each a tqn-emulator process of its own, so
// that only the host's memory is measured) updated by one `tqnctl update` with a 256 KiB
// image, for N = 1, 4, 16 and 32. Prints the total time over the one-module time, the
// host's peak memory and its processor time per exchange, with the goals; beside them the
// machine's own floor, the same exchanges as N bare loops on N pseudo-terminals at once.

#include "BenchArgument.h"
#include "FirmwareTestImage.h"
#include "PtyLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int defaultImageKiB = 256;
constexpr int defaultHostCpus = 4;
constexpr double timeGoal = 1.3; // 16 modules against one
constexpr int moduleShareGoalKiB = 256;
const QByteArray benchKey = "6A09E667BB67AE853C6EF372A54FF53A";

struct HostRun {
    int exitCode = -1;
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
};

// The first `count` processors of those this process may run on, so that an outer taskset holds.
cpu_set_t hostProcessors(int count)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, &chosen);
    }
    return chosen;
}

QString processorList(const cpu_set_t& cpus)
{
    QStringList numbers;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &cpus))
            numbers << QString::number(cpu);
    }
    return numbers.join(QLatin1Char(','));
}

// tqnctl as a child on `cpus`, its output discarded; its own resource use from wait4, so that
// nothing else is counted.
HostRun runHost(const QStringList& arguments, const QString& home, const cpu_set_t& cpus)
{
    std::vector<QByteArray> storage;
    storage.push_back(QByteArrayLiteral(TQNCTL_PATH));
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray homeValue = home.toLocal8Bit();
    const QByteArray configValue = (home + QStringLiteral("/config")).toLocal8Bit();
    const QByteArray dataValue = (home + QStringLiteral("/data")).toLocal8Bit();

    HostRun run;
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child == 0) {
        if (CPU_COUNT(&cpus) > 0)
            ::sched_setaffinity(0, sizeof cpus, &cpus);
        ::setenv("HOME", homeValue.constData(), 1);
        ::setenv("XDG_CONFIG_HOME", configValue.constData(), 1);
        ::setenv("XDG_DATA_HOME", dataValue.constData(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv.front(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Usage: tqn-bench-scale [largest N] [image KiB] [host processors]
    const int largest = benchArgument(argc, argv, 1, 32);
    const int imageBytes = 1024 * benchArgument(argc, argv, 2, defaultImageKiB);
    const cpu_set_t hostCpuSet = hostProcessors(benchArgument(argc, argv, 3, defaultHostCpus));
    const int hostCpus = CPU_COUNT(&hostCpuSet);
    QList<int> counts;
    for (const int n : { 1, 4, 16, 32 }) {
        if (n <= largest)
            counts.append(n);
    }
    // hardware type, version, flash address, image size, one per word, verify
    const int exchanges = 4 + imageBytes / 4 + 1;

    QTemporaryDir dir;
    const QString home = dir.path();
    const QString firmware = dir.filePath(QStringLiteral("TQN_Pro_NA_bench.enc"));
    const QString keyFile = dir.filePath(QStringLiteral("key"));
    if (!dir.isValid() || !QDir(home).mkpath(QStringLiteral("config/tqn"))
        || !FirmwareTestImage::writeEncryptedPattern(firmware, imageBytes, benchKey)
        || !FirmwareTestImage::writeFile(keyFile, benchKey))
        return 1;
    QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSettings settings(home + QStringLiteral("/config/tqn/tqn-configurator.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("FirmwareKeys/TQN_Pro_NA"), QString::fromLatin1(benchKey));
    }

    // Modules boot their new firmware after each update, so one set serves every run.
    std::vector<std::unique_ptr<QProcess>> emulators;
    QStringList ports;
    for (int k = 0; k < counts.last(); ++k) {
        auto emulator = std::make_unique<QProcess>();
        emulator->start(QStringLiteral(TQN_EMULATOR_PATH),
            { QStringLiteral("--key-file"), keyFile, QStringLiteral("--reboot-after-update") });
        if (!emulator->waitForStarted() || !emulator->waitForReadyRead(5000))
            return 1;
        const QString line = QString::fromLocal8Bit(emulator->readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PORT ")))
            return 1;
        ports.append(line.section(QLatin1Char(' '), 1));
        emulators.push_back(std::move(emulator));
    }

    const HostRun idle = runHost({ QStringLiteral("keys"), QStringLiteral("status") }, home, hostCpuSet);
    std::printf("image %d bytes, %d exchanges per module; host tqnctl on %d processor(s) (%s, of those this run may "
                "use); emulators as %d processes\n",
        imageBytes, exchanges, hostCpus, qPrintable(processorList(hostCpuSet)), int(emulators.size()));
    std::printf("host baseline (tqnctl keys status): peak %ld KiB\n", idle.peakKiB);
    std::printf("%7s %9s %9s %10s %11s %17s %16s %10s\n", "modules", "time s", "time/one", "peak KiB", "growth KiB",
        "KiB/added module", "cpu us/exchange", "floor/one");
    double oneModule = 0;
    double oneFloor = 0;
    double floorAt16 = -1;
    double secondsAt16 = -1;
    long onePeak = 0;
    double ratioAt16 = -1;
    long shareAt16 = -1;
    bool allOk = true;
    for (const int n : qAsConst(counts)) {
        QStringList arguments { QStringLiteral("update"), firmware };
        for (int k = 0; k < n; ++k)
            arguments << QStringLiteral("--port") << ports.at(k);
        // One port is a production run too when it writes a report; the same path for every N.
        arguments << QStringLiteral("--report") << dir.filePath(QStringLiteral("units.csv"));
        const HostRun run = runHost(arguments, home, hostCpuSet);
        // The same exchanges as bare loops, n at once: how far the machine's pseudo-terminals
        // themselves let n lines run side by side.
        const double floor = parallelFloorSeconds(n, exchanges);
        if (n == 1)
            oneFloor = floor;
        allOk = allOk && run.exitCode == 0;
        if (n == 1) {
            oneModule = run.seconds;
            onePeak = run.peakKiB;
        }
        const long growth = run.peakKiB - idle.peakKiB;
        // What each module beyond the first adds: its threads, port and buffers, never an image.
        const long share = n > 1 ? (run.peakKiB - onePeak) / (n - 1) : 0;
        if (n == 16) {
            ratioAt16 = run.seconds / oneModule;
            floorAt16 = floor;
            secondsAt16 = run.seconds;
            shareAt16 = share;
        }
        std::printf("%7d %9.3f %9.2f %10ld %11ld %17ld %16.1f %10.2f%s\n", n, run.seconds, run.seconds / oneModule,
            run.peakKiB, growth, share, 1e6 * run.cpuSeconds / (double(n) * exchanges), floor / oneFloor,
            run.exitCode == 0 ? "" : qPrintable(QStringLiteral("  (exit %1)").arg(run.exitCode)));
    }
    if (ratioAt16 > 0) {
        std::printf("16 modules / one      %.2f (goal %.1f or less on %d processors: %s)\n", ratioAt16, timeGoal,
            hostCpus, ratioAt16 <= timeGoal ? "met" : "missed");
        std::printf("16 bare loops / one   %.2f (the machine's floor, %.3f s against %.3f s: 16 pseudo-terminal "
                    "lines side by side, no tool)\n",
            floorAt16 / oneFloor, floorAt16, oneFloor);
        // One module's time with its exchanges as slow as the floor's at 16: what the tool would take
        // if it added nothing of its own to running 16 modules at once.
        const double predicted = oneModule - oneFloor + floorAt16;
        std::printf("16 modules / floor's  %.2f (against %.3f s: one module's time with its exchanges as slow as "
                    "16 bare loops side by side)\n",
            secondsAt16 / predicted, predicted);
        std::printf("one module's growth   %ld KiB over the baseline (goal: no more than the image's two buffers, "
                    "%d KiB, and a small share)\n",
            onePeak - idle.peakKiB, 2 * imageBytes / 1024);
        std::printf("each added module     %ld KiB (goal %d KiB or less: threads and port, never another image)\n",
            shareAt16, moduleShareGoalKiB);
    }
    for (auto& emulator : emulators) {
        emulator->terminate();
        emulator->waitForFinished();
    }
    return allOk ? 0 : 1;
}
