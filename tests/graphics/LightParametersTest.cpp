/*
 * Checks LightParameters by registering the light uniforms in a real ShaderParamBlock, running
 * applyToShader and reading the slot bytes back. Each test feeds lights with their matrices
 * through addLight, then checks the values written and the params' changeCount. An unchanged
 * changeCount shows that a repeated apply, or a frame with no lights, leaves untouched the arrays
 * it has no new values for.
 */
#include "core/String.h"
#include "graphics/Light.h"
#include "graphics/LightParameters.h"
#include "graphics/ShaderParamBlock.h"
#include "math/Matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace ZORBEL;

namespace
{
// The light uniforms as the GL reflection registers them, arrays of four.
class LightParametersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_block.addParam(hashstr("u_lightCount"), SPT_INT, false, 1);
        m_block.addParam(hashstr("u_lightPosition"), SPT_FLOAT3, false, 4);
        m_block.addParam(hashstr("u_lightDirection"), SPT_FLOAT3, false, 4);
        m_block.addParam(hashstr("u_lightSpotAngle"), SPT_FLOAT2, false, 4);
        m_block.addParam(hashstr("u_lightDiffuse"), SPT_FLOAT3, false, 4);
        // No u_lightType, u_lightWrap, u_lightRange or u_lightAmbient: those are skipped.
    }

    ShaderParam* param(const char* name) { return m_block.findParam(hashstr(name)); }
    // Element i starts i * sizeof(T) bytes into the param's slot. T must match the type the param
    // was registered with.
    template <typename T> T value(const char* name, u32 i)
    {
        T out{};
        std::memcpy(&out, param(name)->slot() + i * sizeof(T), sizeof(T));
        return out;
    }

    ShaderParamBlock m_block;
    LightParameters m_lights;
};
} // namespace

TEST_F(LightParametersTest, LightsAreWrittenFromTheirMatricesAndOnlyChangesCount)
{
    Light spot;
    spot.type = 2;
    // Cones of 0 and pi/2 are expected back as cosines: cos 0 = 1 and cos(pi/2) = 0.
    spot.spotAngles = Vector2(0.0f, 3.14159265f / 2.0f);
    spot.diffuse = Vector3(1.0f, 0.5f, 0.25f);
    // Turned a quarter about y (z goes to x), scaled by 2, placed at (1, 2, 3).
    const Matrix4 m(0, 0, 2, 1,  //
                    0, 2, 0, 2,  //
                    -2, 0, 0, 3, //
                    0, 0, 0, 1);
    ASSERT_TRUE(m_lights.addLight(&spot, m));
    m_lights.applyToShader(m_block);

    EXPECT_EQ(1, value<int>("u_lightCount", 0));
    const Vector3 position = value<Vector3>("u_lightPosition", 0);
    EXPECT_FLOAT_EQ(1.0f, position.x);
    EXPECT_FLOAT_EQ(3.0f, position.z);
    const Vector3 direction = value<Vector3>("u_lightDirection", 0);
    // The expected direction (1, 0, 0) is the turned z axis with the scale of 2 divided out.
    EXPECT_NEAR(1.0f, direction.x, 1e-6f);
    EXPECT_NEAR(0.0f, direction.z, 1e-6f);
    const Vector2 cosines = value<Vector2>("u_lightSpotAngle", 0);
    EXPECT_FLOAT_EQ(1.0f, cosines.x);
    EXPECT_NEAR(0.0f, cosines.y, 1e-6f);
    EXPECT_FLOAT_EQ(0.5f, value<Vector3>("u_lightDiffuse", 0).y);

    // Applying the same light again must not change any value. Neither the position array nor the
    // count may count as changed.
    const u32 before = param("u_lightPosition")->changeCount;
    const u32 countBefore = param("u_lightCount")->changeCount;
    m_lights.applyToShader(m_block);
    EXPECT_EQ(before, param("u_lightPosition")->changeCount);
    EXPECT_EQ(countBefore, param("u_lightCount")->changeCount);
}

TEST_F(LightParametersTest, AnEmptyFrameWritesOnlyTheCountAndAFifthLightIsIgnored)
{
    Light light;
    const Matrix4 identity;
    // Four is the limit. A fifth light and a null light are both refused, and the count stays 4.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(m_lights.addLight(&light, identity));
    EXPECT_FALSE(m_lights.addLight(&light, identity));
    EXPECT_FALSE(m_lights.addLight(nullptr, identity));
    EXPECT_EQ(4u, m_lights.getCount());
    m_lights.applyToShader(m_block);
    EXPECT_EQ(4, value<int>("u_lightCount", 0));

    // After reset, only the count is written, as 0. The arrays keep the last frame's data:
    // direction 3 is still the identity's z axis, so its z is 1.
    m_lights.reset();
    const u32 positions = param("u_lightPosition")->changeCount;
    m_lights.applyToShader(m_block);
    EXPECT_EQ(0, value<int>("u_lightCount", 0));
    EXPECT_EQ(positions, param("u_lightPosition")->changeCount);
    EXPECT_FLOAT_EQ(1.0f, value<Vector3>("u_lightDirection", 3).z);

    // A light scaled to nothing still gets a unit direction.
    const Matrix4 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    ASSERT_TRUE(m_lights.addLight(&light, zero));
    EXPECT_FLOAT_EQ(1.0f, m_lights.getDirection(0).length());
}
