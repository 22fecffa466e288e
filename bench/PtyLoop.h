#ifndef PTYLOOP_H
#define PTYLOOP_H

// Bare stop-and-wait loops of 8-byte requests and 4-byte replies over pseudo-terminals, with
// no Qt and no protocol logic: what the machine itself allows, for the benchmarks to measure
// the tool against.

// Wall time and processor time of one measurement: the host side's, and the emulator's when it
// has one (negative when not).
struct Timing {
    double seconds = -1;
    double cpuSeconds = 0;
    double emulatorCpuSeconds = -1;
};

// User and system time so far of RUSAGE_SELF or RUSAGE_THREAD.
double cpuSeconds(int who);
// count bytes from fd, waiting at most 2 s for each piece; false when they do not come.
bool readFully(int fd, char* buffer, int count);
// `count` 8-byte requests on fd, each waiting for a 4-byte reply; negative seconds on failure.
Timing hostLoop(int fd, int count);
// The machine's floor: the host loop against a bare poll() loop on a pseudo-terminal of its own.
Timing floorLoop(int count);
// `loops` floor loops at once, each on its own pseudo-terminal: the slowest one's seconds
// (negative when one failed). What the machine's pseudo-terminals allow side by side.
double parallelFloorSeconds(int loops, int count);

#endif // PTYLOOP_H
