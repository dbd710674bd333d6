// Model instances: matrices down the transform hierarchy, visibility, name lookups,
// attachments, the animator's pose, and a skinned model drawn headless.
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/EngineLocator.h"
#include "engine/render/RenderDebug.h"
#include "engine/render/RenderDispatcher.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/resources/ModelResource.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SGAnimator.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "graphics/Camera.h"
#include "graphics/EnableManager.h"
#include "scene/ModelTestSupport.h"
#include "scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace ZORBEL::test
{
namespace
{
// Returns the u64 behind user, so a Time built with it reads the fixture's m_now instead of a real
// clock.
u64 fakeClock(void* user)
{
    return *static_cast<u64*>(user);
}

// Positions a skinned quad's tip along +Y by an animation of one key.
void tipAt(AnimResource& anim, f32 x, f32 y)
{
    // Two frames at 10 per second, with a single key at frame 0 on each of the four tracks. The
    // first places the tip at (x, y, 0), the rotation is the identity and the scale is one.
    anim.setFrameCount(2);
    anim.setFrameRate(10);
    addTrack(anim, "root/tip",
             {{{0, valueBytes(Vector3(x, y, 0.0f))}},
              {{0, valueBytes(Quaternion())}},
              {{0, valueBytes(Vector3(1, 1, 1))}},
              {{0, std::vector<u8>{1}}}});
}

class ModelInstanceTest : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        start();
        // Culling is switched on so that visibility follows the bones' hidden state.
        m_switches = Locator::getGeneric<EnableManager>();
        ASSERT_NE(m_switches, nullptr);
        m_switches->setEnabled(EnableManager::SWITCH_CULLING, true);
        m_clock.start();
    }
    // The instances hold their models: they go before the resource manager does.
    void TearDown() override
    {
        m_sceneOwner.reset();
        ResourceFixture::TearDown();
    }

    void writeModel(const char* path, const ModelResource& model)
    {
        bool written = false;
        writeBytes(path, bytesOf(model, &written));
        ASSERT_TRUE(written);
    }

    // root -> arm -> hand (hand twice named, the second "hand" a root), each one unit along +X
    // of its parent.
    void writeChain()
    {
        // One material named "paint" and four transforms. The last "hand" is a separate root at
        // (0, 5, 0).
        ModelResource model;
        model.getMaterials().pushBack(Material());
        model.getMaterials()[0].setName("paint");
        model.getTransforms() = arrayOf<Matrix4>(
            {translation(1, 0, 0), translation(1, 0, 0), translation(1, 0, 0), translation(0, 5, 0)});
        model.getTransformNames() =
            arrayOf<String>({String("root"), String("root/arm"), String("hand"), String("hand")});
        model.getSecondNames() = model.getTransformNames();
        // -1 marks a root: root and the second "hand" are roots, arm hangs from root and the first
        // hand from arm.
        model.getParents() = arrayOf<i16>({-1, 0, 1, -1});
        writeModel("models/chain.mdl", model);
    }

    SGModelInstance* instance(const char* uri)
    {
        // A null parent puts the node under the scene root. EXPECT rather than ASSERT lets a
        // failed load still return the node.
        SGModelInstance* node = m_scene.createNode<SGModelInstance>(String("hero"), nullptr);
        EXPECT_TRUE(node->setModel(Uri(uri)));
        return node;
    }

    EnableManager* m_switches = nullptr;
    std::unique_ptr<SceneGraph> m_sceneOwner = std::make_unique<SceneGraph>(nullptr);
    // Members are initialized in declaration order, so the owner exists before this reference
    // binds to it.
    SceneGraph& m_scene = *m_sceneOwner;
    u64 m_now = 0;
    // Declared after m_now, so fakeClock is given the address of an already initialized value.
    Time m_clock{false, false, fakeClock, &m_now};
};

