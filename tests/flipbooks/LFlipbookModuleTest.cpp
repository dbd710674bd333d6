// The FlipbookSampler module and Material.setFlipbook, driven by scripts against an actor's
// material, with flipbooks written by the asset tool's writer.
#include "flipbooks/FlipbookTestSupport.h"
#include "lua/LuaTestSupport.h"

#include "core/TObjectManager.h"
#include "core/Log.h"
#include "engine/lua/LApiFlipbookSampler.h"
#include "engine/lua/LEngineTypes.h"
#include "engine/lua/LReference.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/SGFlipbookDriver.h"
#include "engine/flipbooks/FlipbookSampler.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneManager.h"
#include "scene/ModelTestSupport.h"
#include "scene/SceneTestSupport.h"

namespace ZORBEL::test
{
namespace
{
// Fixture for the Lua flipbook tests: it writes a two-bone model and two flipbook files into the
// resource store, opens the script environment, and leaves a scene, an actor named 'hero' and that
// actor's 'skin' material in the script globals scene, a and m.
class LuaFlipbookModule : public LuaFixture<SceneResourceFixture>
{
protected:
    void SetUp() override
    {
        // The scene fixture's SetUp is called directly, and an ASSERT failing inside it only
        // returns from that call, so the skip and fatal-failure checks stop this SetUp from
        // building on a half-made fixture.
        SceneResourceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The result is discarded; the object manager is obtained here, the same way the managers
        // below are, before any script creates a sampler.
        Locator::getGeneric<TObjectManager<void>>();
        ASSERT_NE(Locator::getGeneric<SceneManager>(), nullptr);
        m_flipbooks = Locator::getGeneric<FlipbookManager>();
        ModelResource model;
        // The model's material uses the shader 'fx:material.fx'; bytesOf reports through written
        // whether serialising succeeded, and the ASSERT stops the fixture if it did not.
        makeTwoBoneModel(model, "fx:material.fx");
        bool written = false;
        writeBytes("models/quad.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        // twenty.fbk has 20 solid 4x4 frames and no exposure table; timed.fbk has 8 frames and 30
        // exposure entries, where entry e shows frame e % 8, for example entry 29 shows frame 5.
        writeBytes("flipbooks/twenty.fbk", writeFlipbook(solidFlipbook(20)));
        writeBytes("flipbooks/timed.fbk", writeFlipbook(solidFlipbook(8, 4, 30)));
        openEnvironment();
        // run returns an empty string when the script succeeds. Scene.update comes before
        // findMaterial, and the later tests use the globals scene, a and m set here.
        ASSERT_EQ(run("scene = Scene.create()\na = Scene.createActor(scene, 'hero', 'models:quad.mdl')\n"
                      "Scene.update(scene)\nm = Actor.findMaterial(a, 'skin')"),
                  "");
    }
    void TearDown() override
    {
        // Teardown runs in a fixed order: the script environment closes first, then the scenes are
        // destroyed, then the flipbook manager shuts down, and the resource fixture tears down
        // last.
        closeEnvironment();
        destroyScenes();
        if (m_flipbooks)
            m_flipbooks->onShutdown();
        SceneResourceFixture::TearDown();
    }
    void destroyScenes()
    {
        if (SceneManager* scenes = Locator::find<SceneManager>())
        {
            // Index 0 is read again on each pass, so the loop ends only if each destroyScene
            // lowers the scene count.
            while (scenes->getSceneCount() > 0)
                scenes->destroyScene(scenes->getScene(0));
        }
    }
    // Returns material 0 of the actor 'hero' in the first scene, or null once no scene or actor is
    // left, so tests can call it after scenes are torn down.
    Material* skin()
    {
        SceneManager* scenes = Locator::find<SceneManager>();
        SGModelInstance* actor = scenes && scenes->getSceneCount() > 0
                                     ? scenes->getScene(0)->findByName<SGModelInstance>("hero")
                                     : nullptr;
        return actor ? actor->getMaterial(0) : nullptr;
    }
    // Linear search of the material's resource bindings by exact name; it returns null when there
    // is no material or no binding with that name.
    const Material::ResourceBinding* binding(const char* name)
    {
        Material* material = skin();
        for (u32 i = 0; material && i < material->getResourceCount(); ++i)
        {
            if (std::string(material->getResourceName(i)) == name)
                return material->getResource(i);
        }
        return nullptr;
    }

    FlipbookManager* m_flipbooks = nullptr;
};

TEST_F(LuaFlipbookModule, ASamplerShowsTheFrameOfItsTimeOnTheActorsMaterial)
{
    ASSERT_NE(skin(), nullptr);
    ASSERT_EQ(run("s = FlipbookSampler.create()"), "");
    // Nothing to sample yet: the getters answer 0 and the setters do nothing.
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(s) == 0 and FlipbookSampler.getNumFrames(s) == 0"));
    // These calls come before any flipbook is set, so as the comment above says they change
    // nothing. That is why the bound texture below is still the model's own one and why looping
    // stays off later.
    ASSERT_EQ(run("FlipbookSampler.setMaterial(s, m, {'u_texture0'})\nFlipbookSampler.setFrame(s, 3)\n"
                  "FlipbookSampler.setTime(s, 1)\nFlipbookSampler.setLooping(s, true)\n"
                  "FlipbookSampler.startPlayingFrom(s, 2)"),
              "");
    ASSERT_NE(binding("u_texture0"), nullptr); // the model's own texture
    EXPECT_EQ(binding("u_texture0")->type, u32(Material::BINDING_TEXTURE));

    // Setting the flipbook makes the setMaterial target take effect; from here on each time or
    // frame change rebinds u_texture0.
    ASSERT_EQ(run("FlipbookSampler.setFlipbook(s, 'flipbooks:twenty.fbk')"), "");
    for (int step = 0; step < 3; ++step)
    {
        const float seconds = 0.25f * float(step * 2 + 1); // exposures 6, 18, 30 at 24 fps
        SCOPED_TRACE(seconds);
        ASSERT_EQ(run("FlipbookSampler.setTime(s, " + std::to_string(seconds) + ")"), "");
        // Exposure 30 is past the last of the 20 frames. Looping is off, so the texture shows
        // frame 19 even though getExposureFrame still reports 30.
        const u32 frame = std::min(u32(24.0f * seconds), 19u);
        EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(s) == " + std::to_string(u32(24.0f * seconds))));
        const Material::ResourceBinding* bound = binding("u_texture0");
        ASSERT_NE(bound, nullptr);
        // Once the sampler has written to it, the binding holds a texture object rather than the
        // model's texture.
        EXPECT_EQ(bound->type, u32(Material::BINDING_TEXTURE_OBJECT));
        ASSERT_NE(bound->texture, nullptr);
        // The tolerance is 0, so the centre pixel must match exactly the colour that frameColour
        // gives for that frame index.
        EXPECT_TRUE(near(centreOf(bound->texture), rgbaOf(frameColour(frame)), 0));
    }
    ASSERT_EQ(run("FlipbookSampler.setFrame(s, 4)"), "");
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(s) == 4"));
    EXPECT_TRUE(near(centreOf(binding("u_texture0")->texture), rgbaOf(frameColour(4)), 0));

    // Sampler t has no material, so these lines check only its counts and frames. getNumFrames
    // counts the 30 exposure entries, not the 8 frames.
    ASSERT_EQ(run("t = FlipbookSampler.create()\nFlipbookSampler.setFlipbook(t, 'flipbooks:timed.fbk')"), "");
    EXPECT_TRUE(check("FlipbookSampler.getNumFrames(t) == 30"));
    // Without looping, frame 37 clamps to the last entry, 29.
    ASSERT_EQ(run("FlipbookSampler.setFrame(t, 37)"), "");
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(t) == 5")); // entry 29 = 29 % 8
    // With looping, 37 wraps to 37 % 30 = 7, and entry 7 shows frame 7.
    ASSERT_EQ(run("FlipbookSampler.setLooping(t, true)\nFlipbookSampler.setFrame(t, 37)"), "");
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(t) == 7")); // entry 7

    ASSERT_EQ(run("FlipbookSampler.destroy(s)\nFlipbookSampler.destroy(t)"), "");
    // After destroy the handle no longer resolves, so the getter returns nil instead of a number.
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(s) == nil"));
}

TEST_F(LuaFlipbookModule, ASamplerOutlivingItsActorWritesNothing)
{
    ASSERT_EQ(run("s = FlipbookSampler.create()\nFlipbookSampler.setFlipbook(s, 'flipbooks:twenty.fbk')\n"
                  "FlipbookSampler.setMaterial(s, m, {'u_texture0'})\nFlipbookSampler.setFrame(s, 1)\n"
                  "Scene.destroy(scene)"),
              "");
    // Destroys any scene the script left, so the actor and its material are certainly gone before
    // the sampler is driven again.
    destroyScenes();
    // The actor and its materials are gone; sampling must not reach them.
    ASSERT_EQ(run("FlipbookSampler.setFrame(s, 2)\nFlipbookSampler.setTime(s, 0.5)"), "");
    // The time still sets the exposure, 0.5 s at 24 fps = 12, even though there is no material
    // left to write.
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(s) == 12"));
    ASSERT_EQ(run("FlipbookSampler.destroy(s)"), "");
}

TEST_F(LuaFlipbookModule, SetFlipbookMakesAKindOneBindingHoldingTheResource)
{
    ASSERT_EQ(run("Material.setFlipbook(m, 'u_frames', 'flipbooks:twenty.fbk')"), "");
    // Which resource index the new binding takes is not fixed, so both 0 and 1 are accepted.
    EXPECT_TRUE(check("Material.getTextureType(m, 0) == 1 or Material.getTextureType(m, 1) == 1"));
    const Material::ResourceBinding* bound = binding("u_frames");
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->type, u32(Material::BINDING_FLIPBOOK));
    EXPECT_EQ(bound->resource.getType(), FlipbookResource::_RTTI()->hash);
    // Prefetched with the material: the flipbook loads on the "load" thread.
    skin()->prefetch(0);
    // Runs the pending resource loads so the flipbook's status and frame count can be checked
    // right away.
    ASSERT_TRUE(m_manager->flushPendingResources());
    EXPECT_EQ(bound->resource.peek()->getStatus(), Resource::STATUS_LOADED);
    ASSERT_NE(bound->resource.getResource<FlipbookResource>()->getFlipbook(), nullptr);
    EXPECT_EQ(bound->resource.getResource<FlipbookResource>()->getFlipbook()->getFrameCount(), 20u);
    // Outside the packages: no binding.
    ASSERT_EQ(run("Material.setFlipbook(m, 'u_other', 'flipbooks:../x.fbk')"), "");
    EXPECT_EQ(binding("u_other"), nullptr);
}

// Finds the engine type row bound to the Lua name FlipbookSampler and counts its functions up to
// the entry whose name is null, which ends the list.
TEST(LuaFlipbookTypes, TheSamplerModuleIsBound)
{
    for (u32 i = 0; i < LEngineTypes::COUNT; ++i)
    {
        if (std::string(LEngineTypes::getRows()[i].luaName) == "FlipbookSampler")
        {
            ASSERT_NE(LEngineTypes::getRows()[i].functions, nullptr);
            u32 count = 0;
            for (const luaL_Reg* f = LEngineTypes::getRows()[i].functions; f->name; ++f)
                ++count;
            EXPECT_EQ(count, 10u);
        }
    }
}
} // namespace
} // namespace ZORBEL::test

