#include "SecretMemory.h"

#include <cstring>
#include <sys/prctl.h>

bool SecretMemory::keepOutOfCoreDumps()
{
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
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
    ::explicit_bzero(data, size);
}