TEST_F(ModelInstanceTest, ModelMatricesChainDownTheHierarchyAndHiddenTransformsHideTheirDescendants)
{
    writeChain();
    SGModelInstance* hero = instance("models:chain.mdl");
    ASSERT_EQ(hero->getTransformCount(), 4u);
    ASSERT_NE(hero->getAnimator(), nullptr);
    // Model matrices multiply down the chain, 1 + 1 + 1 = 3 along X for the first hand. The second
    // hand is a root and keeps (0, 5, 0).
    EXPECT_EQ(hero->getModelMatrices()[2].getTranslation(), Vector3(3, 0, 0));
    EXPECT_EQ(hero->getModelMatrices()[3].getTranslation(), Vector3(0, 5, 0));

    // Hiding arm also hides its child hand after the next update. root and the separate root hand
    // stay visible.
    hero->setBoneVisible(1, false);
    m_scene.update(0);
    EXPECT_TRUE(hero->isBoneEffectivelyVisible(0));
    EXPECT_FALSE(hero->isBoneEffectivelyVisible(1));
    EXPECT_FALSE(hero->isBoneEffectivelyVisible(2));
    EXPECT_TRUE(hero->isBoneEffectivelyVisible(3));

    // With culling off every transform of an animated instance counts as visible.
    m_switches->setEnabled(EnableManager::SWITCH_CULLING, false);
    m_scene.update(0);
    EXPECT_TRUE(hero->isBoneEffectivelyVisible(2));
}

TEST_F(ModelInstanceTest, NamesAreFoundThroughTheSkeletonOrTheModel)
{
    writeChain();
    SGModelInstance* empty = m_scene.createNode<SGModelInstance>(String("empty"), nullptr);
    EXPECT_EQ(empty->findTransformIndexByName("root"), SGModelInstance::INVALID_INDEX);
    EXPECT_EQ(empty->findTransformIndexByLeafName("root"), SGModelInstance::INVALID_INDEX);
    // Asked with no model, the material lookup still yields 0 for this name.
    EXPECT_EQ(empty->findMaterialIndexByName("paint"), 0u);
    // A failed load leaves no animator and no transforms.
    EXPECT_FALSE(empty->setModel(Uri("models:missing.mdl")));
    EXPECT_EQ(empty->getAnimator(), nullptr);
    EXPECT_EQ(empty->getTransformCount(), 0u);

    SGModelInstance* hero = instance("models:chain.mdl");
    EXPECT_EQ(hero->findTransformIndexByName("root/arm"), 1u);
    EXPECT_EQ(hero->findTransformIndexByName("root/a"), SGModelInstance::INVALID_INDEX);
    // Where the full-name lookup finds nothing for "root/a", the leaf-name lookup returns arm's
    // index.
    EXPECT_EQ(hero->findTransformIndexByLeafName("root/a"), 1u);
    // The skeleton's table keeps the later of two equal names, the model the earlier.
    EXPECT_EQ(hero->findTransformIndexByName("hand"), 3u);
    EXPECT_EQ(hero->getModelResource()->findTransformIndexByName("hand"), 2);
    EXPECT_EQ(hero->findMaterialIndexByName("paint"), 0u);
    EXPECT_EQ(hero->findMaterialIndexByName("gloss"), SGModelInstance::INVALID_INDEX);
}

TEST_F(ModelInstanceTest, AttachedNodesFollowTheirTransformUntilDetached)
{
    writeChain();
    SGModelInstance* hero = instance("models:chain.mdl");
    hero->setLocalPosition(Vector3(10, 0, 0));
    SGTransform* hat = m_scene.createNode<SGTransform>(String("hat"), nullptr);
    // An unknown transform name and a null node are both ignored, and hat stays under the scene
    // root.
    hero->addAttachment("nothing", hat);
    hero->addAttachment("root/arm", nullptr);
    EXPECT_EQ(hero->getAttachmentCount(), 0u);
    EXPECT_EQ(hat->getParent(), m_scene.getRoot());

    hero->addAttachment("root/arm", hat);
    ASSERT_EQ(hero->getAttachmentCount(), 1u);
    EXPECT_EQ(hat->getParent(), hero);
    m_scene.update(0);
    // The arm's model matrix is 2 along X (root 1 + arm 1), so with the instance at 10 the hat
    // lands at 12, and at 22 once the instance is moved to 20.
    EXPECT_EQ(hat->getWorldTransform().position, Vector3(12, 0, 0));
    hero->setLocalPosition(Vector3(20, 0, 0));
    m_scene.update(0);
    EXPECT_EQ(hat->getWorldTransform().position, Vector3(22, 0, 0));

    // A name with no attachment returns null. Removing the real one detaches hat from the instance
    // entirely.
    EXPECT_EQ(hero->removeAttachment("root"), nullptr);
    EXPECT_EQ(hero->removeAttachment("root/arm"), hat);
    EXPECT_EQ(hero->getAttachmentCount(), 0u);
    EXPECT_EQ(hero->getChildCount(), 0u);
    m_scene.getRoot()->addChild(hat);
    m_scene.update(0);
    // Back under the scene root with no offset of its own, hat sits at the origin.
    EXPECT_EQ(hat->getWorldTransform().position, Vector3(0, 0, 0));
}