namespace ZORBEL::test
{
namespace
{
// Extends the module fixture with ways to reach the flipbook drivers attached to 'hero' and to
// build a lone driver from a script table.
class FlipbookDriverTest : public LuaFlipbookModule
{
protected:
    SGModelInstance* hero()
    {
        SceneManager* scenes = Locator::find<SceneManager>();
        return scenes && scenes->getSceneCount() > 0
                   ? scenes->getScene(0)->findByName<SGModelInstance>("hero")
                   : nullptr;
    }
    // Collects, in component order, the components of 'hero' that cast to a flipbook driver.
    std::vector<SGFlipbookDriver*> drivers()
    {
        std::vector<SGFlipbookDriver*> found;
        SGModelInstance* actor = hero();
        for (u32 i = 0; actor && i < actor->getComponentCount(); ++i)
        {
            if (SGFlipbookDriver* driver = actor->getComponent(i)->castTo<SGFlipbookDriver>())
                found.push_back(driver);
        }
        return found;
    }
    // A driver set up from a script's table, outside any node.
    std::unique_ptr<SGFlipbookDriver> driverOf(const std::string& table)
    {
        EXPECT_EQ(run("driverTable = " + table), "");
        // The table is pushed from its global, and luaL_ref pops it into the registry, so the Lua
        // stack is left as it was.
        lua_getglobal(L, "driverTable");
        LReference reference;
        reference.reference = luaL_ref(L, LUA_REGISTRYINDEX);
        reference.state = L;
        auto driver = std::make_unique<SGFlipbookDriver>();
        driver->setup(L, &reference);
        // The reference is released as soon as setup returns, so a driver may keep only what setup
        // took from the table during the call.
        reference.release();
        return driver;
    }
};

TEST_F(FlipbookDriverTest, DriversOfOneUriShareASamplerReleasedWithTheLastOne)
{
    const u32 messages = Log::getMessageCount();
    ASSERT_EQ(run("d1 = Actor.addFlipbookDriver(a, {uri = 'flipbooks:twenty.fbk', mat = 'skin', bindings = "
                  "{'u_texture0'}})\nd2 = Actor.addFlipbookDriver(a, {uri = 'flipbooks:twenty.fbk'})"),
              "");
    EXPECT_GE(Log::getMessageCount(), messages + 2); // "CREATING FBDRIVER" each
    // Each addFlipbookDriver call returns its own plain table, with no metatable.
    EXPECT_TRUE(check("type(d1) == 'table' and d1 ~= d2 and getmetatable(d1) == nil"));
    const std::vector<SGFlipbookDriver*> made = drivers();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0], made[1]);
    ASSERT_NE(made[0]->getSampler(), nullptr);
    // Both drivers name the same uri, so they share one sampler, keyed by the hash of the uri
    // string with a user count of 2.
    EXPECT_EQ(made[0]->getSampler(), made[1]->getSampler());
    ASSERT_NE(made[0]->getSampler()->getFlipbook(), nullptr);
    EXPECT_EQ(made[0]->getSampler()->getFlipbook()->getFrameCount(), 20u);
    const u32 hash = made[0]->getUriHash();
    EXPECT_EQ(hash, hashstr("flipbooks:twenty.fbk"));
    EXPECT_EQ(SGFlipbookDriver::getUserCount(hash), 2u);
    ASSERT_EQ(made[0]->getSettings().bindings.count(), 1u);
    EXPECT_STREQ(made[0]->getSettings().bindings[0].c_str(), "u_texture0");
    // Created stopped: an update samples nothing.
    made[0]->onUpdate();
    EXPECT_TRUE(made[0]->isStopped());
    EXPECT_EQ(made[0]->getSampler()->getCurrentFrame(), FlipbookSampler::NO_FRAME);
    // Scripts sample the shared sampler, but its destroy leaves it to the drivers.
    LApiFlipbookSampler shared(Locator::find<TObjectManager<void>>()->findHandle(made[0]->getSampler()));
    LUtil::pushType(L, shared);
    lua_setglobal(L, "shared");
    ASSERT_EQ(run("FlipbookSampler.setFrame(shared, 6)\nFlipbookSampler.destroy(shared)"), "");
    // The script's destroy leaves the shared sampler alive: the frame it set is still recorded,
    // and the getter below still answers.
    EXPECT_EQ(made[0]->getSampler()->getLastFrame(), 6u);
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(shared) == 6"));

