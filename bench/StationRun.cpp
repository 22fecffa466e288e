/*
 * Runs a station against emulated slots in one process and measures its elapsed and processor
 * time. run() ties both to one event loop: the station reports a finished unit, and a queued call
 * lets Operator pull it and plug the next after a pause. Each slot's first request is stamped into
 * an atomic, from which the time since plugging is derived. The units' own serving time is
 * collected as they are pulled and taken off the process total at the end.
 */
#include "StationRun.h"

#include "EmulatorRig.h"
#include "ModuleEmulator.h"
#include "PtyLoop.h"
#include "Station.h"
#include "StationLimits.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace StationRun {
const QByteArray benchKey = "6A09E667BB67AE853C6EF372A54FF53A";
static_assert(emptyMs > 2 * StationLimits().pollMs, "the station must see each pulled slot empty");

namespace {
// Plug times and first-frame times come from this one steady clock, so they can be subtracted even
// if the system time is changed.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
            // Slots count from 1 and the vectors from 0. The vector is never resized, so the
            // observer's pointer stays valid as long as this object lives.
            std::atomic<qint64>* first = &m_firstFrameNs[size_t(slot - 1)];
            first->store(0);
            unit.setRequestObserver([first](const ModuleEmulator::Frame&, const QByteArray&) {
                qint64 none = 0;
                // Succeeds only while the value is still 0, so later frames leave the first one's
                // time in place.
                first->compare_exchange_strong(none, nowNs());
            });
        });
    }

    bool plug(int slot)
    {
        // Taken before the rig acts, so that the time to the first frame includes the plugging
        // itself.
        m_plugNs[size_t(slot - 1)] = nowNs();
        return m_rig.plug(slot);
    }

    // Called on the row of the unit in `slot`.
    void unitDone(int slot)
    {
        // 0 means that no request was seen; such a unit adds no sample.
        const qint64 first = m_firstFrameNs[size_t(slot - 1)].load();
        if (first > 0)
            m_firstFrameSeconds.push_back(double(first - m_plugNs[size_t(slot - 1)]) / 1e9);
        pull(slot);
        // With 3 units per slot, a new one follows while the count is 1 or 2, and the slot stays
        // empty at 3.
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

// Slots count from 1, so 0 says that no link has this path.
int slotOf(const EmulatorRig& rig, const QString& port)
{
    for (int slot = 1; slot <= rig.slotCount(); ++slot) {
        if (port == rig.linkPath(slot))
            return slot;
    }
    return 0;
}
} // namespace

QByteArray profileText()
{
    // Eight upper-case hexadecimal digits with leading zeros: a build of 43 becomes 0000002B.
    const QString build = QString::number(EmulatorRig::updatedBuild, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    return QStringLiteral("{ \"version\": \"V%1.%2.%3 %4\", \"configVersion\": 3, \"parameters\": { \"powerLevel\": "
                          "27, \"uartBaudRate\": 57600, \"radioIdHigh\": 0, \"radioIdLow\": 0 } }")
        .arg(EmulatorRig::updatedMajor)
        .arg(EmulatorRig::updatedMinor)
        .arg(EmulatorRig::updatedPatch)
        .arg(build)
        .toLatin1();
}

Run run(int stationSize, int unitsPerSlot, const Files& files, const QString& folder, const RecordTarget& records)
{
    Run result;
    result.stationSize = stationSize;
    EmulatorRig rig(stationSize, folder + QStringLiteral("/slot"));
    Operator hands(rig, unitsPerSlot);
    Station::Options options;
    options.firmwareFile = files.firmware;
    options.profileFile = files.profile;
    for (int slot = 1; slot <= stationSize; ++slot)
        options.ports << rig.linkPath(slot);
    options.reportFile = files.reportFolder + QStringLiteral("/station-%1.csv").arg(stationSize);
    options.count = stationSize * unitsPerSlot;
    options.database = records;
    Station station(options);
    QEventLoop loop;
    QObject::connect(&station, &Station::unitFinished, [&](const UnitRecord& record) {
        ++result.units;
        if (!record.passed()) {
            ++result.failed;
            std::printf("  unit failed in %s (code %d, firmware before \"%s\", after \"%s\"): %s\n",
                qPrintable(record.slot), record.code, qPrintable(record.firmwareVersion),
                qPrintable(record.firmwareVersionAfter), qPrintable(record.message));
        }
        // After the station's own handlers: the row is written first.
        const int slot = slotOf(rig, record.slot);
        // The slot is looked up beforehand and captured by value, because record is a reference
        // that need not outlive the signal.
        QTimer::singleShot(0, [&hands, slot] { hands.unitDone(slot); });
    });
    QObject::connect(&station, &Station::finished, &loop, &QEventLoop::quit);
    // Far beyond any run: a station that stops handling units ends the benchmark instead of hanging it.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);

    QString error;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    // Plugged before the station starts but after the clock does, so the run's time and the
    // first-frame times include the station's start.
    for (int slot = 1; slot <= stationSize; ++slot) {
        if (!hands.plug(slot))
            return result;
    }
    if (!station.start(&error)) {
        std::printf("the station does not start: %s\n", qPrintable(error));
        return result;
    }
    loop.exec();
    result.seconds = clock.nsecsElapsed() / 1e9;
    // Must come before the subtraction below: a unit's serving time is added only when it is
    // pulled, and RUSAGE_SELF covers the whole process, emulator included.
    hands.pullAll();
    result.stationCpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore - hands.emulatorCpuSeconds();
    result.firstFrameSeconds = hands.firstFrameSeconds();
    // False when the time limit ended the loop before all units were done. Failed units do not
    // clear it: 12 units of 12 with one failure is complete, so a caller must look at failed as
    // well.
    result.complete = result.units == options.count && station.passed() + station.failed() == result.units;
    return result;
}
} // namespace StationRun
