#ifndef STATIONRUN_H
#define STATIONRUN_H

#include "RecordTarget.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The production library's station on a rig of emulated slots, with an operator who pulls each
// unit as soon as its row is written, leaves the slot empty for a moment and plugs the next.
namespace StationRun {
// How long a pulled slot stays empty: longer than the station's look at its ports, as a hand
// swapping units takes.
constexpr int emptyMs = 500;
extern const QByteArray benchKey;

struct Files {
    QString firmware;
    QString profile;
    QString reportFolder;
};

struct Run {
    int stationSize = 0;
    int units = 0;
    int failed = 0;
    double seconds = 0;
    double stationCpuSeconds = 0;
    std::vector<double> firstFrameSeconds; // one per unit
    bool complete = false;
};

// The profile a unit gets once it runs the updated firmware: two parameters differ from a new unit's.
QByteArray profileText();
// One station of stationSize slots until each has had unitsPerSlot units; records as given.
Run run(int stationSize, int unitsPerSlot, const Files& files, const QString& folder,
    const RecordTarget& records = RecordTarget::none());
} // namespace StationRun

#endif // STATIONRUN_H