    // One goes: the other keeps the sampler; the second takes the entry with it.
    made[0]->onDestroy();
    EXPECT_EQ(SGFlipbookDriver::getUserCount(hash), 1u);
    EXPECT_NE(made[1]->getSampler(), nullptr);
    const u32 before = SGFlipbookDriver::getSharedSamplerCount();
    // The last user removes the shared entry and clears its own sampler pointer.
    made[1]->onDestroy();
    EXPECT_EQ(SGFlipbookDriver::getSharedSamplerCount(), before - 1);
    EXPECT_EQ(SGFlipbookDriver::getUserCount(hash), 0u);
    EXPECT_EQ(made[1]->getSampler(), nullptr);
}

TEST_F(FlipbookDriverTest, SettingsHaveTheirDefaultsAndBindingsReadFromIndexZeroOrOne)
{
    // An empty table gives every default. A sampler still exists, but it has no flipbook.
    std::unique_ptr<SGFlipbookDriver> plain = driverOf("{}");
    const SGFlipbookDriver::Settings& s = plain->getSettings();
    EXPECT_FLOAT_EQ(s.frameRate, 60.0f);
    EXPECT_EQ(s.wrapMode, 2);
    EXPECT_EQ(s.exposureCount, 4);
    EXPECT_STREQ(s.uri.c_str(), "not_set");
    EXPECT_STREQ(s.mat.c_str(), "not_set");
    EXPECT_STREQ(s.animName.c_str(), "not_set");
    EXPECT_EQ(s.frameStart, -1);
    EXPECT_EQ(s.frameEnd, -1);
    EXPECT_EQ(s.loopCountGoal, -1);
    EXPECT_FALSE(s.looping);
    EXPECT_FALSE(s.luaDriven);
    EXPECT_EQ(s.bindings.count(), 0u);
    EXPECT_TRUE(plain->isStopped());
    EXPECT_EQ(plain->getSampler()->getFlipbook(), nullptr);
    plain->onDestroy();

    struct Case
    {
        const char* table;
        std::vector<std::string> names;
    };
    // Names are read from index 0 when it is present and then from 1 upward; bindings given as a
    // string rather than a table yield no names.
    const Case cases[] = {{"{bindings = {'a', 'b'}}", {"a", "b"}},
                          {"{bindings = {[0] = 'z', 'a', 'b'}}", {"z", "a", "b"}},
                          {"{bindings = {[0] = 'z'}}", {"z"}},
                          {"{bindings = 'u_tex'}", {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.table);
        std::unique_ptr<SGFlipbookDriver> driver = driverOf(c.table);
        std::vector<std::string> read;
        for (const String& name : driver->getSettings().bindings)
            read.emplace_back(name.c_str());
        EXPECT_EQ(read, c.names);
        driver->onDestroy();
    }

    // looping = 1 counts as true; frameStart, frameEnd and loopCountGoal are also given here, but
    // only the values checked below are tested.
    std::unique_ptr<SGFlipbookDriver> set =
        driverOf("{frameRate = 12, looping = 1, wrapMode = 3, loopCountGoal = 2, frameStart = 4, frameEnd = "
                 "8, luaDriven = "
                 "true, mat = 'screen'}");
    EXPECT_FLOAT_EQ(set->getSettings().frameRate, 12.0f);
    EXPECT_TRUE(set->getSettings().looping);
    EXPECT_TRUE(set->getSettings().luaDriven);
    EXPECT_EQ(set->getSettings().wrapMode, 3);
    const u32 messages = Log::getMessageCount();
    set->onDestroy(); // "STOPPED FB: screen"
    EXPECT_EQ(Log::getMessageCount(), messages + 1);
    // Destroying the driver logs exactly one message and leaves it marked done.
    EXPECT_TRUE(set->isDone());
}

TEST_F(FlipbookDriverTest, TheLuaDrivenClockRunsThroughItsRangeByWrapMode)
{
    // Wrap mode 2: 0 to 9 over the first second, then 10 from then on.
    std::unique_ptr<SGFlipbookDriver> held =
        driverOf("{luaDriven = true, frameStart = 0, frameEnd = 10, frameRate = 10, wrapMode = 2}");
    std::vector<int> frames;
    for (int step = 0; step < 14; ++step)
        frames.push_back(held->advanceClock(step == 0 ? 0.0f : 0.1f + 1e-4f));
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 10}));
    EXPECT_TRUE(held->isDone());
    held->onDestroy();

    // Wrap mode 0 restarts; wrap mode 3 restarts until its loop goal, then holds the start.
    std::unique_ptr<SGFlipbookDriver> looped =
        driverOf("{luaDriven = true, frameStart = 2, frameEnd = 4, frameRate = 1, wrapMode = 0}");
    std::vector<int> loopFrames;
    // At 1 fps over the range 2 to 4: t=1 gives 3, and t=2 reaches the end 4 and restarts at 2, so
    // the frames alternate 3, 2.
    for (int step = 0; step < 5; ++step)
        loopFrames.push_back(looped->advanceClock(1.0f));
    EXPECT_EQ(loopFrames, (std::vector<int>{3, 2, 3, 2, 3}));
    looped->onDestroy();

    std::unique_ptr<SGFlipbookDriver> counted = driverOf(
        "{luaDriven = true, frameStart = 2, frameEnd = 4, frameRate = 1, wrapMode = 3, loopCountGoal = 2}");
    std::vector<int> countedFrames;
    // Same range, but after two restarts the loop goal is met and the clock holds the start frame
    // 2 and reports done.
    for (int step = 0; step < 6; ++step)
        countedFrames.push_back(counted->advanceClock(1.0f));
    EXPECT_EQ(countedFrames, (std::vector<int>{3, 2, 3, 2, 2, 2}));
    EXPECT_TRUE(counted->isDone());
    counted->onDestroy();

    // A started driver samples the exposure of its clock through the shared sampler.
    std::unique_ptr<SGFlipbookDriver> started = driverOf(
        "{uri = 'flipbooks:twenty.fbk', luaDriven = true, frameStart = 0, frameEnd = 30, frameRate = 10, "
        "frameOffset = 3}");
    // Drivers are created stopped, so the driver must be started before onUpdate samples anything.
    started->setStopped(false);
    started->advanceClock(0.5f); // the clock at 0.5 s: frame 5
    started->onUpdate();         // plus the global time's frame (0 here): exposure 5 + 3
    EXPECT_EQ(started->getExposure(), 8u);
    EXPECT_EQ(started->getSampler()->getLastFrame(), 8u);
    started->onDestroy();
}

