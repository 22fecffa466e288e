#include "SecretMemory.h"

#include <atomic>

// Where there is no POSIX: no call that makes a process non-dumpable, and a wipe that the
// compiler may not leave out.

// Nothing to ask, so nothing refused: the programs run as they would where the call succeeded,
// with no core-dump protection beyond the system's own defaults.
bool SecretMemory::keepOutOfCoreDumps()
{
    return true;
}

void SecretMemory::wipe(QByteArray& bytes)
{
    // A shared buffer is another owner's to wipe; detaching would only make one more copy.
    if (bytes.isDetached() && !bytes.isEmpty())
        wipe(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void SecretMemory::wipe(void* data, size_t size)
{
    volatile unsigned char* bytes = static_cast<unsigned char*>(data);
    for (size_t index = 0; index < size; ++index)
        bytes[index] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}
