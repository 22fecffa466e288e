#ifndef SECRETMEMORY_H
#define SECRETMEMORY_H

#include <QByteArray>

// Keeping firmware keys out of what a process leaves behind.
class SecretMemory {
public:
    // Makes the process non-dumpable: a crash writes no core (which would hold the keys) and
    // other processes of the user cannot attach to it or read its memory. Called before the
    // first key is read. False when the system refused.
    static bool keepOutOfCoreDumps();
    // Overwrites the bytes where only this array holds them, then empties it.
    static void wipe(QByteArray& bytes);
};

#endif // SECRETMEMORY_H
