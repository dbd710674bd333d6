/*
 * Looks up storage info for each shader parameter type and writes parameter values into a shared
 * byte buffer at the parameter's offset. slot() checks that the parameter's whole storage lies
 * inside that buffer, and both setters in this file write through it or through tset. sameValue
 * compares values exactly, element by element.
 */
#include "graphics/ShaderParam.h"

#include "graphics/Texture.h"
#include "math/Matrix4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace ZORBEL
{
namespace
{
// Indexed by EShaderParamType; the last row ends the table and serves every unknown type.
const ShaderParamTypeInfo s_typeinfo[SPT_COUNT + 1] = {
    {SPB_INT, 4, 1},     {SPB_INT, 4, 2},
    {SPB_INT, 4, 3},     {SPB_INT, 4, 4},
    {SPB_FLOAT, 4, 1},   {SPB_FLOAT, 4, 2},
    {SPB_FLOAT, 4, 3},   {SPB_FLOAT, 4, 4},
    {SPB_FLOAT, 4, 4},   {SPB_FLOAT, 4, 9},
    {SPB_FLOAT, 4, 16},  {SPB_FLOAT, 4, 12},
    {SPB_INT, 4, 1},     {SPB_INT, 4, 2},
    {SPB_INT, 4, 3},     {SPB_INT, 4, 4},
    {SPB_TEXTURE, 8, 1}, {SPB_TEXTURE, 8, 1},
    {SPB_TEXTURE, 8, 1}, {SPB_TEXTURE, 8, 1},
    {SPB_TEXTURE, 8, 1}, {SPB_VERTEX_STREAM, 16, 1},
    {SPB_TEXTURE, 8, 1}, {0, 0, 0},
};
static_assert(sizeof(const Texture*) == 8, "sampler storage holds one 8-byte texture pointer");
} // namespace

const ShaderParamTypeInfo& ShaderParam::getTypeInfo(u32 type)
{
    // Types at or past SPT_COUNT share the last row, so a bad type never reads past the table.
    return s_typeinfo[type < SPT_COUNT ? type : SPT_COUNT];
}

u8* ShaderParam::slot() const
{
    if (!values || !values->data())
        return nullptr;
    // Summed in 64 bits so a large offset plus size cannot wrap around to a small number and pass
    // the check.
    const u64 end = u64(offset) + storageBytes();
    if (storageBytes() == 0 || end > values->size())
        return nullptr;
    return values->data() + offset;
}

bool ShaderParam::set(const Texture* texture, u32 /*count*/)
{
    const Texture* value = nullptr;
    if (texture)
    {
        const ETextureType textureType = texture->getType();
        // A null texture or any other type stores a null pointer, so the old value is cleared
        // rather than kept; the count is ignored and one element is written.
        if (textureType == TT_2D || textureType == TT_CUBEMAP || textureType == TT_2D_ARRAY)
            value = texture;
    }
    return tset(&value, 0, 1);
}

bool ShaderParam::set(const BufferOffset* binding, u32 /*count*/)
{
    u8* base = slot();
    // The storage must hold a whole BufferOffset; changeCount rises on every successful copy, even
    // when the binding is unchanged.
    if (!base || !binding || storageBytes() < sizeof(BufferOffset))
        return false;
    std::memcpy(base, binding, sizeof(BufferOffset));
    ++changeCount;
    return true;
}

bool ShaderParam::sameValue(const Vector2& a, const Vector2& b)
{
    return a.x == b.x && a.y == b.y;
}

bool ShaderParam::sameValue(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool ShaderParam::sameValue(const Vector4& a, const Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool ShaderParam::sameValue(const Matrix4& a, const Matrix4& b)
{
    // Exact float comparison: 0 and -0 compare equal, and a matrix holding NaN never matches, not
    // even itself.
    for (u32 i = 0; i < 16; ++i)
    {
        if (a.m[i] != b.m[i])
            return false;
    }
    return true;
}
} // namespace ZORBEL