TEST_F(ModelInstanceTest, TheAnimatorsPoseDrivesTheModelMatricesAndBounds)
{
    ModelResource model;
    makeTwoBoneModel(model, nullptr);
    writeModel("models/two.mdl", model);
    AnimResource stretch;
    tipAt(stretch, 0.0f, 2.0f);
    writeBytes("anim/stretch.anim", bytesOf(stretch));

    SGModelInstance* hero = instance("models:two.mdl");
    SGAnimator* animator = hero->getAnimator();
    ASSERT_NE(animator, nullptr);
    // The animator reads time through the fixture's clock.
    animator->setClock(&m_clock);
    m_scene.update(0);
    // At rest the tip bone sits one unit up.
    EXPECT_EQ(hero->getModelMatrices()[1].getTranslation(), Vector3(0, 1, 0));
    // The skinned quad's bounds: its rest box placed at each of its bones.
    EXPECT_NEAR(hero->getLocalBounds().max.y, 2.0f, 1e-5f);

    ASSERT_NE(animator->addAnimation("stretch", Uri("anim:stretch.anim"), 0, -1, true, false), nullptr);
    ASSERT_TRUE(animator->play("stretch", false));
    m_scene.update(0);
    EXPECT_TRUE(animator->isPoseChanged());
    // Playing the one-key animation puts the tip at y 2, and the bounds grow to y 3 because the
    // rest box is carried up with the bone.
    EXPECT_EQ(hero->getModelMatrices()[1].getTranslation(), Vector3(0, 2, 0));
    EXPECT_NEAR(hero->getLocalBounds().max.y, 3.0f, 1e-5f);
    // The bones are bound points too: each grows the bounds by the bone radius.
    EXPECT_NEAR(hero->getLocalBounds().min.y, -SGModelInstance::DEFAULT_BONE_RADIUS, 1e-5f);

    // A new model replaces the animator and its animations.
    ASSERT_TRUE(hero->setModel(Uri("models:two.mdl")));
    EXPECT_NE(hero->getAnimator(), nullptr);
    EXPECT_EQ(hero->getAnimator()->getAnimationCount(), 0u);
    EXPECT_EQ(hero->getComponentCount(), 1u);
}

