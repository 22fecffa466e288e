// The profile reader, with its duplicate-key scan, on any text: it accepts a whole profile or
// names a fault, and never reads outside its input.
#include "ConfigurationProfile.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConfigurationProfile profile;
    QString error;
    const bool accepted = ConfigurationProfile::parse(fuzzBytes(data, size), &profile, &error);
    // A refusal always says why; what is accepted can be written and read back as it was.
    if (!accepted && error.isEmpty())
        __builtin_trap();
    if (accepted) {
        ConfigurationProfile again;
        if (!ConfigurationProfile::parse(profile.toJson(), &again, &error))
            __builtin_trap();
        for (unsigned int k = 0; k < TALU_Configurator::PARAM_COUNT; ++k) {
            if (again.values[k] != profile.values[k])
                __builtin_trap();
        }
    }
    return 0;
}
