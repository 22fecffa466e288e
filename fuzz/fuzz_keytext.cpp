// The stored key text: whatever the settings file holds, deciding whether it is a key reads
// only the text, and what `keys set` would store always decodes.
#include "FirmwareKeyStore.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzzBytes(data, size);
    const bool decodes = FirmwareKeyStore::decodesToKey(text);
    if (FirmwareKeyStore::isWellFormedKey(text) && !decodes)
        __builtin_trap();
    return 0;
}
