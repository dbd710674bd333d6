/*
 * Tests the compiled effect object. It checks that each technique finds its programs by exact
 * combination flags and logs a miss only once. It checks that selecting a technique drives its
 * program's sync calls and hands its render state to the device, that semantics route a matrix
 * into every bound uniform, and that texture units are limited. Each test compiles effect source
 * through the fixture's compile, whose Result holds the effect and its log. It then inspects
 * m_device, which numbers the programs it creates and keeps the render states it was handed and
 * the programs it destroyed.
 */
#include "graphics/EffectTestSupport.h"
#include "graphics/ShaderCombination.h"
#include "math/Matrix4.h"

#include <gmock/gmock.h>

#include <cstring>

using namespace ZORBEL;
using ::testing::HasSubstr;

namespace
{
// Reads a matrix parameter straight from its value slot. A name that is not found gives -1 from
// findIndex, cast to u32. The copy happens only when both a parameter and its slot come back;
// otherwise a default-constructed Matrix4 is returned, so a binding that did not happen shows up
// as a failed expectation.
Matrix4 storedMatrix(const ShaderFx& fx, const char* name)
{
    const ShaderParam* param =
        fx.getParameters().getParam(static_cast<u32>(fx.getParameters().findIndex(hashstr(name))));
    Matrix4 m;
    if (param && param->slot())
        std::memcpy(&m, param->slot(), sizeof(m));
    return m;
}

class ShaderFxTest : public test::EffectTest
{
};
} // namespace

TEST_F(ShaderFxTest, ProgramsAreFoundByTheirExactFlags)
{
    Result result =
        compile("technique default { }\n"
                "technique skinned { shaderCombinations { SCF_SKINNING, SCF_SKINNING | SCF_LIGHTING } }");
    ASSERT_NE(nullptr, result.fx);
    ShaderFx& fx = *result.fx;
    // Technique names match case-sensitively, so "Default" is not found and gives -1.
    EXPECT_EQ(0, fx.getTechniqueIndexByName("default"));
    EXPECT_EQ(-1, fx.getTechniqueIndexByName("Default"));
    EXPECT_EQ(1, fx.getTechniqueIndexByName("skinned"));

    // The device numbers programs in creation order. Four are made in all, one for the first
    // technique and three for the second, so the last listed combination of "skinned" is number 3.
    EXPECT_EQ(m_device.shader(0), fx.getShader(0, 0));
    EXPECT_EQ(m_device.shader(3), fx.getShader(1, SCF_SKINNING | SCF_LIGHTING));

    ::testing::internal::CaptureStderr();
    // Each miss returns null: a combination the technique never listed, a combination pairing a
    // flag that was not listed with one that was, and a technique index past the end.
    EXPECT_EQ(nullptr, fx.getShader(0, SCF_SKINNING));
    EXPECT_EQ(nullptr, fx.getShader(1, SCF_OSD | SCF_LIGHTING));
    EXPECT_EQ(nullptr, fx.getShader(5, 0));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(
        log, HasSubstr("Error trying to use shader technique: \"default\". Technique doesn't support shader "
                       "combinations: \"SCF_SKINNING\".\n"));
    EXPECT_THAT(log, HasSubstr("combinations: \"SCF_OSD|SCF_LIGHTING\"."));
    EXPECT_EQ("<default>", std::string(formatShaderCombination(0).c_str()));

    // Asked for every frame, a missing combination is logged once per technique and flags.
    ::testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(nullptr, fx.getShader(0, SCF_SKINNING));
        EXPECT_EQ(nullptr, fx.getShader(1, SCF_SKINNING | SCF_OSD));
    }
    const std::string repeated = ::testing::internal::GetCapturedStderr();
    // The SKINNING miss of "default" was already logged in the previous capture, so it must not
    // appear again. The new SKINNING|OSD miss of the second technique must appear exactly once
    // over three frames.
    EXPECT_EQ(std::string::npos, repeated.find("\"default\""));
    const size_t first = repeated.find("combinations: \"SCF_SKINNING|SCF_OSD\"");
    ASSERT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, repeated.find("combinations: \"SCF_SKINNING|SCF_OSD\"", first + 1));

    // Releasing gives every program back to the device once.
    fx.release();
    // Each of the four programs goes back to the device once, and the technique table is emptied.
    EXPECT_EQ(4u, m_device.m_destroyed.size());
    EXPECT_EQ(0u, fx.getTechniqueCount());
}

TEST_F(ShaderFxTest, SettingATechniqueSyncsTheProgramAndHandsOverItsState)
{
    Result result = compile(
        "technique t { renderState { depthEnable = true; } samplerstate[0] = { addressModeS = mirror; } }");
    ASSERT_NE(nullptr, result.fx);
    EXPECT_TRUE(result.fx->set(0, 0));
    const test::RecordingShader* shader = m_device.shader(0);
    // The recorded call list must match exactly: the program is bound first, then buffers,
    // textures and parameters are synced in that order, and an extra or repeated call fails.
    EXPECT_EQ((std::vector<std::string>{"set", "syncBuffers", "syncTextures", "syncParameters"}),
              shader->m_calls);
    // One render state reaches the device per successful set, carrying depthEnable from the
    // source, without the force flag. The sampler state written for unit 0 reaches the program's
    // sampler 0.
    ASSERT_EQ(1u, m_device.m_renderStates.size());
    EXPECT_TRUE(m_device.m_renderStates[0].depthEnable);
    EXPECT_FALSE(m_device.m_forced[0]);
    EXPECT_EQ(u32(SAMPLER_ADDRESS_MIRROR), shader->m_samplerStates[0].addressModeS);

    ::testing::internal::CaptureStderr();
    // A combination that was not listed makes set fail before any state is handed over, so the
    // device still holds just one render state.
    EXPECT_FALSE(result.fx->set(0, SCF_OSD));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1u, m_device.m_renderStates.size());
}

