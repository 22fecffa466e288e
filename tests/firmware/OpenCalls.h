#ifndef OPENCALLS_H
#define OPENCALLS_H

#include <functional>

// A hand at the system-call boundary: every open and openat of the process that links this file
// (Qt's too) runs through it, so that a test can change what a name stands for just before or
// just after the program under test opens it, as a racing user might, but every time.
namespace OpenCalls {
// folder: the descriptor a name is relative to (AT_FDCWD for open); name: as the caller gave it.
using Hook = std::function<void(int folder, const char* name, int flags)>;

// Run before and after each open until the object is gone; never around an open of their own.
class Around {
public:
    Around(Hook before, Hook after);
    ~Around();
    Around(const Around&) = delete;
    Around& operator=(const Around&) = delete;
};
} // namespace OpenCalls

#endif // OPENCALLS_H
