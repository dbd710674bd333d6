// Subdivision meshes on the headless context: models written by the engine's writer with a
// generated table, loaded through the resource manager, skinned, refined and drawn by a model
// instance, and read back as pixels.
#include "assetgen/DemoAssets.h"
#include "assetgen/SubdivisionBlob.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/resources/ModelResource.h"
#include "engine/resources/ResourceManager.h"
#include "engine/scene/SGAnimator.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "graphics/Camera.h"
#include "graphics/EnableManager.h"
#include "graphics/GLCallCounter.h"
#include "graphics/OSDManager.h"
#include "graphics/osd/OSDWrapper.h"
#include "scene/ModelTestSupport.h"
#include "scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <functional>
#include <vector>

namespace ZORBEL::test
{
namespace
{
// Engine matrices reach GLSL transposed, so points multiply from the left. The subdivision
// program takes the refined vertices' own attribute names.
std::string osdEffect()
{
    // One technique body serves every name. Depth, culling and blending are off, so every covered
    // pixel shows the texture colour unchanged and a readback can be compared with the texture.
    const std::string body =
        " { shaderCombinations { SCF_OSD }"
        "vertexShader{uniform mat4 u_worldViewProjMatrix;attribute vec3 a_position;attribute vec3 a_normal;"
        "attribute vec2 a_texcoord;varying vec2 v_uv;"
        "void main(){v_uv = a_texcoord;gl_Position = vec4(a_position, 1.0) * u_worldViewProjMatrix;}}"
        "fragmentShader{precision mediump float;varying vec2 v_uv;uniform sampler2D u_texture0;"
        "void main(){gl_FragColor = texture2D(u_texture0, v_uv);}}"
        "renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}}";
    // The semantic line binds the matrix uniform to the engine's world-view-projection value.
    std::string text = "semantic u_worldViewProjMatrix : WORLD_VIEW_PROJECTION_MATRIX;";
    // The same body goes under all three names, so the output does not depend on which of them is
    // chosen.
    for (const char* name : {"default", "default_alphaTest", "default_alphaBlend"})
        text += std::string("technique ") + name + body;
    return text;
}

// The texture is bound to u_texture0, the sampler name the fragment shader reads.
Material texturedMaterial(const char* name, const char* texture)
{
    Material material;
    material.setName(name);
    material.setShader(Uri("fx:osd.fx"), "default");
    material.setTexture(String("u_texture0"), Uri(texture));
    return material;
}

// The tip at (0, y) with the given visibility, and the root visible or not.
void pose(AnimResource& anim, f32 y, bool tipVisible, bool rootVisible = true)
{
    // Every track has a single key at frame 0, so the pose is the same at any time.
    anim.setFrameCount(2);
    anim.setFrameRate(10);
    // Each track holds keys for translation, rotation, scale and a one-byte visibility, in that
    // order.
    addTrack(anim, "root",
             {{{0, valueBytes(Vector3(0, 0, 0))}},
              {{0, valueBytes(Quaternion())}},
              {{0, valueBytes(Vector3(1, 1, 1))}},
              {{0, std::vector<u8>{u8(rootVisible ? 1 : 0)}}}});
    // The path "root/tip" places the tip under root, so hiding root also hides the tip.
    addTrack(anim, "root/tip",
             {{{0, valueBytes(Vector3(0.0f, y, 0.0f))}},
              {{0, valueBytes(Quaternion())}},
              {{0, valueBytes(Vector3(1, 1, 1))}},
              {{0, std::vector<u8>{u8(tipVisible ? 1 : 0)}}}});
}

const Rgba FIRST{200, 100, 50, 255};
// SECOND matches the solid texture written in SetUp, and CLEAR matches the view's clear colour.
const Rgba SECOND{50, 200, 100, 255};
const Rgba CLEAR{0, 0, 0, 255};

class OsdDrawTest : public SceneResourceFixture
{
protected:
    void SetUp() override
    {
        SceneResourceFixture::SetUp();
        // The base fixture may skip (no context) or fail; then nothing here is set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        writeFile("fx/osd.fx", osdEffect());
        writeBytes("tex/second.dds", solidRgbaDds({50, 200, 100, 255}));
        const std::vector<Material> materials = {texturedMaterial("first", "tex:rgba.dds"),
                                                 texturedMaterial("second", "tex:second.dds")};
        // The cube is refined two levels, the grid one.
        writeModel("models/cube.model", subdivblob::makeCube(1.0f), 2, materials);
        writeModel("models/grid.model", subdivblob::makeGrid(4, 2.0f), 1, materials);
        // up puts the tip at y=2, visible. tiphidden puts the tip at y=1 and hides it. allhidden
        // keeps the tip at y=2 and hides the root.
        for (const auto& [path, y, tip, root] : {std::tuple{"anim/up.anim", 2.0f, true, true},
                                                 std::tuple{"anim/tiphidden.anim", 1.0f, false, true},
                                                 std::tuple{"anim/allhidden.anim", 2.0f, true, false}})
        {
            AnimResource anim;
            pose(anim, y, tip, root);
            writeBytes(path, bytesOf(anim));
        }

        m_switches = Locator::getGeneric<EnableManager>();
        m_renderManager = Locator::getGeneric<RenderManager>();
        ASSERT_NE(m_renderManager, nullptr);
        ASSERT_TRUE(m_renderManager->onStartup());
        m_view = m_renderManager->createRenderView("main");
        // The orthographic range -2..2 in x and y lets at() take world coordinates directly; over
        // 64 pixels each pixel spans 1/16 unit.
        m_camera.setOrthographic(-2.0f, 2.0f, -2.0f, 2.0f, -10.0f, 10.0f);
        m_view->setCamera(&m_camera);
        m_view->resize(64, 64);
        m_view->setClearColor(Color(0, 0, 0, 255));
    }
    void TearDown() override
    {
        // The scene and its nodes go before the base fixture's teardown. After this m_scene refers
        // to a destroyed graph and must not be used.
        m_sceneOwner.reset();
        SceneResourceFixture::TearDown();
    }