TEST_F(ShaderFxTest, SemanticsBindDefaultAndDeclaredVariables)
{
    Result result =
        compile("semantic myWorld : world_matrix;\nsemantic unused : VIEW_MATRIX;\n"
                "technique t { VertexShader {\nuniform mat4 u_worldMatrix;\nuniform mat4 myWorld;\n"
                "uniform mat4 u_invWorldMatrix;\nuniform mat4 u_invWorldViewProjMatrix;\n"
                "uniform mat4 u_iinvWorldViewProjMatrix;\nattribute vec3 a_position;\n} }");
    ASSERT_NE(nullptr, result.fx) << result.log;
    ShaderFx& fx = *result.fx;
    // Two uniforms carry the world matrix: u_worldMatrix by its default name, and myWorld through
    // a declaration written in lower case. The VIEW_MATRIX declaration binds nothing because no
    // uniform named unused exists, and a_position binds the position semantic.
    EXPECT_EQ(2u, fx.getSemanticBindings(SEMANTIC_WORLD_MATRIX)->count());
    EXPECT_EQ(0u, fx.getSemanticBindings(SEMANTIC_VIEW_MATRIX)->count());
    EXPECT_EQ(1u, fx.getSemanticBindings(SEMANTIC_POSITION)->count());
    // Only the table's own spelling is bound by default.
    EXPECT_EQ(1u, fx.getSemanticBindings(SEMANTIC_INV_WORLD_VIEW_PROJECTION_MATRIX)->count());

    Matrix4 world;
    world.m[3] = 5.0f; // a translation by 5 along x
    // Setting the world matrix writes it into both world bindings and its inverse into
    // u_invWorldMatrix, so a translation of +5 reads back as -5 there.
    fx.setWorldMatrix(world);
    EXPECT_EQ(5.0f, storedMatrix(fx, "u_worldMatrix").m[3]);
    EXPECT_EQ(5.0f, storedMatrix(fx, "myWorld").m[3]);
    EXPECT_EQ(-5.0f, storedMatrix(fx, "u_invWorldMatrix").m[3]);

    // Eight bindings at most per semantic; linking more is accepted and ignored.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(fx.linkSemantic(SEMANTIC_WORLD_MATRIX, "u_worldMatrix"));
    EXPECT_EQ(8u, fx.getSemanticBindings(SEMANTIC_WORLD_MATRIX)->count());
    // Linking fails for a name that is not a parameter of the effect and for a semantic at or past
    // SEMANTIC_COUNT. clearSemantics then drops every binding.
    EXPECT_FALSE(fx.linkSemantic(SEMANTIC_WORLD_MATRIX, "u_nothing"));
    EXPECT_FALSE(fx.linkSemantic(SEMANTIC_COUNT, "u_worldMatrix"));
    fx.clearSemantics();
    EXPECT_EQ(0u, fx.getSemanticBindings(SEMANTIC_WORLD_MATRIX)->count());
}

TEST_F(ShaderFxTest, TexturesOnlyReachUnitsBelowSixteen)
{
    Result result = compile("technique t { FragmentShader {\nuniform sampler2D u_texture0;\n"
                            "uniform samplerCube u_texture15;\n} }");
    ASSERT_NE(nullptr, result.fx);
    ShaderFx& fx = *result.fx;
    const ShaderParamBlock& block = fx.getParameters();
    // Both samplers are registered in the effect's parameter block, and their change counters show
    // which setTexture calls reached them.
    const ShaderParam* flat = block.getParam(static_cast<u32>(block.findIndex(hashstr("u_texture0"))));
    const ShaderParam* cube = block.getParam(static_cast<u32>(block.findIndex(hashstr("u_texture15"))));
    ASSERT_TRUE(flat && cube);

    test::FakeTexture flatTexture(TT_2D), cubeTexture(TT_CUBEMAP);
    fx.setTexture(0, &flatTexture);
    fx.setTexture(15, &cubeTexture);
    // Unit 16 reaches no parameter: each counter moved exactly once, from units 0 and 15.
    fx.setTexture(16, &flatTexture);
    EXPECT_EQ(1u, flat->changeCount);
    EXPECT_EQ(1u, cube->changeCount);

    // Clearing empties the 2D sampler's slot but leaves the cube sampler alone, and its counter
    // does not move.
    fx.clearTextures();
    const Texture* stored = &flatTexture;
    std::memcpy(&stored, flat->slot(), sizeof(stored));
    EXPECT_EQ(nullptr, stored);
    std::memcpy(&stored, cube->slot(), sizeof(stored));
    EXPECT_EQ(&cubeTexture, stored) << "cube samplers keep their textures";
    EXPECT_EQ(1u, cube->changeCount);
}
