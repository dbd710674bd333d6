#pragma once

#include "core/Buffer.h"
#include "core/Types.h"

#include <cstring>
#include <type_traits>

namespace ZORBEL
{
class Texture;
class VertexBuffer;
struct Matrix4;
struct Vector2;
struct Vector3;
struct Vector4;

// Parameter types as the program reflection reports them; the numbers index the storage table.
enum EShaderParamType : u32
{
    SPT_INT = 0,
    SPT_INT2 = 1,
    SPT_INT3 = 2,
    SPT_INT4 = 3,
    SPT_FLOAT = 4,
    SPT_FLOAT2 = 5,
    SPT_FLOAT3 = 6,
    SPT_FLOAT4 = 7,
    SPT_MATRIX2 = 8,
    SPT_MATRIX3 = 9,
    SPT_MATRIX4 = 10,
    SPT_FLOAT12 = 11,
    SPT_BOOL = 12,
    SPT_BOOL2 = 13,
    SPT_BOOL3 = 14,
    SPT_BOOL4 = 15,
    SPT_SAMPLER_2D = 16,
    SPT_SAMPLER_CUBE = 17,
    SPT_SAMPLER_EXTERNAL = 18,
    SPT_TEXTURE_HANDLE = 19,
    SPT_SAMPLER_2D_ARRAY = 20,
    SPT_VERTEX_STREAM = 21,
    SPT_TEXTURE = 22,
    SPT_COUNT = 23,
    SPT_INVALID = 0xFFFFFFFF,
};

// Base types of the storage table.
enum EShaderParamBaseType : u32
{
    SPB_INT = 0,
    SPB_FLOAT = 4,
    SPB_VERTEX_STREAM = 21,
    SPB_TEXTURE = 22,
};

struct ShaderParamTypeInfo
{
    u32 baseType;
    u32 componentBytes;
    u32 components;

    u32 elementBytes() const { return componentBytes * components; }
};

// A vertex stream as an attribute parameter holds it.
struct BufferOffset
{
    VertexBuffer* buffer = nullptr;
    u32 offset = 0;
    u32 reserved = 0;
};
static_assert(sizeof(BufferOffset) == 16, "attribute storage holds one 16-byte stream binding");

// One shader variable's slot in its block's value buffer. A plain value: the block's parameter
// array copies it freely. It points at the block's Buffer object rather than its bytes, so the
// buffer may grow while programs are still being linked.
struct ShaderParam
{
    u32 type = SPT_INVALID;
    u32 offset = 0;
    u32 count = 0;
    u32 changeCount = 0;
    Buffer* values = nullptr;
    u32 nameHash = 0;
    bool isAttribute = false;

    // The storage row of a type; an all-zero row for a type outside the table.
    static const ShaderParamTypeInfo& getTypeInfo(u32 type);

    // Bytes of one element: attributes always hold a stream binding, whatever their type.
    u32 elementBytes() const { return getTypeInfo(isAttribute ? SPT_VERTEX_STREAM : type).elementBytes(); }
    // The whole slot, as registered.
    u32 storageBytes() const { return elementBytes() * count; }

    // Element-wise store of up to `count` values. Elements equal to the stored ones are left
    // alone; the change counter moves once per call when any element differed. Never writes
    // beyond the parameter's slot, whatever T is. The type argument is not used.
    template <typename T> bool tset(const T* data, int /*type*/, u32 n)
    {
        static_assert(std::is_trivially_copyable_v<T>, "parameter values are stored as raw bytes");
        u8* base = slot();
        if (!base || !data)
            return false;
        if (n > count)
            n = count;
        const u32 fits = storageBytes() / sizeof(T);
        if (n > fits)
            n = fits;
        bool changed = false;
        for (u32 i = 0; i < n; ++i)
        {
            T stored;
            std::memcpy(&stored, base + i * sizeof(T), sizeof(T));
            if (!sameValue(stored, data[i]))
            {
                std::memcpy(base + i * sizeof(T), &data[i], sizeof(T));
                changed = true;
            }
        }
        if (changed)
            ++changeCount;
        return changed;
    }

    // Binds a texture of a type a sampler can read (2D, cube map, 2D array); any other texture
    // and null store no texture. Binding the same texture again is no change.
    bool set(const Texture* texture, u32 count);
    // Stores a vertex stream; always counts as a change (the buffer's contents may be new).
    bool set(const BufferOffset* binding, u32 count);

    // The slot's bytes, or null when the parameter has no storage in its buffer.
    u8* slot() const;

private:
    static bool sameValue(int a, int b) { return a == b; }
    static bool sameValue(float a, float b) { return a == b; }
    static bool sameValue(const Texture* a, const Texture* b) { return a == b; }
    static bool sameValue(const Vector2& a, const Vector2& b);
    static bool sameValue(const Vector3& a, const Vector3& b);
    static bool sameValue(const Vector4& a, const Vector4& b);
    static bool sameValue(const Matrix4& a, const Matrix4& b);
};
} // namespace ZORBEL
