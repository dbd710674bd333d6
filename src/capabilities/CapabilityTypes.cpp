/*
 * Translates between CapabilityType values and their text names through one table indexed by the
 * enum, so the enum order and the table order must stay in step. Lookup by value is by position;
 * lookup by text compares the text against each entry in turn.
 */
#include "capabilities/CapabilityTypes.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
// Entry i names enum value i, so a new enum value needs its name at the same place. The last four
// names are dotted spellings that differ from their enum identifiers.
const char* const s_capabilityNames[CAPABILITY_COUNT] = {
    "GRAPHICS_LAYER_VERSION",
    "GRAPHICS_NPOT_SUPPORT",
    "GRAPHICS_TEXTURE_STORAGE_SUPPORT",
    "GRAPHICS_3D_TEXTURE_SUPPORT",
    "GRAPHICS_VENDOR",
    "GRAPHICS_MAX_TEXTURE_IMAGE_UNITS",
    "GRAPHICS_MAX_VERTEX_TEXTURE_IMAGE_UNITS",
    "GRAPHICS_MAX_TEXTURE_SIZE",
    "GRAPHICS_MAX_CUBE_MAP_TEXTURE_SIZE",
    "GRAPHICS_MAX_VERTEX_ATTRIBS",
    "GRAPHICS_MAX_VERTEX_UNIFORM_VECTORS",
    "GRAPHICS_MAX_FRAGMENT_UNIFORM_VECTORS",
    "GRAPHICS_MAX_VARYING_VECTORS",
    "GRAPHICS_MAX_RENDERBUFFER_SIZE",
    "GRAPHICS_NUM_COMPRESSED_TEXTURE_FORMATS",
    "GRAPHICS_NUM_SHADER_BINARY_FORMATS",
    "GRAPHICS_MAX_VIEWPORT_WIDTH",
    "GRAPHICS_MAX_VIEWPORT_HEIGHT",
    "GRAPHICS_MAX_ANISOTROPY",
    "AUDIO_SAMPLE_RATE",
    "AUDIO_DECODE_FORMAT",
    "AUDIO_NUM_CHANNELS",
    "AUDIO_LOW_LATENCY",
    "SENSOR_TYPE",
    "SENSOR_SAMPLE_RATE",
    "NUM_CORES",
    "CPU_CLOCK_SPEED",
    "AVAILABLE_RAM",
    "AVAILABLE_STORAGE",
    "pellux.os.Build.DEVICE",
    "pellux.os.Build.MODEL",
    "pellux.os.Build.BOARD",
    "pellux.os.Build.VERSION.SDK_INT",
};
} // namespace

String CapabilityTypes::capEnumToString(CapabilityType type)
{
    // Negative values, CAPABILITY_INVALID among them, and CAPABILITY_COUNT itself fall outside the
    // table.
    if (type < 0 || type >= CAPABILITY_COUNT)
        return String();
    return String(s_capabilityNames[type]);
}

CapabilityType CapabilityTypes::capStringToEnum(const String& name)
{
    return capStringToEnum(name.c_str(), name.length());
}

CapabilityType CapabilityTypes::capStringToEnum(const char* text, u32 length)
{
    if (!text)
        return CAPABILITY_INVALID;
    for (i32 i = 0; i < CAPABILITY_COUNT; ++i)
    {
        const char* name = s_capabilityNames[i];
        // The lengths must match first, so a prefix never matches: text "NUM_CORE" with length 8
        // fails against "NUM_CORES".
        if (std::strlen(name) == length && std::memcmp(name, text, length) == 0)
            return static_cast<CapabilityType>(i);
    }
    return CAPABILITY_INVALID;
}
} // namespace ZORBEL