// Draws the skinned two-bone quad through the scene, the render manager and a view, and reads
// the pixels back: the animated tip must stretch the quad upwards.
class SkinnedModelRenderTest : public SceneResourceFixture
{
protected:
    void SetUp() override
    {
        SceneResourceFixture::SetUp();
        // Stops here when the base set-up skipped the test or failed, so nothing below runs
        // without a device.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Engine matrices reach GLSL transposed (rows stored first), so points multiply from the
        // left. The three techniques a material read from a file chooses from by its textures.
        const std::string body =
            " { shaderCombinations { SCF_SKINNING }"
            "vertexShader{uniform mat4 u_worldViewProjMatrix;uniform mat4 "
            "u_blendPalette[MAX_BONES_PER_GROUP];"
            "attribute vec3 a_position;attribute vec2 a_texcoord0;attribute vec4 a_blendIndices;varying vec2 "
            "v_uv;"
            "void main(){v_uv = a_texcoord0;gl_Position = (vec4(a_position, 1.0) * u_blendPalette[int("
            "a_blendIndices.x)]) * u_worldViewProjMatrix;}}"
            "fragmentShader{precision mediump float;varying vec2 v_uv;uniform sampler2D u_texture0;"
            "void main(){gl_FragColor = texture2D(u_texture0, v_uv);}}"
            "renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}}";
        std::string skin =
            "semantic a_position : POSITION;semantic a_texcoord0 : TEXCOORD0;semantic a_blendIndices : "
            "BLEND_INDICES;semantic u_worldViewProjMatrix : WORLD_VIEW_PROJECTION_MATRIX;"
            "semantic u_blendPalette : BLEND_PALETTE;";
        // All three techniques share one body, so whichever one the material's textures pick draws
        // the same way.
        for (const char* name : {"default", "default_alphaTest", "default_alphaBlend"})
            skin += std::string("technique ") + name + body;
        writeFile("fx/skin.fx", skin);
        ModelResource model;
        makeTwoBoneModel(model, "fx:skin.fx");
        bool written = false;
        writeBytes("models/two.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        AnimResource stretch;
        tipAt(stretch, 0.0f, 2.0f);
        writeBytes("anim/stretch.anim", bytesOf(stretch));

        m_renderManager = Locator::getGeneric<RenderManager>();
        ASSERT_NE(m_renderManager, nullptr);
        ASSERT_TRUE(m_renderManager->onStartup());
        m_view = m_renderManager->createRenderView("main");
        // The orthographic window matches the mapping in at: x from -2 to 2 and y from -1 to 3.
        m_camera.setOrthographic(-2.0f, 2.0f, -1.0f, 3.0f, -10.0f, 10.0f);
        m_view->setCamera(&m_camera);
        m_view->resize(64, 64);
        m_view->setClearColor(Color(0, 0, 0, 255));
    }
    void TearDown() override
    {
        m_sceneOwner.reset();
        SceneResourceFixture::TearDown();
    }

    std::vector<Rgba> drawFrame()
    {
        // The order is update, then begin the device frame, begin and clear the view, record the
        // scene, let the manager draw, and read the pixels before the frame ends.
        m_scene.update(0);
        GLTest::device()->renderBegin();
        m_view->begin();
        m_view->clear();
        m_scene.render(m_view, 0);
        m_renderManager->draw();
        std::vector<Rgba> pixels = TextureReader::readPixels(64, 64);
        GLTest::device()->renderEnd();
        return pixels;
    }

    // x in -2..2 and y in -1..3 across the 64 x 64 frame, rows bottom first.
    static const Rgba& at(const std::vector<Rgba>& pixels, f32 x, f32 y)
    {
        // Maps a world point to its pixel. For example, (0, 0.5) gives column int(2 / 4 * 64) = 32
        // and row int(1.5 / 4 * 64) = 24, which is element 24 * 64 + 32 = 1568.
        const int column = int((x + 2.0f) / 4.0f * 64.0f);
        const int row = int((y + 1.0f) / 4.0f * 64.0f);
        return pixels[size_t(row) * 64 + size_t(column)];
    }

    RenderManager* m_renderManager = nullptr;
    RenderView* m_view = nullptr;
    Camera m_camera;
    std::unique_ptr<SceneGraph> m_sceneOwner = std::make_unique<SceneGraph>(nullptr);
    SceneGraph& m_scene = *m_sceneOwner;
};

TEST_F(SkinnedModelRenderTest, TheAnimatedPoseStretchesTheSkinnedQuad)
{
    SGModelInstance* hero = m_scene.createNode<SGModelInstance>(String("hero"), nullptr);
    ASSERT_TRUE(hero->setModel(Uri("models:two.mdl")));
    const Rgba texture{200, 100, 50, 255};
    const Rgba clear{0, 0, 0, 255};

    // At rest the quad spans y 0 to 1.
    std::vector<Rgba> pixels = drawFrame();
    ASSERT_EQ(pixels.size(), 64u * 64u);
    // The textured quad covers y 0 to 1 at x 0. Above it, and to its side at x -1.5, only the
    // clear colour shows.
    EXPECT_TRUE(near(at(pixels, 0.0f, 0.5f), texture));
    EXPECT_TRUE(near(at(pixels, 0.0f, 1.5f), clear));
    EXPECT_TRUE(near(at(pixels, -1.5f, 0.5f), clear));

    // The tip moved to y 2: its two vertices follow their bone.
    ASSERT_NE(hero->getAnimator()->addAnimation("stretch", Uri("anim:stretch.anim"), 0, -1, true, false),
              nullptr);
    ASSERT_TRUE(hero->getAnimator()->play("stretch", false));
    pixels = drawFrame();
    EXPECT_TRUE(near(at(pixels, 0.0f, 0.5f), texture));
    // The tip's vertices follow their bone to y 2, so y 1.5 is now textured while y 2.5 stays
    // clear.
    EXPECT_TRUE(near(at(pixels, 0.0f, 1.5f), texture));
    EXPECT_TRUE(near(at(pixels, 0.0f, 2.5f), clear));
    EXPECT_TRUE(near(at(pixels, -1.5f, 1.5f), clear));
}

TEST_F(SkinnedModelRenderTest, TheModelLimitCountsEachSceneRenderAfresh)
{
    // The limit is process-wide: put back whatever happens below.
    struct LimitGuard
    {
        // The destructor restores the limit even when an ASSERT leaves the test early.
        ~LimitGuard() { ModelResource::s_maxRenderModels = 0; }
    } guard;
    for (const char* name : {"hero", "twin"})
        ASSERT_TRUE(
            m_scene.createNode<SGModelInstance>(String(name), nullptr)->setModel(Uri("models:two.mdl")));
    RenderDispatcher* dispatcher = m_renderManager->getDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_NE(ModelResource::getRenderer(), nullptr) << "the started manager records the models";
    m_scene.update(0);

    ModelResource::s_maxRenderModels = 1;
    // With a limit of 1, only one of the two instances is recorded.
    m_scene.render(m_view, 0);
    EXPECT_EQ(1u, m_renderManager->getModelCount());
    const u32 perModel = dispatcher->getBatchCount();
    ASSERT_GT(perModel, 0u);
    // A second scene render starts counting again, so it draws a model too.
    m_scene.render(m_view, 0);
    EXPECT_EQ(1u, m_renderManager->getModelCount());
    // Batches build up across renders until the manager draws, so a second limited render doubles
    // them.
    EXPECT_EQ(2 * perModel, dispatcher->getBatchCount());

    ModelResource::s_maxRenderModels = 0; // no limit
    m_scene.render(m_view, 0);
    // Without a limit both models are recorded, bringing the total to 1 + 1 + 2 models' worth of
    // batches.
    EXPECT_EQ(2u, m_renderManager->getModelCount());
    EXPECT_EQ(4 * perModel, dispatcher->getBatchCount());
    GLTest::device()->renderBegin();
    // Drawing inside a device frame submits the batches that have built up.
    m_renderManager->draw();
    GLTest::device()->renderEnd();

    // A stopped manager takes its renderer away: models then record into nothing.
    m_renderManager->onShutdown();
    EXPECT_EQ(ModelResource::getRenderer(), nullptr);
}

TEST_F(ModelInstanceTest, ItsBoxIsDrawnForDebuggingOnlyWhileItsDebugBitIsSet)
{
    writeChain();
    SGModelInstance* node = instance("models:chain.mdl");
    m_scene.update(0);
    RenderDebug debug;
    debug.setEnabled(true);
    // The cached debug renderer is swapped for the local one, and the previous one is put back at
    // the end of the test.
    RenderDebug* const previous = EngineLocator::m_cachedRenderDebug;
    EngineLocator::m_cachedRenderDebug = &debug;

    node->render(nullptr, 0);
    // With the debug bit clear, rendering adds no debug vertices.
    EXPECT_EQ(debug.getVertexCount(), 0u);

    node->setStateBits(node->getStateBits() | SGNode::STATE_DRAW_DEBUG);
    node->render(nullptr, 0);
    // The box's twelve edges, each a line of two vertices.
    EXPECT_EQ(debug.getVertexCount(), 24u);
    EngineLocator::m_cachedRenderDebug = previous;
}
} // namespace
} // namespace ZORBEL::test
