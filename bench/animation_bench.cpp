// Skeletal animation and model drawing, CPU time per frame:
// - Sampling and blending three playing animations onto a 100-bone skeleton through the default
//   mixer (goal: under 20 us a frame), beside a reference that only interpolates and blends the
//   same 300 ready-made key pairs (no key search, no resource walk).
// - Recording the draw batches of 100 instances of a 5,000-triangle skinned model into the render
//   dispatcher through the scene's render pass, beside a reference that records the same number
//   of batches of the same commands straight into the dispatcher.
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "engine/EngineLocator.h"
#include "engine/render/RenderDispatcher.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/resources/ResourceManager.h"
#include "engine/UriManager.h"
#include "engine/resources/ResourceFactoryService.h"
#include "engine/scene/AnimMixer.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Animator.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "graphics/Camera.h"
#include "graphics/EnableManager.h"
#include "graphics/RenderDevice.h"
#include "graphics/egl/HeadlessEGL.h"
#include "graphics/gl/RenderDeviceGL.h"
#include "scene/ModelTestSupport.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// Skeleton size. Each animation has one track per bone, so a frame mixes 3 x 100 = 300 channels,
// the same as the reference's 300 key pairs.
constexpr u32 BONES = 100;
constexpr u32 ANIMATIONS = 3;
// Used as both frame count and frame rate: 60 frames at 60 per second make the one-second loop set
// by m_duration below.
constexpr u32 FRAMES = 60;

// Gives "bone0" to "bone99". The skeleton, the tracks and the bone map all find bones by these
// names, so the three must agree.
std::string boneName(u32 i)
{
    return "bone" + std::to_string(i);
}

// A one-second animation of 60 frames with a key on every frame for each of the 100 bones.
void makeDance(AnimResource& anim, f32 phase)
{
    anim.setFrameCount(FRAMES);
    anim.setFrameRate(FRAMES);
    for (u32 b = 0; b < BONES; ++b)
    {
        std::vector<KeySpec> position, rotation;
        for (u32 f = 0; f < FRAMES; ++f)
        {
            // The angle grows with frame and bone and is offset by phase, so the three animations
            // (phase 0, 1 and 2) and every bone get different keys. For example, phase 1, frame
            // 10, bone 5 gives 1 + 1.0 + 0.05 = 2.05.
            const f32 angle = phase + f32(f) * 0.1f + f32(b) * 0.01f;
            position.push_back({f, valueBytes(Vector3(angle, 1.0f, 0.0f))});
            rotation.push_back({f, valueBytes(Quaternion(Vector3(0, 1, 0), Radian(angle)))});
        }
        // Each track gets a position key and a rotation key on every frame, a single scale key of
        // (1,1,1) at frame 0, and a fourth track with one key at frame 0 holding the byte 1.
        addTrack(anim, boneName(b).c_str(),
                 {position, rotation, {{0, valueBytes(Vector3(1, 1, 1))}}, {{0, std::vector<u8>{1}}}});
    }
}

// Sets up three animations, each bound to its own resource, looping, at full weight and already
// playing. Each timed iteration is then one DefaultAnimMixer update over all three onto the
// animator's pose.
void BM_MixThreeAnimationsOnto100Bones(benchmark::State& state)
{
    AnimResource resources[ANIMATIONS];
    std::vector<String> names;
    for (u32 b = 0; b < BONES; ++b)
        names.push_back(String(boneName(b).c_str()));
    Animator animator;
    // The skeleton is built from the same 100 names, so the lookups by hashed name below find
    // every bone.
    animator.setSkeleton(std::make_unique<Animator::Skeleton>(BONES, names.data(), nullptr), nullptr);
    Animation animations[ANIMATIONS];
    Animation* playing[ANIMATIONS];
    for (u32 i = 0; i < ANIMATIONS; ++i)
    {
        makeDance(resources[i], f32(i));
        Animation& a = animations[i];
        a.m_boundResource = &resources[i];
        a.m_framesPerSecond = FRAMES;
        // The last frame is key index 59, one less than the frame count of 60.
        a.m_endFrame = FRAMES - 1;
        a.m_duration = 1.0f;
        a.m_looping = true;
        a.m_weight = a.m_targetWeight = 1.0f;
        a.m_playing = true;
        // Off the key grid, so that every frame interpolates.
        a.m_fixedTimeStep = 1.37f / 60.0f;
        for (u32 t = 0; t < BONES; ++t)
        {
            // For track t, the map stores the skeleton index of "bone"+t. makeDance adds tracks in
            // bone order, so the bone map lines up with the track order.
            a.m_boneMap.pushBack(animator.getSkeleton()->getBoneIndex(hashstr(boneName(t).c_str())));
            // Adds CACHED_CHANNELS zeroed cache slots per track, so m_frameCacheCount ends up as
            // 100 x CACHED_CHANNELS.
            for (u32 c = 0; c < Animation::CACHED_CHANNELS; ++c)
                a.m_frameCache.pushBack(0);
        }
        a.m_frameCacheCount = a.m_frameCache.count();
        playing[i] = &a;
    }
    for (auto _ : state)
    {
        DefaultAnimMixer::getInstance()->update(&animator, playing, ANIMATIONS);
        benchmark::DoNotOptimize(animator.getPose()->getTransforms());
    }
}
BENCHMARK(BM_MixThreeAnimationsOnto100Bones)->Unit(benchmark::kMicrosecond);