TEST_F(FlipbookDriverTest, AStaleSharedSamplerIsReplaced)
{
    std::unique_ptr<SGFlipbookDriver> first = driverOf("{uri = 'flipbooks:twenty.fbk'}");
    FlipbookSampler* sampler = first->getSampler();
    ASSERT_NE(sampler, nullptr);
    // The handles of an earlier story are freed with its objects.
    LApiFlipbookSampler carrier;
    lua_settop(L, 0);
    TObjectManager<void>* objects = Locator::find<TObjectManager<void>>();
    ASSERT_NE(objects, nullptr);
    // Frees the sampler behind the first driver's back, so the shared entry for this uri now
    // points at a dead object.
    ASSERT_TRUE(objects->freeObject(sampler));
    std::unique_ptr<SGFlipbookDriver> second = driverOf("{uri = 'flipbooks:twenty.fbk'}");
    EXPECT_NE(second->getSampler(), sampler);
    // The second driver replaces the stale entry with a new sampler whose count starts at 1 for
    // itself alone.
    EXPECT_EQ(SGFlipbookDriver::getUserCount(hashstr("flipbooks:twenty.fbk")), 1u);
    first->onDestroy();
    // The first driver's destroy leaves the new entry's count unchanged; only the second driver's
    // destroy brings it to 0.
    EXPECT_EQ(SGFlipbookDriver::getUserCount(hashstr("flipbooks:twenty.fbk")), 1u);
    second->onDestroy();
    EXPECT_EQ(SGFlipbookDriver::getUserCount(hashstr("flipbooks:twenty.fbk")), 0u);
}
} // namespace
} // namespace ZORBEL::test
