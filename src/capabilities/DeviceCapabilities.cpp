/*
 * Keeps one heap-allocated capability object per slot in a fixed array, behind a single global
 * instance that create makes and destroy frees. create stores the operating-system facts. parse
 * then lets a registered graphics hook add its facts, and only afterwards applies the "-cap"
 * overrides, so an override replaces a fact from either source. Each store deletes the object the
 * slot held before.
 */
#include "capabilities/DeviceCapabilities.h"

#include "capabilities/CapabilitiesHooks.h"
#include "capabilities/OSCapabilities.h"
#include "core/CommandLine.h"
#include "core/Log.h"

#include <cstring>

namespace ZORBEL
{
DeviceCapabilities* DeviceCapabilities::s_instance = nullptr;

// Every slot starts null, which find reports as no capability.
DeviceCapabilities::DeviceCapabilities()
{
    for (u32 i = 0; i < SLOT_COUNT; ++i)
        m_capabilities.pushBack(nullptr);
}

DeviceCapabilities::~DeviceCapabilities()
{
    for (u32 i = 0; i < SLOT_COUNT; ++i)
    {
        delete m_capabilities[i];
        m_capabilities[i] = nullptr;
    }
}

void DeviceCapabilities::create()
{
    // A second create keeps the existing table and does not add the facts again.
    if (s_instance)
        return;
    s_instance = new DeviceCapabilities();
    OSCapabilities::addCapabilities(s_instance);
}

void DeviceCapabilities::destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

bool DeviceCapabilities::parse(const char* commandLine)
{
    // The graphics facts come from the render device, a layer above this one.
    if (CapabilitiesHooks::registered().addGraphicsCapabilities)
        CapabilitiesHooks::registered().addGraphicsCapabilities(this);
    return parseCommandLine(commandLine);
}

bool DeviceCapabilities::parseCommandLine(const char* commandLine)
{
    CommandLine parser;
    CommandLine::option_t options[] = {
        CommandLine::optional("cap", nullptr, CommandLine::arglist_t(CommandLine::setValue(String())),
                              "-cap <capability>: required capability for the platform"),
        CommandLine::null(),
    };
    const bool parsed = parser.parse(options, commandLine);
    // parse can also fail with ERROR_NONE, for instance on a null command line, and then there is
    // no message to log.
    if (!parsed && parser.getErrorCode() != CommandLine::ERROR_NONE)
    {
        // The parser's message carries its own line end.
        const char* message = parser.getErrorMessage();
        const int length = static_cast<int>(std::strcspn(message, "\n"));
        Log::warning("%.*s", length, message);
    }

    // An option that is never given still leaves one record marked not present, so getOptionCnt
    // alone would report 1.
    if (!parser.isPresent("cap"))
        return parsed;

    // Recorded most recent first: walk backwards so the last occurrence of a name wins.
    const u32 count = parser.getOptionCnt("cap");
    for (u32 k = count; k-- > 0;)
    {
        const char* value = parser.getString("cap", static_cast<int>(k), 0);
        const char* equals = std::strchr(value, '=');
        if (!equals)
            continue;
        // The name is the text before the first '=': "NUM_CORES=8" stores the text "8" under
        // NUM_CORES, and "GRAPHICS_VENDOR=x=y" keeps "x=y" as the value.
        const CapabilityType type = CapabilityTypes::capStringToEnum(value, static_cast<u32>(equals - value));
        if (type == CAPABILITY_INVALID)
            continue;
        setCapability<String>(type, String(equals + 1));
    }
    return parsed;
}
} // namespace ZORBEL
