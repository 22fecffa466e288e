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
#include "StationRun.h"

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
constexpr double rateGoal = 0.9; // 16 slots' rate over the floor's
constexpr double firstFrameGoalSeconds = 1.3; // 1.5 s with margin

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
    StationRun::Files files { dir.filePath(QStringLiteral("TQN_Pro_NA_bench.enc")),
        dir.filePath(QStringLiteral("bench.json")), dir.path() };
    QFile profile(files.profile);
    if (!dir.isValid() || !FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), StationRun::benchKey)
        || !FirmwareTestImage::writeEncryptedPattern(files.firmware, imageBytes, StationRun::benchKey)
        || !profile.open(QIODevice::WriteOnly) || profile.write(StationRun::profileText()) < 0 || !profile.flush())
        return 1;
    profile.close();

    std::printf("image %d bytes (%d exchanges), a profile of 2 changes, %d units per slot; a pulled slot stays "
                "empty %d ms\n",
        imageBytes, exchanges, unitsPerSlot, StationRun::emptyMs);
    // Each station's floor right after it, never beside it: a shared machine's load then falls on both alike.
    std::vector<StationRun::Run> runs;
    std::vector<double> floors;
    for (const int n : qAsConst(sizes)) {
        runs.push_back(StationRun::run(n, unitsPerSlot, files, dir.path()));
        floors.push_back(bestFloorSeconds(n, exchanges));
        std::printf("  station of %d: %d units in %.2f s%s; %d bare loops side by side %.3f s (best of 3)\n", n,
            runs.back().units, runs.back().seconds, runs.back().complete ? "" : " (incomplete)", n, floors.back());
        std::fflush(stdout);
    }
    const StationRun::Run& one = runs.front();
    const double oneRate = 60.0 * one.units / one.seconds;
    const double oneUnitSeconds = one.seconds / unitsPerSlot; // a slot's unit, from plug to plug
    std::printf("\n%5s %6s %7s %9s %8s %11s %10s %9s %15s %15s %12s\n", "slots", "units", "time s", "units/min",
        "rate/one", "loops/one", "floor/one", "of floor", "first frame med", "first frame max", "cpu ms/unit");
    double ofFloorAt16 = -1;
    double worstFirstFrame = 0;
    bool allPassed = true;
    for (size_t k = 0; k < runs.size(); ++k) {
        const StationRun::Run& run = runs[k];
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
            rate, rate / oneRate, loopsRatio, floorRatio, ofFloor, benchMedian(run.firstFrameSeconds),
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
