#pragma once

#include "core/String.h"
#include "core/Types.h"

namespace ZORBEL
{
// Device facts, numbered by their place in the name table.
enum CapabilityType : i32
{
    CAPABILITY_INVALID = -1,
    GRAPHICS_LAYER_VERSION = 0,
    GRAPHICS_NPOT_SUPPORT,
    GRAPHICS_TEXTURE_STORAGE_SUPPORT,
    GRAPHICS_3D_TEXTURE_SUPPORT,
    GRAPHICS_VENDOR,
    GRAPHICS_MAX_TEXTURE_IMAGE_UNITS,
    GRAPHICS_MAX_VERTEX_TEXTURE_IMAGE_UNITS,
    GRAPHICS_MAX_TEXTURE_SIZE,
    GRAPHICS_MAX_CUBE_MAP_TEXTURE_SIZE,
    GRAPHICS_MAX_VERTEX_ATTRIBS,
    GRAPHICS_MAX_VERTEX_UNIFORM_VECTORS,
    GRAPHICS_MAX_FRAGMENT_UNIFORM_VECTORS,
    GRAPHICS_MAX_VARYING_VECTORS,
    GRAPHICS_MAX_RENDERBUFFER_SIZE,
    GRAPHICS_NUM_COMPRESSED_TEXTURE_FORMATS,
    GRAPHICS_NUM_SHADER_BINARY_FORMATS,
    GRAPHICS_MAX_VIEWPORT_WIDTH,
    GRAPHICS_MAX_VIEWPORT_HEIGHT,
    GRAPHICS_MAX_ANISOTROPY,
    AUDIO_SAMPLE_RATE,
    AUDIO_DECODE_FORMAT,
    AUDIO_NUM_CHANNELS,
    AUDIO_LOW_LATENCY,
    SENSOR_TYPE,
    SENSOR_SAMPLE_RATE,
    NUM_CORES,
    CPU_CLOCK_SPEED,
    AVAILABLE_RAM,
    AVAILABLE_STORAGE,
    PELLUX_OS_BUILD_DEVICE,
    PELLUX_OS_BUILD_MODEL,
    PELLUX_OS_BUILD_BOARD,
    PELLUX_OS_BUILD_VERSION_SDK_INT,
    CAPABILITY_COUNT
};

class CapabilityTypes
{
public:
    // The type's name; an empty string for a number outside the table.
    static String capEnumToString(CapabilityType type);
    // The type whose name equals the text exactly (case-sensitive), or CAPABILITY_INVALID.
    static CapabilityType capStringToEnum(const String& name);
    // The same over length characters of text, which need not be terminated.
    static CapabilityType capStringToEnum(const char* text, u32 length);
};
} // namespace ZORBEL
