// The render commands executed by the dispatcher with real materials on a headless context: what
// the shader command gives every program, the lights of lit programs, the technique's render
// state, the palette, transforms, vertex data and material commands, and sort keys read from a
// material's technique. Results are read back as pixels of the view's target.
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/render/RenderDispatcher.h"
#include "graphics/Light.h"
#include "graphics/LightParameters.h"
#include "graphics/ShaderCombination.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderParam.h"
#include "render/RenderGLSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
const Vector4 RED(1, 0, 0, 1);
const Vector4 GREEN(0, 1, 0, 1);
const Vector4 WHITE(1, 1, 1, 1);
const Rgba CLEAR{0, 0, 255, 255};

// The global clock, read by the shader command, driven by hand.
class ManualClock
{
public:
    explicit ManualClock(Time* time) : m_time(time)
    {
        m_time->stop();
        m_time->setClock(&read, this);
        m_time->start();
    }
    ~ManualClock()
    {
        m_time->stop();
        m_time->setClock(nullptr, nullptr);
        m_time->start();
    }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // The clock reads start + seconds from now on, and the global time takes it at once.
    void advance(f64 seconds)
    {
        m_now += u64(seconds * 1e6);
        m_time->tick();
    }

private:
    static u64 read(void* user) { return static_cast<ManualClock*>(user)->m_now; }

    Time* m_time;
    u64 m_now = 1000000;
};

class RenderCommandsGLTest : public RenderGLFixture
{
protected:
    // The colour the single batch of a mesh over the whole view leaves at its centre. The shader
    // command reads the size of the view in its payload, which need not be the one drawn into.
    Rgba drawCentre(Material* material, u32 flags, RenderView* view)
    {
        beginFrame();
        RenderDispatcher::CommandBuffer commands = m_dispatcher->beginCommands();
        recordMesh(commands, material, quad(-1, 1, 0, WHITE), SetTransformsState(), flags, view);
        m_dispatcher->submit(0, commands);
        m_dispatcher->draw();
        return at(pixels(), WIDTH / 2, HEIGHT / 2);
    }

    template <typename T> static T paramValue(Material& material, const char* name)
    {
        T value{};
        const ShaderParam* param = material.getShaderFx()->getParameters().findParam(hashstr(name));
        EXPECT_NE(nullptr, param) << name;
        if (param && param->slot())
            std::memcpy(&value, param->slot(), sizeof(value));
        return value;
    }
};
} // namespace

