#include "SecretMemory.h"

#include <atomic>

// Where there is no POSIX: no way to keep a core dump from being written, and a wipe that the
// compiler may not leave out.

bool SecretMemory::keepOutOfCoreDumps()
{
    return false;
}

void SecretMemory::wipe(QByteArray& bytes)
{
    // A shared buffer is another owner's to wipe; detaching would only make one more copy.
    if (bytes.isDetached() && !bytes.isEmpty()) {
        volatile char* data = bytes.data();
        for (int index = 0; index < bytes.size(); ++index)
            data[index] = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    bytes.clear();
}
