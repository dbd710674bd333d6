#pragma once

#include "core/Types.h"

#include <cstdint>

namespace ZORBEL
{
// The filters and wrap modes last given to one texture object. Texture parameters belong to the
// object, so they hold in every context of the share group; they are trusted only while the
// device's state epoch is the one they were recorded in.
struct GLSamplerCache
{
    static constexpr u32 MIN_FILTER = 0;
    static constexpr u32 MAG_FILTER = 1;
    static constexpr u32 WRAP_S = 2;
    static constexpr u32 PARAMETER_COUNT = 5;

    u32 epoch = 0; // 0: nothing recorded
    i32 values[PARAMETER_COUNT] = {};
};

// The bindings the device last made on its main context: the program in use, the active texture
// unit, the texture bound to each unit and target, the array buffer and each vertex attribute's
// switch and pointer. Draws consult it to leave out calls that would set a value already set.
// Whatever is not known (after reset) is always sent.
struct GLStateCache
{
    static constexpr u32 MAX_UNITS = 8;
    static constexpr u32 MAX_ATTRIBUTES = 10;
    // Texture targets by index: 2D, cube map, 2D array.
    static constexpr u32 TARGET_COUNT = 3;

    struct AttributePointer
    {
        u32 buffer = 0;
        i32 components = 0;
        u32 type = 0;
        uintptr_t offset = 0;
        bool known = false;
    };

    // Forgets everything; `stamp` is the device epoch the cache describes from now on.
    void reset(u32 stamp)
    {
        *this = GLStateCache();
        epoch = stamp;
    }

    // Forgets which textures are bound to one target (index as above) on every unit.
    void forgetTextures(u32 target)
    {
        for (u32 unit = 0; unit < MAX_UNITS; ++unit)
            textureKnown[unit] &= u8(~(1u << target));
    }

    void forgetAttribute(u32 location)
    {
        if (location >= MAX_ATTRIBUTES)
            return;
        attributeKnown &= ~(1u << location);
        pointers[location].known = false;
    }

    u32 epoch = 0;
    u32 program = 0;
    bool programKnown = false;
    u32 activeUnit = 0;
    bool activeUnitKnown = false;
    u32 textures[MAX_UNITS][TARGET_COUNT] = {};
    u8 textureKnown[MAX_UNITS] = {}; // a bit per target
    u32 arrayBuffer = 0;
    bool arrayBufferKnown = false;
    u32 attributeEnabled = 0; // a bit per location
    u32 attributeKnown = 0;
    AttributePointer pointers[MAX_ATTRIBUTES];
};
} // namespace ZORBEL
