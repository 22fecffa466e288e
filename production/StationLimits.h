#ifndef STATIONLIMITS_H
#define STATIONLIMITS_H

#include "TALU_Updater.h"

// Every wait and limit of a station, in milliseconds, kept together so that each is said once.
// The defaults are the line's own; only tests of the library shorten them.
struct StationLimits {
    int pollMs = 100; // how often a slot's port is looked at (a stat, no open)
    int settleMs = 1000; // a port must be there this long before it is opened
    int probeIntervalMs = 500; // between two questions to a port
    int removalSilenceMs = 2000; // a unit that stopped answering this long is gone
    int restartLimitMs = 30000; // how long a module may take to answer again after its update
    int restartRetryMs = 500; // between two questions to a module that is restarting
    int sequenceLimitMs = 20000; // each exchange ends within about 2.1 s; a whole sequence well within this
    int matchIntervalMs = 1000; // how often a match looks for new ports
    int bootloaderStartMs = TALU_Updater::bootloaderStartMs; // the pause after the jump
};

#endif // STATIONLIMITS_H