// The arithmetic floor of the mix: lerp, slerp and blend of ready key pairs.
void BM_ReferenceBlendOfReadyKeyPairs(benchmark::State& state)
{
    // a and b hold one key pair per animation and bone, grouped by animation: entry k*100+i is
    // animation k, bone i. pose holds the blended result per bone.
    std::vector<Transform> a(ANIMATIONS * BONES), b(ANIMATIONS * BONES), pose(BONES);
    for (u32 i = 0; i < a.size(); ++i)
    {
        a[i].rotation = Quaternion(Vector3(0, 1, 0), Radian(f32(i) * 0.01f));
        b[i].rotation = Quaternion(Vector3(0, 1, 0), Radian(f32(i) * 0.01f + 0.1f));
        // Only b's position and the two rotations are set. Every other field keeps its
        // default-constructed value.
        b[i].position = Vector3(1, 2, 3);
    }
    f32 t = 0.25f;
    for (auto _ : state)
    {
        f32 remaining = 1.0f;
        for (u32 k = 0; k < ANIMATIONS; ++k)
        {
            // With three animations, f works out to 1/3 at every k: remaining goes 1, then 2/3,
            // then 1/3, divided by 3, then 2, then 1.
            const f32 f = remaining / f32(ANIMATIONS - k);
            for (u32 i = 0; i < BONES; ++i)
            {
                const Transform& ka = a[k * BONES + i];
                const Transform& kb = b[k * BONES + i];
                Transform s;
                s.position = ka.position + (kb.position - ka.position) * t;
                s.scale = ka.scale + (kb.scale - ka.scale) * t;
                s.rotation.setSlerp(t, ka.rotation, kb.rotation);
                Transform& p = pose[i];
                // The first animation's sample is copied into the pose as it is. Each later one is
                // lerped and slerped into the pose by f.
                if (k == 0)
                {
                    p = s;
                    continue;
                }
                p.position = p.position + (s.position - p.position) * f;
                p.scale = p.scale + (s.scale - p.scale) * f;
                Quaternion q;
                q.setSlerp(f, p.rotation, s.rotation);
                p.rotation = q;
            }
            remaining -= f;
        }
        // t steps by 0.01 from 0.25 and drops back to 0.1 once it passes 0.9. The interpolation
        // factor therefore changes every iteration but stays between 0.1 and about 0.91.
        t = t > 0.9f ? 0.1f : t + 0.01f;
        benchmark::DoNotOptimize(pose.data());
    }
}
BENCHMARK(BM_ReferenceBlendOfReadyKeyPairs)->Unit(benchmark::kMicrosecond);

