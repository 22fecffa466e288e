// A production station at scale: the station of the production library on a rig of 1, 4 and 16
// emulated slots, each unit updated with a 256 KiB image, restarted, configured from a profile and
// read back. An operator pulls each unit as soon as its row is written, leaves the slot empty for
// a moment and plugs the next unit. Prints, for each size of station: units per minute, that rate
// over one slot's, the time from each plug to the unit's first frame, and the station's processor
// time per unit (the emulated units' own serving threads left out); beside them the rate the
// machine's own floor allows, from N bare pseudo-terminal loops side by side, with the goals.
//
// Usage: tqn-bench-station [UNITS_PER_SLOT [IMAGE_KIB [LARGEST_STATION]]]
//        defaults 3 units per slot, 256 KiB, stations of 1, 4 and 16 slots

#include "BenchArgument.h"
#include "EmulatorRig.h"
#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "PtyLoop.h"
#include "Slot.h"
#include "Station.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
constexpr int defaultUnitsPerSlot = 3;
constexpr int defaultImageKiB = 256;
constexpr int defaultLargest = 16;
// How long a pulled slot stays empty: longer than the station's look at its ports (Slot::pollMs), as a
// hand swapping units takes.
constexpr int emptyMs = 500;
static_assert(emptyMs > 2 * Slot::pollMs, "the station must see each pulled slot empty");
constexpr double rateGoal = 0.9; // 16 slots' rate over the floor's
constexpr double firstFrameGoalSeconds = 1.3; // 1.5 s with margin
const QByteArray benchKey = "6A09E667BB67AE853C6EF372A54FF53A";

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Files {
    QString firmware;
    QString profile;
    QString reportFolder;
};

