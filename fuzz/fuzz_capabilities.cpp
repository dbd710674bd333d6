// The device capability table's "-cap name=value" overrides over untrusted command lines, and
// every capability read back as each value type it can be asked for.

#include "FuzzSupport.h"

#include "capabilities/CapabilityTypes.h"
#include "capabilities/DeviceCapabilities.h"
#include "capabilities/OSCapabilities.h"
#include "core/String.h"

#include <cctype>
#include <string>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    DeviceCapabilities table;
    OSCapabilities::addCapabilities(&table);
    table.parse(bytes.c_str());
    // A second command line overrides the first one's values.
    const size_t second = bytes.find('\0');
    if (second != std::string::npos)
        table.parseCommandLine(bytes.c_str() + second + 1);

    for (i32 type = CAPABILITY_INVALID; type <= CAPABILITY_COUNT; ++type)
    {
        const CapabilityType capability = static_cast<CapabilityType>(type);
        table.hasCapability(capability);
        table.getCapability<i64>(capability, -1);
        table.getCapability<u64>(capability, 1);
        table.getCapability<i32>(capability, -1);
        table.getCapability<f32>(capability, 0.5f);
        table.getCapability<bool>(capability, true);
        const String text = table.getCapability<String>(capability, String("none"));
        const char* pointer = table.getCapability<const char*>(capability, "none");
        FUZZ_CHECK(pointer != nullptr);
        // A name the table knows reads back as itself.
        const String name = CapabilityTypes::capEnumToString(capability);
        if (name.hasText())
            FUZZ_CHECK(CapabilityTypes::capStringToEnum(name) == capability);
        (void)text;
    }

    // A well-formed override applied after the input's own wins: a known name chosen by the input's
    // first byte, and a value made of the input's letters and digits, read back as given.
    const CapabilityType chosen = static_cast<CapabilityType>(size ? data[0] % CAPABILITY_COUNT : 0);
    const String name = CapabilityTypes::capEnumToString(chosen);
    if (name.hasText())
    {
        std::string value;
        for (size_t i = 1; i < size && value.size() < 64; ++i)
        {
            if (std::isalnum(data[i]) || data[i] == '.' || data[i] == '_')
                value += static_cast<char>(data[i]);
        }
        const std::string line = "-cap " + std::string(name.c_str()) + "=" + value;
        FUZZ_CHECK(table.parseCommandLine(line.c_str()));
        FUZZ_CHECK(table.hasCapability(chosen));
        FUZZ_CHECK(value == table.getCapability<String>(chosen, String("<absent>")).c_str());
    }
    return 0;
}
