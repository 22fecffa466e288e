#ifndef SECRETMEMORY_H
#define SECRETMEMORY_H

#include <QByteArray>
#include <QString>

#include <cstddef>

// Keeping firmware keys out of what a process leaves behind.
class SecretMemory {
public:
    // Makes the process non-dumpable: a crash writes no core (which would hold the keys) and
    // other processes of the user cannot attach to it or read its memory. Called before the
    // first key is read. False when the system refused: the program then says so
    // (refusedMessage) and stops without reading a key.
    static bool keepOutOfCoreDumps();
    // What a program says when keepOutOfCoreDumps() failed.
    static QString refusedMessage(const QString& program)
    {
        return QString::fromLatin1(QT_TRANSLATE_NOOP("Messages",
                                       "The system refused to keep %1 out of core dumps, where a crash would leave the "
                                       "firmware keys.  It stops before reading any key."))
            .arg(program);
    }
    // Overwrites the bytes where only this array holds them, then empties it.
    static void wipe(QByteArray& bytes);
    // Overwrites size bytes at data with zeros, in a way the compiler keeps.
    static void wipe(void* data, size_t size);
};

#endif // SECRETMEMORY_H