// The profile a unit gets once it runs the updated firmware: two parameters differ from a new unit's.
QByteArray profileText()
{
    const QString build = QString::number(EmulatorRig::updatedBuild, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    return QStringLiteral("{ \"version\": \"V%1.%2.%3 %4\", \"configVersion\": 3, \"parameters\": { \"powerLevel\": "
                          "27, \"uartBaudRate\": 57600, \"radioIdHigh\": 0, \"radioIdLow\": 0 } }")
        .arg(EmulatorRig::updatedMajor)
        .arg(EmulatorRig::updatedMinor)
        .arg(EmulatorRig::updatedPatch)
        .arg(build)
        .toLatin1();
}

struct Run {
    int stationSize = 0;
    int units = 0;
    int failed = 0;
    double seconds = 0;
    double stationCpuSeconds = 0;
    std::vector<double> firstFrameSeconds; // one per unit
    bool complete = false;
};

// The hands at the rig: plug every slot, pull each unit once its row is written, plug the next
// after emptyMs, until each slot has had its units.
class Operator {
public:
    Operator(EmulatorRig& rig, int unitsPerSlot)
        : m_rig(rig)
        , m_unitsPerSlot(unitsPerSlot)
        , m_firstFrameNs(size_t(rig.slotCount()))
        , m_plugNs(size_t(rig.slotCount()), 0)
    {
        m_rig.setUnitSetup([this](int slot, int, ModuleEmulator& unit) {
            unit.setVariantKey(benchKey);
            unit.setRebootAfterUpdate(true);
            unit.setTranscriptLimit(0);
            std::atomic<qint64>* first = &m_firstFrameNs[size_t(slot - 1)];
            first->store(0);
            unit.setRequestObserver([first](const ModuleEmulator::Frame&, const QByteArray&) {
                qint64 none = 0;
                first->compare_exchange_strong(none, nowNs());
            });
        });
    }

    bool plug(int slot)
    {
        m_plugNs[size_t(slot - 1)] = nowNs();
        return m_rig.plug(slot);
    }

    // Called on the row of the unit in `slot`.
    void unitDone(int slot)
    {
        const qint64 first = m_firstFrameNs[size_t(slot - 1)].load();
        if (first > 0)
            m_firstFrameSeconds.push_back(double(first - m_plugNs[size_t(slot - 1)]) / 1e9);
        pull(slot);
        if (m_rig.unitsPlugged(slot) < m_unitsPerSlot)
            QTimer::singleShot(emptyMs, [this, slot] { plug(slot); });
    }

    void pullAll()
    {
        for (int slot = 1; slot <= m_rig.slotCount(); ++slot)
            pull(slot);
    }

    double emulatorCpuSeconds() const { return double(m_emulatorCpuNs) / 1e9; }
    const std::vector<double>& firstFrameSeconds() const { return m_firstFrameSeconds; }

private:
    void pull(int slot)
    {
        if (!m_rig.unplug(slot))
            return;
        // Known once the unit has stopped serving; its successor replaces it.
        m_emulatorCpuNs += m_rig.unit(slot)->servingCpuNs();
    }

    EmulatorRig& m_rig;
    const int m_unitsPerSlot;
    std::vector<std::atomic<qint64>> m_firstFrameNs;
    std::vector<qint64> m_plugNs;
    std::vector<double> m_firstFrameSeconds;
    qint64 m_emulatorCpuNs = 0;
};

int slotOf(const EmulatorRig& rig, const QString& port)
{
    for (int slot = 1; slot <= rig.slotCount(); ++slot) {
        if (port == rig.linkPath(slot))
            return slot;
    }
    return 0;
}

Run runStation(int stationSize, int unitsPerSlot, const Files& files, const QString& folder)
{
    Run run;
    run.stationSize = stationSize;
    EmulatorRig rig(stationSize, folder + QStringLiteral("/slot"));
    Operator hands(rig, unitsPerSlot);
    Station::Options options;
    options.firmwareFile = files.firmware;
    options.profileFile = files.profile;
    for (int slot = 1; slot <= stationSize; ++slot)
        options.ports << rig.linkPath(slot);
    options.reportFile = files.reportFolder + QStringLiteral("/station-%1.csv").arg(stationSize);
    options.count = stationSize * unitsPerSlot;
    Station station(options);
    QEventLoop loop;
    QObject::connect(&station, &Station::unitFinished, [&](const UnitRecord& record) {
        ++run.units;
        if (!record.passed()) {
            ++run.failed;
            std::printf("  unit failed in %s (code %d, firmware before \"%s\", after \"%s\"): %s\n",
                qPrintable(record.slot), record.code, qPrintable(record.firmwareVersion),
                qPrintable(record.firmwareVersionAfter), qPrintable(record.message));
        }
        // After the station's own handlers: the row is written first.
        const int slot = slotOf(rig, record.slot);
        QTimer::singleShot(0, [&hands, slot] { hands.unitDone(slot); });
    });
    QObject::connect(&station, &Station::finished, &loop, &QEventLoop::quit);
    // Far beyond any run: a station that stops handling units ends the benchmark instead of hanging it.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);

    QString error;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    for (int slot = 1; slot <= stationSize; ++slot) {
        if (!hands.plug(slot))
            return run;
    }
    if (!station.start(&error)) {
        std::printf("the station does not start: %s\n", qPrintable(error));
        return run;
    }
    loop.exec();
    run.seconds = clock.nsecsElapsed() / 1e9;
    hands.pullAll();
    run.stationCpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore - hands.emulatorCpuSeconds();
    run.firstFrameSeconds = hands.firstFrameSeconds();
    run.complete = run.units == options.count && station.passed() + station.failed() == run.units;
    return run;
}

// The best of a few: a shared machine only ever makes the loops slower.
double bestFloorSeconds(int loops, int exchanges)
{
    constexpr int tries = 3;
    double best = -1;
    for (int k = 0; k < tries; ++k) {
        const double seconds = parallelFloorSeconds(loops, exchanges);
        if (seconds <= 0)
            return -1;
        best = best < 0 ? seconds : qMin(best, seconds);
    }
    return best;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double largest(const std::vector<double>& values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int unitsPerSlot = benchArgument(argc, argv, 1, defaultUnitsPerSlot);
    const int imageBytes = 1024 * benchArgument(argc, argv, 2, defaultImageKiB);
    const int largestStation = benchArgument(argc, argv, 3, defaultLargest);
    QList<int> sizes;
    for (const int n : { 1, 4, 16 }) {
        if (n <= largestStation)
            sizes << n;
    }
    // hardware type, version, flash address, image size, one per word, verify
    const int exchanges = 4 + imageBytes / 4 + 1;

    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    Files files { dir.filePath(QStringLiteral("TQN_Pro_NA_bench.enc")), dir.filePath(QStringLiteral("bench.json")),
        dir.path() };
    QFile profile(files.profile);
    if (!dir.isValid() || !FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), benchKey)
        || !FirmwareTestImage::writeEncryptedPattern(files.firmware, imageBytes, benchKey)
        || !profile.open(QIODevice::WriteOnly) || profile.write(profileText()) < 0 || !profile.flush())
        return 1;
    profile.close();

    std::printf("image %d bytes (%d exchanges), a profile of 2 changes, %d units per slot; a pulled slot stays "
                "empty %d ms\n",
        imageBytes, exchanges, unitsPerSlot, emptyMs);
    // Each station's floor right after it, never beside it: a shared machine's load then falls on both alike.
    std::vector<Run> runs;
    std::vector<double> floors;
    for (const int n : qAsConst(sizes)) {
        runs.push_back(runStation(n, unitsPerSlot, files, dir.path()));
        floors.push_back(bestFloorSeconds(n, exchanges));
        std::printf("  station of %d: %d units in %.2f s%s; %d bare loops side by side %.3f s (best of 3)\n", n,
            runs.back().units, runs.back().seconds, runs.back().complete ? "" : " (incomplete)", n, floors.back());
        std::fflush(stdout);
    }
    const Run& one = runs.front();
    const double oneRate = 60.0 * one.units / one.seconds;
    const double oneUnitSeconds = one.seconds / unitsPerSlot; // a slot's unit, from plug to plug
    std::printf("\n%5s %6s %7s %9s %8s %11s %10s %9s %15s %15s %12s\n", "slots", "units", "time s", "units/min",
        "rate/one", "loops/one", "floor/one", "of floor", "first frame med", "first frame max", "cpu ms/unit");
    double ofFloorAt16 = -1;
    double worstFirstFrame = 0;
    bool allPassed = true;
    for (size_t k = 0; k < runs.size(); ++k) {
        const Run& run = runs[k];
        const int n = run.stationSize;
        const double rate = 60.0 * run.units / run.seconds;
        // N loops side by side against one: the machine's pseudo-terminals alone.
        const double loopsRatio = n * floors.front() / floors[k];
        // The rate the floor allows N slots: each unit as long as one slot's, with its exchanges
        // as slow as N bare loops side by side.
        const double floorRatio = n * oneUnitSeconds / (oneUnitSeconds - floors.front() + floors[k]);
        const double ofFloor = (rate / oneRate) / floorRatio;
        if (n == 16)
            ofFloorAt16 = ofFloor;
        worstFirstFrame = qMax(worstFirstFrame, largest(run.firstFrameSeconds));
        allPassed = allPassed && run.complete && run.failed == 0;
        std::printf("%5d %6d %7.2f %9.1f %8.2f %11.2f %10.2f %9.2f %15.3f %15.3f %12.1f%s\n", n, run.units, run.seconds,
            rate, rate / oneRate, loopsRatio, floorRatio, ofFloor, median(run.firstFrameSeconds),
            largest(run.firstFrameSeconds), 1e3 * run.stationCpuSeconds / qMax(1, run.units),
            run.failed > 0 ? qPrintable(QStringLiteral("  (%1 failed)").arg(run.failed)) : "");
    }
    if (ofFloorAt16 > 0)
        std::printf("16 slots / floor's     %.2f (goal %.1f or more: %s)\n", ofFloorAt16, rateGoal,
            ofFloorAt16 >= rateGoal ? "met" : "missed");
    std::printf("plug to first frame    at most %.3f s (goal %.1f s or less: %s; the station lets a port settle "
                "for 1 s before it opens it)\n",
        worstFirstFrame, firstFrameGoalSeconds, worstFirstFrame <= firstFrameGoalSeconds ? "met" : "missed");
    return allPassed ? 0 : 1;
}
