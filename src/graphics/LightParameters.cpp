/*
 * Packs one frame's lights into fixed parallel arrays and writes them to a shader parameter block
 * by name hash. Each addLight call fills one slot from a light and its world-view matrix, and
 * applyToShader uploads the count and the filled entries. Each frame therefore runs reset, then
 * the addLight calls, then applyToShader.
 */
#include "graphics/LightParameters.h"

#include "core/String.h"
#include "graphics/Light.h"
#include "graphics/ShaderParamBlock.h"
#include "math/Matrix4.h"

#include <cmath>

namespace ZORBEL
{
namespace
{
// Hashed once at static initialisation, and applyToShader looks parameters up by these keys; a
// name the block lacks is skipped.
const u32 LIGHT_COUNT_HASH = hashstr("u_lightCount");
const u32 POSITION_HASH = hashstr("u_lightPosition");
const u32 DIRECTION_HASH = hashstr("u_lightDirection");
const u32 TYPE_HASH = hashstr("u_lightType");
const u32 WRAP_HASH = hashstr("u_lightWrap");
const u32 RANGE_HASH = hashstr("u_lightRange");
const u32 SPOT_HASH = hashstr("u_lightSpotAngle");
const u32 AMBIENT_HASH = hashstr("u_lightAmbient");
const u32 DIFFUSE_HASH = hashstr("u_lightDiffuse");
} // namespace

LightParameters::LightParameters() = default;

bool LightParameters::addLight(const Light* light, const Matrix4& m)
{
    if (!light || m_count >= MAX_LIGHTS)
        return false;
    // The slot index is taken before the slot is filled, so entries 0 to m_count - 1 are the
    // filled ones.
    const u32 i = m_count++;
    m_position[i] = m.getTranslation();
    // The light's local +Z axis turned by the matrix's rotation part only, so the translation has
    // no effect on the direction.
    Vector3 direction = m.applyRotation(Vector3(0.0f, 0.0f, 1.0f));
    // A light scaled to nothing has no direction; it points down the view axis rather than NaN.
    if (direction.normalizeLength() == 0.0f)
        direction = Vector3(0.0f, 0.0f, 1.0f);
    m_direction[i] = direction;
    m_type[i] = f32(light->type);
    m_wrap[i] = light->wrap;
    m_range[i] = light->range;
    // Spot angles are stored as cosines, for example an angle of pi/3 becomes 0.5 and an angle of
    // 0 becomes 1.
    m_spot[i] = Vector2(std::cos(light->spotAngles.x), std::cos(light->spotAngles.y));
    m_ambient[i] = light->ambient;
    m_diffuse[i] = light->diffuse;
    return true;
}

void LightParameters::applyToShader(ShaderParamBlock& block) const
{
    // The count is sent as a one-element int array, and it is sent even when it is 0, so a frame
    // with no lights overwrites the count an earlier frame left in the block.
    const int count = int(m_count);
    block.set(THashTable<u32>::Key{LIGHT_COUNT_HASH}, &count, 1);
    if (m_count == 0)
        return;
    // Only the first m_count entries of each array are passed; later slots still hold values from
    // earlier frames.
    block.set(THashTable<u32>::Key{POSITION_HASH}, m_position, m_count);
    block.set(THashTable<u32>::Key{DIRECTION_HASH}, m_direction, m_count);
    block.set(THashTable<u32>::Key{TYPE_HASH}, m_type, m_count);
    block.set(THashTable<u32>::Key{WRAP_HASH}, m_wrap, m_count);
    block.set(THashTable<u32>::Key{RANGE_HASH}, m_range, m_count);
    block.set(THashTable<u32>::Key{SPOT_HASH}, m_spot, m_count);
    block.set(THashTable<u32>::Key{AMBIENT_HASH}, m_ambient, m_count);
    block.set(THashTable<u32>::Key{DIFFUSE_HASH}, m_diffuse, m_count);
}
} // namespace ZORBEL