TEST_F(RenderCommandsGLTest, TheShaderCommandGivesTheClockAndTheSizeOfItsView)
{
    GlobalTime* clocks = Locator::find<GlobalTime>();
    ASSERT_NE(nullptr, clocks);
    ASSERT_NE(nullptr, clocks->getTime(0));
    ManualClock clock(clocks->getTime(0));
    clock.advance(2.5);

    Material probe;
    makeMaterial(probe, "probe");
    // A view without width has aspect 0, not a division by zero; no view has size 0.
    RenderView narrow(m_device, "narrow");
    narrow.resize(0, 10);
    struct Case
    {
        const char* name;
        RenderView* view;
        Rgba expected; // u_time / 10, u_screenSize / 255, u_aspectRatio / 4
    };
    const Case cases[] = {
        {"the view drawn into", m_view.get(), {64, 64, 32, 128}},
        {"a view of width 0", &narrow, {64, 0, 10, 0}},
        {"no view", nullptr, {64, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(drawCentre(&probe, 0, c.view), c.expected)) << c.name;

    clock.advance(1.0);
    EXPECT_TRUE(near(drawCentre(&probe, 0, m_view.get()), {89, 64, 32, 128}));
}

TEST_F(RenderCommandsGLTest, EveryProgramReceivesGammaAndItsInverse)
{
    Material gamma;
    makeMaterial(gamma, "gamma");
    // 2.2 / 4 and 1 / 2.2 as bytes.
    EXPECT_TRUE(near(drawCentre(&gamma, 0, m_view.get()), {140, 116, 0, 255}));
    EXPECT_FLOAT_EQ(2.2f, paramValue<f32>(gamma, "u_gamma"));
    EXPECT_EQ(0.45454544f, paramValue<f32>(gamma, "u_invGamma"));
}

TEST_F(RenderCommandsGLTest, LightsReachOnlyProgramsDrawnWithTheLightingFlag)
{
    ManualClock clock(Locator::find<GlobalTime>()->getTime(0)); // u_time 0
    Material probe;
    makeMaterial(probe, "probe");
    LightParameters lights;
    m_dispatcher->setLights(&lights);
    Light blue;
    blue.diffuse = Vector3(0.25f, 0.5f, 0.75f);
    ASSERT_TRUE(lights.addLight(&blue, Matrix4()));
    EXPECT_TRUE(near(drawCentre(&probe, SCF_LIGHTING, m_view.get()), {64, 128, 191, 64}));

    // Drawn without the flag, the frame's new lights are not written: the block keeps what the
    // material published (no lights).
    lights.reset();
    Light red;
    red.diffuse = Vector3(1, 0, 0);
    ASSERT_TRUE(lights.addLight(&red, Matrix4()));
    ASSERT_TRUE(lights.addLight(&red, Matrix4()));
    EXPECT_TRUE(near(drawCentre(&probe, 0, m_view.get()), {0, 64, 32, 128})) << "the unlit program";
    EXPECT_EQ(0.0f, paramValue<Vector3>(probe, "u_lightDiffuse").x);
    EXPECT_EQ(0, paramValue<int>(probe, "u_lightCount"));

    EXPECT_TRUE(near(drawCentre(&probe, SCF_LIGHTING, m_view.get()), {255, 0, 0, 128}));

    // A dispatcher without lights still draws lit programs, with none.
    m_dispatcher->setLights(nullptr);
    EXPECT_TRUE(near(drawCentre(&probe, SCF_LIGHTING, m_view.get()), {0, 0, 0, 0}));
}

TEST_F(RenderCommandsGLTest, EachBatchDrawsWithItsTechniquesBlendingAndDepthState)
{
    Material opaque;
    makeMaterial(opaque, "opaque");
    Material blended;
    makeMaterial(blended, "blended", Vector4(1, 1, 1, 0.5f));
    beginFrame();
    // Keys force the order: red near on the left, then green farther over everything, then a
    // half-transparent white in front of both.
    submitMesh(0, &opaque, quad(-1, 0, 0.0f, RED));
    submitMesh(1, &opaque, quad(-1, 1, 0.5f, GREEN));
    submitMesh(2, &blended, quad(-1, 1, -0.5f, WHITE));
    m_dispatcher->draw();
    const std::vector<Rgba> image = pixels();
    // Without the depth test green would cover red; without blending white would cover both.
    // Alpha blends too: 0.5 * 0.5 + 1 * 0.5.
    EXPECT_TRUE(near(at(image, 8, 16), {255, 128, 128, 191}, 3));
    EXPECT_TRUE(near(at(image, 56, 16), {128, 255, 128, 191}, 3));
    EXPECT_TRUE(m_device->getRenderState().blendEnable);
    EXPECT_FALSE(m_device->getRenderState().depthWrite);

    // The blended quad wrote no depth: an opaque quad between it and green still shows.
    beginFrame();
    submitMesh(0, &opaque, quad(-1, 1, 0.5f, GREEN));
    submitMesh(1, &blended, quad(-1, 1, -0.5f, WHITE));
    submitMesh(2, &opaque, quad(-1, 1, 0.0f, RED));
    m_dispatcher->draw();
    EXPECT_TRUE(near(at(pixels(), 32, 16), {255, 0, 0, 255}));
}

TEST_F(RenderCommandsGLTest, SortKeysOfAMaterialTakeBlendingAndAlphaTestFromItsTechnique)
{
    struct Case
    {
        const char* technique;
        bool blend;
        bool alphaTest;
    };
    const Case cases[] = {{"opaque", false, false}, {"blended", true, false}, {"alphaTested", false, true}};
    for (const Case& c : cases)
    {
        Material material;
        makeMaterial(material, c.technique);
        material.setRenderGroup(7);
        ASSERT_NE(0u, material.getUniqueId()) << c.technique;
        const u32 id = material.getUniqueId();
        EXPECT_EQ(RenderDispatcher::makeSortKey(7, c.blend, c.alphaTest, 0.25f, id),
                  RenderDispatcher::makeSortKey(&material, 0.25f))
            << c.technique;
        EXPECT_EQ(RenderDispatcher::makeSortKey(300, c.blend, c.alphaTest, 0.25f, id),
                  RenderDispatcher::makeSortKey(300, &material, 0.25f))
            << c.technique;
    }

    // Without a technique, a loaded effect or a material, neither flag is set.
    Material absentTechnique;
    makeMaterial(absentTechnique, "absent");
    Material absentEffect;
    makeMaterial(absentEffect, "blended", WHITE, "fx:absent.fx");
    for (Material* material : {&absentTechnique, &absentEffect})
    {
        const u64 key = RenderDispatcher::makeSortKey(material, 0.25f);
        EXPECT_EQ(0u, (key >> 30) & 3u);
        EXPECT_EQ(RenderDispatcher::makeSortKey(0, false, false, 0.25f, material->getUniqueId()), key);
    }
    EXPECT_EQ(RenderDispatcher::makeSortKey(0, false, false, 0.25f, 0),
              RenderDispatcher::makeSortKey(nullptr, 0.25f));
}

TEST_F(RenderCommandsGLTest, TheMaterialAndVertexDataCommandsChooseWhatIsDrawn)
{
    Material plain;
    makeMaterial(plain, "opaque", WHITE);
    Material halfGreen;
    makeMaterial(halfGreen, "opaque", Vector4(1, 0.5f, 1, 1));
    const VertexData* red = quad(-1, 1, 0, RED);
    const VertexData* yellow = quad(-1, 1, 0, Vector4(1, 1, 0, 1));
    struct Case
    {
        Material* material;
        const VertexData* data;
        Rgba expected;
    };
    // Both materials share the effect's parameters: each draw shows the values of its own.
    const Case cases[] = {
        {&plain, red, {255, 0, 0, 255}},
        {&halfGreen, yellow, {255, 128, 0, 255}},
        {&plain, yellow, {255, 255, 0, 255}},
        {&halfGreen, red, {255, 0, 0, 255}},
    };
    for (const Case& c : cases)
    {
        beginFrame();
        submitMesh(0, c.material, c.data);
        m_dispatcher->draw();
        EXPECT_TRUE(near(at(pixels(), 32, 16), c.expected)) << "case " << (&c - cases);
    }
}

TEST_F(RenderCommandsGLTest, TheTransformsCommandFeedsEachMatrixToItsOwnSemantic)
{
    Material material;
    makeMaterial(material, "matrices");
    ShaderFx* fx = material.getShaderFx();
    ASSERT_NE(nullptr, fx);
    // Each matrix a translation of its own, so that any mix-up shows; the world-view-projection
    // moves the quad from the left half to the right.
    SetTransformsState matrices;
    Matrix4* fields[6] = {&matrices.world,
                          &matrices.view,
                          &matrices.projection,
                          &matrices.worldView,
                          &matrices.worldViewProjection,
                          &matrices.normal};
    for (u32 i = 0; i < 6; ++i)
        *fields[i] = translation(0, f32(i + 1), f32(i));
    matrices.worldViewProjection = translation(1, 0, 0);

    beginFrame();
    RenderDispatcher::CommandBuffer commands = m_dispatcher->beginCommands();
    recordMesh(commands, &material, quad(-1, 0, 0, GREEN), matrices, 0, m_view.get());
    m_dispatcher->submit(0, commands);
    m_dispatcher->draw();
    const std::vector<Rgba> image = pixels();
    EXPECT_TRUE(near(at(image, 8, 16), CLEAR));
    EXPECT_TRUE(near(at(image, 56, 16), {0, 255, 0, 255}));

    const u32 semantics[6] = {SEMANTIC_WORLD_MATRIX,
                              SEMANTIC_VIEW_MATRIX,
                              SEMANTIC_PROJECTION_MATRIX,
                              SEMANTIC_WORLD_VIEW_MATRIX,
                              SEMANTIC_WORLD_VIEW_PROJECTION_MATRIX,
                              SEMANTIC_NORMAL_MATRIX};
    ShaderParamBlock& block = fx->getParameters();
    for (u32 i = 0; i < 6; ++i)
    {
        const TFixedArray<int, ShaderFx::MAX_SEMANTIC_BINDINGS>* bound =
            fx->getSemanticBindings(semantics[i]);
        ASSERT_NE(nullptr, bound) << "semantic " << semantics[i];
        ASSERT_GT(bound->count(), 0u) << "semantic " << semantics[i];
        for (u32 b = 0; b < bound->count(); ++b)
        {
            const ShaderParam* param = block.getParam(u32((*bound)[b]));
            ASSERT_NE(nullptr, param);
            Matrix4 stored;
            std::memcpy(&stored, param->slot(), sizeof(stored));
            EXPECT_EQ(*fields[i], stored) << "semantic " << semantics[i];
        }
    }
}

TEST_F(RenderCommandsGLTest, ThePaletteCommandMovesASkinnedMeshAndCutsACountPastItsSlots)
{
    Material skin;
    makeMaterial(skin, "skinned", WHITE, "fx:skin.fx");
    ASSERT_NE(nullptr, skin.getShaderFx());
    for (u32 count : {2u, 60u})
    {
        auto palette = std::make_unique<SetBlendPaletteState>();
        palette->palette[1] = translation(1, 0, 0);
        palette->count = count;
        beginFrame();
        RenderDispatcher::CommandBuffer commands = m_dispatcher->beginCommands();
        recordMesh(commands, &skin, quad(-1, 0, 0, GREEN), SetTransformsState(), 0, m_view.get(),
                   palette.get());
        m_dispatcher->submit(0, commands);
        m_dispatcher->draw();
        const std::vector<Rgba> image = pixels();
        EXPECT_TRUE(near(at(image, 8, 16), CLEAR)) << count;
        EXPECT_TRUE(near(at(image, 56, 16), {0, 255, 0, 255})) << count;
    }
}

TEST_F(RenderCommandsGLTest, ADrawWithoutAProgramForItsFlagsLeavesThePixelsAlone)
{
    Material opaque;
    makeMaterial(opaque, "opaque");
    beginFrame();
    submitMesh(0, &opaque, quad(-1, 0, 0, RED));
    // No skinning program exists: this draw would otherwise use the red batch's program.
    submitMesh(1, &opaque, quad(-1, 1, -0.5f, GREEN), Matrix4(), SCF_SKINNING);
    submitMesh(2, &opaque, quad(0.5f, 1, 0, WHITE));
    m_dispatcher->draw();
    const std::vector<Rgba> image = pixels();
    EXPECT_TRUE(near(at(image, 8, 16), {255, 0, 0, 255}));
    EXPECT_TRUE(near(at(image, 40, 16), CLEAR));
    EXPECT_TRUE(near(at(image, 56, 16), {255, 255, 255, 255}));
}