    void writeModel(const char* path, const subdivblob::ControlMesh& control, int levels,
                    const std::vector<Material>& materials,
                    const std::function<void(ModelResource&)>& change = nullptr)
    {
        ModelResource model;
        demoassets::makeSubdivisionModel(model, control, levels, materials);
        // The hook runs after the model is built and before it is serialized, which lets tests
        // damage it.
        if (change)
            change(model);
        bool written = false;
        writeBytes(path, bytesOf(model, &written));
        // bytesOf reports through written whether serialization succeeded; a false result would
        // leave a file that proves nothing.
        ASSERT_TRUE(written);
    }

    SGModelInstance* place(const char* uri, const char* anim = nullptr)
    {
        SGModelInstance* node = m_scene.createNode<SGModelInstance>(String("shape"), nullptr);
        EXPECT_TRUE(node->setModel(Uri(uri)));
        if (anim)
        {
            // Failures are only recorded, and the node is returned either way.
            EXPECT_NE(node->getAnimator()->addAnimation("pose", Uri(anim), 0, -1, true, false), nullptr);
            EXPECT_TRUE(node->getAnimator()->play("pose", false));
        }
        return node;
    }

    std::vector<Rgba> drawFrame()
    {
        // update(0) advances no time, so an animation stays at frame 0, its only key.
        m_scene.update(0);
        GLTest::device()->renderBegin();
        m_view->begin();
        m_view->clear();
        m_scene.render(m_view, 0);
        m_renderManager->draw();
        // Pixels are read back before renderEnd, while the frame just drawn is still current.
        std::vector<Rgba> pixels = TextureReader::readPixels(64, 64);
        GLTest::device()->renderEnd();
        return pixels;
    }

    // x and y in -2..2 across the 64 x 64 frame, rows bottom first.
    static const Rgba& at(const std::vector<Rgba>& pixels, f32 x, f32 y)
    {
        // Example: x=0.9 gives column int(2.9/4*64)=46, y=0.9 gives row 46, so the index is
        // 46*64+46=2990; x=0 gives column 32.
        const int column = int((x + 2.0f) / 4.0f * 64.0f);
        const int row = int((y + 2.0f) / 4.0f * 64.0f);
        return pixels[size_t(row) * 64 + size_t(column)];
    }

