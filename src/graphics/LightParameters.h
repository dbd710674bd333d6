#pragma once

#include "core/Types.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace ZORBEL
{
class ShaderParamBlock;
struct Light;
struct Matrix4;

// The lights of one frame in the shape shaders read them: parallel arrays of up to MAX_LIGHTS
// entries, the size the effect preamble declares.
class LightParameters
{
public:
    static constexpr u32 MAX_LIGHTS = 4;

    LightParameters();

    void reset() { m_count = 0; }
    // Adds the light placed by m (its world-view matrix). Lights beyond MAX_LIGHTS in one frame
    // are ignored: shaders have no slots for them. False then, or for a null light.
    bool addLight(const Light* light, const Matrix4& m);
    // Writes the count and the first count entries of every array into the block's light
    // parameters; names the block lacks are skipped, equal values move no change counter.
    void applyToShader(ShaderParamBlock& block) const;

    u32 getCount() const { return m_count; }
    const Vector3& getPosition(u32 i) const { return m_position[i]; }
    const Vector3& getDirection(u32 i) const { return m_direction[i]; }
    const Vector2& getSpot(u32 i) const { return m_spot[i]; }

private:
    u32 m_count = 0;
    Vector3 m_position[MAX_LIGHTS];
    Vector3 m_direction[MAX_LIGHTS];
    f32 m_type[MAX_LIGHTS] = {};
    f32 m_wrap[MAX_LIGHTS] = {};
    Vector2 m_range[MAX_LIGHTS];
    Vector2 m_spot[MAX_LIGHTS];
    Vector3 m_ambient[MAX_LIGHTS];
    Vector3 m_diffuse[MAX_LIGHTS];
};
} // namespace ZORBEL