// The engine's resource services over a temporary directory, a headless device and a scene of
// 100 instances of one 5,000-triangle skinned model.
class DrawWorld
{
public:
    // Without an EGL display the constructor returns at once and leaves the other members at their
    // defaults. isValid then reports false and the destructor skips the engine teardown.
    DrawWorld()
    {
        m_egl = HeadlessEGL::create();
        if (!m_egl)
            return;
        m_device = static_cast<RenderDeviceGL*>(RenderDevice::create());
        m_cwd = std::make_unique<WorkingDirectory>(m_dir.path());
        // The file-system locator is cleared before a local file system is added, so the world
        // starts with that one file system.
        FileSystemLocator::terminate();
        FileSystemLocator::addFileSystem(new LocalFileSystem());
        Locator::initialize();
        EngineLocator::m_cachedRenderDevice = m_device;
        EngineLocator::m_cachedUriMgr = Locator::getGeneric<UriManager>();
        EngineLocator::m_cachedResourceMgr = Locator::getGeneric<ResourceManager>();
        Locator::getGeneric<ResourceFactoryService>();
        EngineLocator::m_cachedResourceMgr->onStartup();
        // Culling is switched off, so visibility drops none of the 100 instances before the render
        // pass.
        Locator::getGeneric<EnableManager>()->setEnabled(EnableManager::SWITCH_CULLING, false);
        m_renderManager = Locator::getGeneric<RenderManager>();
        m_renderManager->onStartup();

        // Writes the effect that the model's material loads. Its vertex shader transforms each
        // vertex by blend palette entry 0 only.
        write(
            "fx/skin.fx",
            "semantic a_position : POSITION;semantic u_worldViewProjMatrix : WORLD_VIEW_PROJECTION_MATRIX;"
            "semantic u_blendPalette : BLEND_PALETTE;technique default { shaderCombinations { SCF_SKINNING }"
            "vertexShader{uniform mat4 u_worldViewProjMatrix;uniform mat4 "
            "u_blendPalette[MAX_BONES_PER_GROUP];"
            "attribute vec3 a_position;void main(){gl_Position = (vec4(a_position, 1.0) * u_blendPalette[0]) "
            "* u_worldViewProjMatrix;}}fragmentShader{precision mediump float;void main(){gl_FragColor = "
            "vec4(1.0);}}}");
        ModelResource model;
        makeTwoBoneModel(model, "fx:skin.fx");
        model.getMaterials()[0] = Material();
        model.getMaterials()[0].setShader(Uri("fx:skin.fx"), "default");
        ModelResource::Mesh& mesh = model.getMeshes()[0];
        // The template model's streams are emptied. The grid below refills positions, blend
        // weights and blend indices to 2,601 entries each and leaves the first texcoord set empty.
        mesh.positions.clear();
        mesh.texcoords[0].clear();
        mesh.blendWeights.clear();
        mesh.blendIndices.clear();
        mesh.indices.clear();
        // A 51 x 51 grid of vertices: 2 x 50 x 50 = 5,000 triangles.
        for (u32 y = 0; y <= 50; ++y)
        {
            for (u32 x = 0; x <= 50; ++x)
            {
                mesh.positions.pushBack(Vector3(f32(x) / 50.0f - 0.5f, f32(y) / 50.0f, 0.0f));
                mesh.blendWeights.pushBack(Vector4(1, 0, 0, 0));
                // Every vertex is weighted fully to one bone: rows 0 to 25 go to bone 0, and rows
                // 26 to 50 go to bone 1.
                mesh.blendIndices.pushBack(Vector4(y > 25 ? 1.0f : 0.0f, 0, 0, 0));
            }
        }
        for (u16 y = 0; y < 50; ++y)
        {
            for (u16 x = 0; x < 50; ++x)
            {
                // Each cell starts at vertex y*51+x and gives two triangles. For example, y = 1, x
                // = 2 gives i = 53 and the indices 53, 54, 105, 53, 105, 104. The largest index,
                // 2600, fits in u16.
                const u16 i = u16(y * 51 + x);
                for (u16 index : {i, u16(i + 1), u16(i + 52), i, u16(i + 52), u16(i + 51)})
                    mesh.indices.pushBack(index);
            }
        }
        // Draws all 15,000 indices (5,000 triangles x 3), the same count the reference gives its
        // DrawPrimitiveState.
        mesh.primitives[0].indexCount = mesh.indices.count();
        MemoryStream bytes;
        model.write(&bytes);
        // The model is serialised into memory and written out, so the instances load it through
        // the "models:" URI.
        write("models/grid.mdl", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

        // Places 100 instances on a 10 x 10 grid at x = i%10 - 5, y = i/10 - 5, z = -10. For
        // example, i = 37 sits at (2, -2, -10).
        m_scene = std::make_unique<SceneGraph>(nullptr);
        for (u32 i = 0; i < 100; ++i)
        {
            SGModelInstance* instance = m_scene->createNode<SGModelInstance>(String(""), nullptr);
            instance->setModel(Uri("models:grid.mdl"));
            instance->setLocalPosition(Vector3(f32(i % 10) - 5.0f, f32(i / 10) - 5.0f, -10.0f));
        }
        m_camera.setPerspective(Radian(1.0f), 0.1f, 100.0f);
        m_view = m_renderManager->createRenderView("main");
        m_view->setCamera(&m_camera);
        m_view->resize(64, 64);
        m_scene->update(0);
    }

    // The scene goes first, while the engine services still exist. The resource manager, the
    // locators and the file systems are then shut down, and the device, which this class owns
    // through a raw pointer, is shut down and deleted last.
    ~DrawWorld()
    {
        m_scene.reset();
        if (!m_egl)
            return;
        EngineLocator::m_cachedResourceMgr->onShutdown();
        EngineLocator::terminate();
        Locator::terminate();
        FileSystemLocator::terminate();
        m_device->onShutdown();
        delete m_device;
    }

    bool isValid() const { return m_egl != nullptr; }

    // Creates any missing parent directories, such as "fx" or "models", before writing the file.
    void write(const std::string& path, const std::string& text)
    {
        const std::filesystem::path full = std::filesystem::path(m_dir.path()) / path;
        std::filesystem::create_directories(full.parent_path());
        TempDir::write(full.string(), text);
    }

    // Members are destroyed in reverse order: m_cwd before m_dir, and m_egl last, after the
    // destructor body has deleted the device.
    std::unique_ptr<HeadlessEGL> m_egl;
    RenderDeviceGL* m_device = nullptr;
    TempDir m_dir;
    std::unique_ptr<WorkingDirectory> m_cwd;
    RenderManager* m_renderManager = nullptr;
    RenderView* m_view = nullptr;
    Camera m_camera;
    std::unique_ptr<SceneGraph> m_scene;
};

// Times only the scene's render pass as it records batches. Reading the batch counter and the
// dispatcher's draw, which consumes the batches, both run with the clock stopped.
void BM_RecordDrawsOf100SkinnedInstances(benchmark::State& state)
{
    DrawWorld world;
    if (!world.isValid())
    {
        state.SkipWithError("no EGL display");
        return;
    }
    RenderDispatcher* dispatcher = world.m_renderManager->getDispatcher();
    world.m_device->renderBegin();
    for (auto _ : state)
    {
        world.m_scene->render(world.m_view, 0);
        state.PauseTiming();
        // Read before draw(), so the counter reports what this render pass recorded.
        state.counters["batches"] = f64(dispatcher->getBatchCount());
        dispatcher->draw();
        state.ResumeTiming();
    }
    world.m_device->renderEnd();
}
BENCHMARK(BM_RecordDrawsOf100SkinnedInstances)->Unit(benchmark::kMicrosecond);

// The same 100 batches of commands written straight into a dispatcher: the recording floor.
void BM_ReferenceRecord100SkinnedBatches(benchmark::State& state)
{
    RenderDispatcher dispatcher(nullptr);
    Material material;
    Matrix4 palette[2];
    for (auto _ : state)
    {
        for (u32 i = 0; i < 100; ++i)
        {
            // Each batch records the same six commands: the material, a two-matrix palette (one
            // per bone of the grid model), a world transform, vertex data, a shader and a
            // 15,000-index draw.
            RenderDispatcher::CommandBuffer commands = dispatcher.beginCommands();
            commands.add<SetMaterialState>()->material = &material;
            SetBlendPaletteState* p = commands.add<SetBlendPaletteState>();
            p->palette[0] = palette[0];
            p->palette[1] = palette[1];
            p->count = 2;
            SetTransformsState* t = commands.add<SetTransformsState>();
            t->world = palette[0] * palette[1];
            commands.add<SetVertexDataState>();
            commands.add<SetShaderState>()->flags = 1;
            commands.add<DrawPrimitiveState>()->count = 15000;
            // Every batch gets the same sort key, so sorting has no order to change.
            dispatcher.submit(RenderDispatcher::makeSortKey(0, false, false, 0.5f, 1), commands);
        }
        state.PauseTiming();
        // As in BM_RecordDrawsOf100SkinnedInstances, draw() runs with the clock stopped, so both
        // benchmarks time recording alone.
        dispatcher.draw();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReferenceRecord100SkinnedBatches)->Unit(benchmark::kMicrosecond);
} // namespace
