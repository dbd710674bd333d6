// Runs the input as a story script against a TrackingCamera controller on a scene with two boned
// actors, in the engine's environment under the Lua sandbox's limits (an instruction budget and a
// memory cap), then updates the scene a few frames so the controller reads whatever the script
// left: numbers of any size or kind, destroyed cameras and actors, dead handles. Nothing may crash,
// and the camera's rotation must stay finite.
#include "FuzzLuaLimits.h"
#include "FuzzSupport.h"

#include "application/Application.h"
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "core/MemoryStream.h"
#include "core/TObjectManager.h"
#include "engine/EngineLocator.h"
#include "engine/UriManager.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/resources/ModelResource.h"
#include "engine/resources/ResourceFactoryService.h"
#include "engine/resources/ResourceManager.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGCameraController.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneManager.h"
#include "graphics/RenderDevice.h"
#include "graphics/egl/HeadlessEGL.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using namespace ZORBEL;

class FuzzApplication : public Application
{
public:
    bool onInitialize() override { return true; }
    void onPause() override {}
    void onResume() override {}
    void onTerminate() override {}
    void onRotation(EDeviceRotation) override {}
    void onUpdate() override {}
    void onRender() override {}
};

// The services, the model of two bones ("root", and "root/tip" one unit up) and, where the
// machine has one, a headless GL device for the projections. Made once for the process.
struct World
{
    std::unique_ptr<HeadlessEGL> egl;
    RenderDevice* device = nullptr;
    FuzzApplication application;

    World()
    {
        const std::string& base = ZORBEL::fuzz::scratchDir();
        std::filesystem::create_directories(base + "/models");
        ModelResource model;
        model.getTransforms().pushBack(Matrix4());
        Matrix4 up;
        up.setTranslation(Vector3(0.0f, 1.0f, 0.0f));
        model.getTransforms().pushBack(up);
        model.getTransformNames().pushBack(String("root"));
        model.getTransformNames().pushBack(String("root/tip"));
        model.getSecondNames().pushBack(String("r"));
        model.getSecondNames().pushBack(String("t"));
        model.getParents().pushBack(i16(-1));
        model.getParents().pushBack(i16(0));
        MemoryStream bytes;
        model.write(&bytes);
        ZORBEL::fuzz::writeFile(base + "/models/bone.mdl", bytes.data(), bytes.size());
        if (::chdir(base.c_str()) != 0)
            std::abort();
        FileSystemLocator::addFileSystem(new LocalFileSystem());
        egl = HeadlessEGL::create();
        device = egl ? RenderDevice::create() : nullptr;
        Locator::initialize();
        EngineLocator::m_cachedRenderDevice = device;
        EngineLocator::m_cachedUriMgr = Locator::getGeneric<UriManager>();
        EngineLocator::m_cachedResourceMgr = Locator::getGeneric<ResourceManager>();
        Locator::getGeneric<ResourceFactoryService>();
        Locator::getGeneric<TObjectManager<void>>();
        Locator::getGeneric<SceneManager>();
        EngineLocator::m_cachedResourceMgr->onStartup();
    }
};

World& world()
{
    static World s_world;
    return s_world;
}

const char* const PRELUDE = "scene = Scene.create()\n"
                            "eye = Scene.createCamera(scene, 'eye')\n"
                            "Camera.setPerspective(eye, 70, 0.1, 200)\n"
                            "a = Scene.createActor(scene, 'a', 'models:bone.mdl')\n"
                            "b = Scene.createActor(scene, 'b', 'models:bone.mdl')\n"
                            "Transform.setPosition(a, {x = 0.5, y = -1, z = -5})\n"
                            "Transform.setPosition(b, {x = -1, y = 3, z = -4})\n"
                            "tc = TrackingCamera.create(eye)\n"
                            "TrackingCamera.addTrackingObject(tc, a, 'root/tip', 1)\n"
                            "TrackingCamera.addTrackingObject(tc, b, 'root', 0.5)\n"
                            "Scene.update(scene)\n";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    world();
    const std::string script(reinterpret_cast<const char*>(data), size);
    {
        LEnvZorbel env("Fuzz", new LAllocator(), nullptr);
        lua_State* L = env.getState();
        if (!L)
            return 0;
        luaL_dostring(L, "jit.on = nil");
        env.runString(PRELUDE);
        {
            fuzz::LuaLimits limits(L);
            env.runString(script.c_str());
        }

        if (SceneManager* scenes = Locator::find<SceneManager>())
        {
            for (u32 frame = 0; frame < 3; ++frame)
            {
                for (u32 i = 0; i < scenes->getSceneCount(); ++i)
                    scenes->getScene(i)->update(0);
            }
            for (u32 i = 0; i < scenes->getSceneCount(); ++i)
            {
                SGCamera* camera = scenes->getScene(i)->findByName<SGCamera>("eye");
                if (!camera || !camera->getComponentByType<SGCameraController>())
                    continue;
                const Quaternion& q = camera->getLocalTransform().rotation;
                if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
                    std::abort();
            }
        }
    }
    // What the script made goes with its state.
    if (SceneManager* scenes = Locator::find<SceneManager>())
    {
        while (scenes->getSceneCount() > 0)
            scenes->destroyScene(scenes->getScene(0));
    }
    return 0;
}