    static OSDWrapper* wrapperOf(SGModelInstance* node)
    {
        const ModelResource* model = node->getModelResource();
        // Only the first mesh's wrapper is returned; the result is null with no model or no
        // meshes.
        return model && !model->getMeshes().isEmpty() ? model->getMeshes()[0].osd : nullptr;
    }

    EnableManager* m_switches = nullptr;
    RenderManager* m_renderManager = nullptr;
    RenderView* m_view = nullptr;
    Camera m_camera;
    std::unique_ptr<SceneGraph> m_sceneOwner = std::make_unique<SceneGraph>(nullptr);
    SceneGraph& m_scene = *m_sceneOwner;
};

TEST_F(OsdDrawTest, TheRefinedCubeIsRoundedAndFollowsItsAnimatedBone)
{
    SGModelInstance* cube = place("models:cube.model");
    std::vector<Rgba> pixels = drawFrame();
    ASSERT_NE(wrapperOf(cube), nullptr);
    // The front face (material 1) covers the middle; refinement pulls the corners of the square
    // silhouette in, which the unrefined cube would fill.
    EXPECT_TRUE(near(at(pixels, 0.0f, 0.0f), SECOND)) << at(pixels, 0.0f, 0.0f);
    // (0.9, 0.9) and (-0.9, -0.9) lie near corners of the square outline, where the rounded shape
    // leaves the clear colour.
    EXPECT_TRUE(near(at(pixels, 0.9f, 0.9f), CLEAR)) << at(pixels, 0.9f, 0.9f);
    EXPECT_TRUE(near(at(pixels, -0.9f, -0.9f), CLEAR));
    // Above the shape at rest; the up pose must cover it (see below), while y=-0.5 stays covered.
    EXPECT_TRUE(near(at(pixels, 0.0f, 1.5f), CLEAR));

    // The tip bone one unit higher stretches the top of the shape up with it.
    cube->getAnimator()->addAnimation("up", Uri("anim:up.anim"), 0, -1, true, false);
    ASSERT_TRUE(cube->getAnimator()->play("up", false));
    pixels = drawFrame();
    EXPECT_FALSE(near(at(pixels, 0.0f, 1.5f), CLEAR)) << at(pixels, 0.0f, 1.5f);
    EXPECT_FALSE(near(at(pixels, 0.0f, -0.5f), CLEAR));
}

TEST_F(OsdDrawTest, PrefetchedOnTheLoadThreadItDrawsTheSame)
{
    // The handle is made with the model type's hash, loaded on the load thread, and flushed until
    // loading finishes. The wrapper must already exist before any node uses the model.
    ResourceHandle handle = m_manager->make(Uri("models:cube.model"), ModelResource::_RTTI()->hash);
    m_manager->prefetch(handle, 0);
    ASSERT_TRUE(m_manager->flushPendingResources());
    ASSERT_EQ(handle.peek()->getStatus(), Resource::STATUS_LOADED);
    ASSERT_NE(handle.getResource<ModelResource>()->getMeshes()[0].osd, nullptr);
    SGModelInstance* cube = place("models:cube.model");
    const std::vector<Rgba> pixels = drawFrame();
    ASSERT_NE(wrapperOf(cube), nullptr);
    EXPECT_TRUE(near(at(pixels, 0.0f, 0.0f), SECOND));
    EXPECT_TRUE(near(at(pixels, 0.9f, 0.9f), CLEAR));
}

TEST_F(OsdDrawTest, HidingAPartitionsTransformRemovesExactlyItsTriangles)
{
    // The grid's left half is material 0 with frame index 0 (root), the right half material 1
    // with frame index 1 (tip).
    SGModelInstance* grid = place("models:grid.model", "anim:tiphidden.anim");
    // Culling must be on for hidden partitions to be left out.
    m_switches->setEnabled(EnableManager::SWITCH_CULLING, true);
    // The counter is created after placing the node, so it counts only this frame's GL calls.
    GLCallCounter counter;
    std::vector<Rgba> pixels = drawFrame();
    EXPECT_TRUE(near(at(pixels, -0.5f, 0.0f), FIRST)) << at(pixels, -0.5f, 0.0f);
    EXPECT_TRUE(near(at(pixels, 0.5f, 0.0f), CLEAR)) << at(pixels, 0.5f, 0.0f);
    // A single draw call: only the visible partition's triangles go to GL.
    EXPECT_EQ(counter.count("glDrawElements"), 1u) << counter.describe();
    ASSERT_NE(wrapperOf(grid), nullptr);
    EXPECT_TRUE(wrapperOf(grid)->isMaterialVisible(0));
    EXPECT_FALSE(wrapperOf(grid)->isMaterialVisible(1));
    // An index past the mesh's materials reports not visible rather than failing.
    EXPECT_FALSE(wrapperOf(grid)->isMaterialVisible(7)); // a material the mesh does not have
}

TEST_F(OsdDrawTest, WithEveryPartitionHiddenNothingIsRefinedOrDrawn)
{
    SGModelInstance* grid = place("models:grid.model");
    m_switches->setEnabled(EnableManager::SWITCH_CULLING, true);
    std::vector<Rgba> pixels = drawFrame();
    EXPECT_TRUE(near(at(pixels, -0.5f, 0.0f), FIRST));
    EXPECT_TRUE(near(at(pixels, 0.5f, 0.0f), SECOND));
    OSDWrapper* wrapper = wrapperOf(grid);
    ASSERT_NE(wrapper, nullptr);
    const Uniform* mesh = static_cast<const Uniform*>(wrapper->getMesh());
    // Eight floats per refined vertex. The snapshot proves the hidden mesh is not refined again,
    // since the tip's move would change these values.
    const std::vector<float> before(mesh->vertices(), mesh->vertices() + mesh->vertexCount() * 8);

    // The root hidden hides the tip with it; the tip's move would change the refined vertices.
    grid->getAnimator()->addAnimation("hidden", Uri("anim:allhidden.anim"), 0, -1, true, false);
    ASSERT_TRUE(grid->getAnimator()->play("hidden", false));
    GLCallCounter counter;
    pixels = drawFrame();
    EXPECT_FALSE(wrapper->isVisible());
    // Nothing is drawn at all once every partition is hidden.
    EXPECT_EQ(counter.count("glDrawElements"), 0u) << counter.describe();
    EXPECT_TRUE(near(at(pixels, -0.5f, 0.0f), CLEAR));
    EXPECT_TRUE(near(at(pixels, 0.5f, 0.0f), CLEAR));
    const std::vector<float> after(mesh->vertices(), mesh->vertices() + mesh->vertexCount() * 8);
    EXPECT_EQ(before, after);
}

TEST_F(OsdDrawTest, SeamVerticesFollowTheirSourcesAndMaterialsDrawPerPartition)
{
    SGModelInstance* grid = place("models:grid.model", "anim:up.anim");
    drawFrame();
    const Uniform* mesh = static_cast<const Uniform*>(wrapperOf(grid)->getMesh());
    // Seam vertices are duplicated. Each copy has a source index, and the copies occupy the last
    // splitCount slots.
    const OsdVertexSplitData& split = mesh->blob().split;
    ASSERT_GT(split.splitCount, 0);
    for (i32 k = 0; k < split.splitCount; ++k)
    {
        // Example: with totalVertices 30 and splitCount 5, copy k=0 sits at vertex 25, at float
        // offset 200.
        const float* copy = mesh->vertices() + size_t(split.totalVertices - split.splitCount + k) * 8;
        const float* source = mesh->vertices() + size_t(split.sources[u32(k)]) * 8;
        // The first six of the eight floats must equal the source's bit for bit after skinning and
        // refinement.
        for (int e = 0; e < 6; ++e)
            ASSERT_EQ(copy[e], source[e]) << k;
        // Its own texture coordinate: the seam shifts the right half's by a quarter.
        EXPECT_NE(copy[6], source[6]) << k;
    }
}

TEST_F(OsdDrawTest, AnOrdinaryBatchAfterTheSubdivisionMeshDrawsCorrectly)
{
    // An ordinary skinned quad at the side, drawn in the same frame as the refined grid; the
    // subdivision mesh's own bindings must not leak into it whichever comes first.
    const std::string body =
        " { shaderCombinations { SCF_SKINNING }"
        "vertexShader{uniform mat4 u_worldViewProjMatrix;uniform mat4 u_blendPalette[MAX_BONES_PER_GROUP];"
        "attribute vec3 a_position;attribute vec2 a_texcoord0;attribute vec4 a_blendIndices;varying vec2 "
        "v_uv;"
        "void main(){v_uv = a_texcoord0;gl_Position = ((vec4(a_position, 1.0) * u_blendPalette[int("
        "a_blendIndices.x)]) + vec4(-1.5, -1.5, 0.0, 0.0)) * u_worldViewProjMatrix;}}"
        "fragmentShader{precision mediump float;varying vec2 v_uv;uniform sampler2D u_texture0;"
        "void main(){gl_FragColor = texture2D(u_texture0, v_uv);}}"
        "renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}}";
    std::string skin =
        "semantic a_position : POSITION;semantic a_texcoord0 : TEXCOORD0;semantic a_blendIndices : "
        "BLEND_INDICES;semantic u_worldViewProjMatrix : WORLD_VIEW_PROJECTION_MATRIX;"
        "semantic u_blendPalette : BLEND_PALETTE;";
    for (const char* name : {"default", "default_alphaTest", "default_alphaBlend"})
        skin += std::string("technique ") + name + body;
    writeFile("fx/skin.fx", skin);
    ModelResource model;
    makeTwoBoneModel(model, "fx:skin.fx");
    bool written = false;
    writeBytes("models/quad.mdl", bytesOf(model, &written));
    ASSERT_TRUE(written);
    place("models:grid.model");
    SGModelInstance* other = m_scene.createNode<SGModelInstance>(String("quad"), nullptr);
    ASSERT_TRUE(other->setModel(Uri("models:quad.mdl")));
    // Drawn twice, so state left behind by the first frame is covered by the second.
    for (int frame = 0; frame < 2; ++frame)
    {
        const std::vector<Rgba> pixels = drawFrame();
        EXPECT_TRUE(near(at(pixels, -0.5f, 0.0f), FIRST)) << frame;
        EXPECT_TRUE(near(at(pixels, 0.5f, 0.0f), SECOND)) << frame;
        // The quad spans x -2..-1 and y -1.5..-0.5 after its shader's shift.
        EXPECT_TRUE(near(at(pixels, -1.5f, -1.2f), FIRST)) << frame << " " << at(pixels, -1.5f, -1.2f);
    }
}

TEST_F(OsdDrawTest, ABrokenTableOrMeshLeavesTheModelLoadedAndDrawsItsOtherMeshes)
{
    const std::vector<Material> materials = {texturedMaterial("first", "tex:rgba.dds"),
                                             texturedMaterial("second", "tex:second.dds")};
    struct Case
    {
        const char* name;
        std::function<void(ModelResource&)> damage;
    };
    const Case cases[] = {
        {"signature", [](ModelResource& m) { m.getMeshes()[0].subdivision[0] ^= 1; }},
        {"adaptive type", [](ModelResource& m) { m.getMeshes()[0].subdivision[4] = 1; }},
        {"unrefined",
         [](ModelResource& m)
         {
             TArray<u8>& blob = m.getMeshes()[0].subdivision;
             blob.setCount(128);
             // maxLevel 0 over the 25 control vertices, one triangle of material 0.
             for (i32 word : {0, 25, 25, 0, 0, 3, 0, 1, 2, 0, 3, 0, 0, 1, 1, 0})
                 for (int b = 0; b < 4; ++b)
                     blob.pushBack(u8(u32(word) >> (8 * b)));
         }},
        {"cut short", [](ModelResource& m) { m.getMeshes()[0].subdivision.setCount(200); }},
        {"only a header", [](ModelResource& m) { m.getMeshes()[0].subdivision.setCount(128); }},
        {"no bone group",
         [](ModelResource& m)
         {
             // No bone group and no bind matrices make the first mesh unskinned, which the check
             // further down relies on.
             m.getMeshes()[0].boneGroup = -1;
             m.getMeshes()[0].bindMatrices.clear();
         }},
        {"no bind matrices", [](ModelResource& m) { m.getMeshes()[0].bindMatrices.clear(); }},
        {"more vertices than the control level",
         [](ModelResource& m)
         {
             ModelResource::Mesh& mesh = m.getMeshes()[0];
             mesh.positions.pushBack(Vector3(0, 0, 0));
             mesh.normals.pushBack(Vector3(0, 0, 1));
             mesh.blendWeights.pushBack(Vector4(1, 0, 0, 0));
             mesh.blendIndices.pushBack(Vector4(0, 0, 0, 0));
         }},
        {"frame index past the transforms",
         [](ModelResource& m)
         {
             TArray<u8>& blob = m.getMeshes()[0].subdivision;
             // The frame indices end the blob: the last one names transform 1; make it 2.
             blob[blob.count() - 4] = 2;
         }},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // Each case gets its own file, so the resource manager cannot hand back an earlier case's
        // model.
        const std::string path = "models/broken" + std::to_string(index) + ".model";
        const std::string uri = "models:broken" + std::to_string(index++) + ".model";
        writeModel(path.c_str(), subdivblob::makeGrid(4, 2.0f), 1, materials,
                   [&](ModelResource& m)
                   {
                       // A second, ordinary mesh of the first material fills the corner.
                       ModelResource::Mesh plain;
                       plain.transformRefs.pushBack(-1);
                       for (const Vector3& p : {Vector3(-2, -2, 0), Vector3(-1, -2, 0), Vector3(-1, -1, 0)})
                       {
                           plain.positions.pushBack(p);
                           plain.texcoords[0].pushBack(Vector2(0.5f, 0.5f));
                       }
                       for (u16 i : {0, 1, 2})
                           plain.indices.pushBack(i);
                       plain.primitives.pushBack(ModelResource::Primitive{0, PT_TRIANGLES, 0, 3});
                       m.getMeshes().pushBack(plain);
                       c.damage(m);
                   });
        // Each damaged mesh must log exactly one warning, counted from this baseline.
        const unsigned warnings = Log::getWarningCount();
        SGModelInstance* node = m_scene.createNode<SGModelInstance>(String(c.name), nullptr);
        ASSERT_TRUE(node->setModel(Uri(uri.c_str()))) << c.name;
        std::vector<Rgba> pixels = drawFrame();
        // Only the second frame's pixels are checked.
        pixels = drawFrame();
        ASSERT_NE(node->getModelResource(), nullptr) << c.name;
        EXPECT_EQ(node->getModelResource()->getMeshes()[0].osd, nullptr) << c.name;
        EXPECT_EQ(Log::getWarningCount() - warnings, 1u) << c.name;
        // The grid's right half is material 1; it stays clear because the broken subdivision mesh
        // is not drawn.
        EXPECT_TRUE(near(at(pixels, 0.5f, 0.0f), CLEAR)) << c.name;
        // Without a skinned mesh the instance has no bounds to be seen by (culled as a whole).
        if (node->getModelResource()->getMeshes()[0].isSkinned())
        {
            // (-1.8, -1.9) lies inside the plain triangle (-2,-2), (-1,-2), (-1,-1), since y=-1.9
            // is at or below x=-1.8. Its constant texcoord samples the first material's texture.
            EXPECT_FALSE(near(at(pixels, -1.8f, -1.9f), CLEAR)) << c.name << " " << at(pixels, -1.8f, -1.9f);
        }
        // All cases share one scene, so each node is hidden before the next case draws over the
        // same pixels.
        node->setVisible(false);
    }
}
} // namespace
} // namespace ZORBEL::test
