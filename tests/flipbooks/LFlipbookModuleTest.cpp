// The FlipbookSampler module and Material.setFlipbook, driven by scripts against an actor's
// material, with flipbooks written by the asset tool's writer.
#include "flipbooks/FlipbookTestSupport.h"
#include "lua/LuaTestSupport.h"

#include "core/TObjectManager.h"
#include "engine/lua/LEngineTypes.h"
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
class LuaFlipbookModule : public LuaFixture<SceneResourceFixture>
{
protected:
    void SetUp() override
    {
        SceneResourceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Locator::getGeneric<TObjectManager<void>>();
        ASSERT_NE(Locator::getGeneric<SceneManager>(), nullptr);
        m_flipbooks = Locator::getGeneric<FlipbookManager>();
        ModelResource model;
        makeTwoBoneModel(model, "fx:material.fx");
        bool written = false;
        writeBytes("models/quad.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        writeBytes("flipbooks/twenty.fbk", writeFlipbook(solidFlipbook(20)));
        writeBytes("flipbooks/timed.fbk", writeFlipbook(solidFlipbook(8, 4, 30)));
        openEnvironment();
        ASSERT_EQ(run("scene = Scene.create()\na = Scene.createActor(scene, 'hero', 'models:quad.mdl')\n"
                      "Scene.update(scene)\nm = Actor.findMaterial(a, 'skin')"),
                  "");
    }
    void TearDown() override
    {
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
            while (scenes->getSceneCount() > 0)
                scenes->destroyScene(scenes->getScene(0));
        }
    }
    Material* skin()
    {
        SceneManager* scenes = Locator::find<SceneManager>();
        SGModelInstance* actor = scenes && scenes->getSceneCount() > 0
                                     ? scenes->getScene(0)->findByName<SGModelInstance>("hero")
                                     : nullptr;
        return actor ? actor->getMaterial(0) : nullptr;
    }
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
    ASSERT_EQ(run("FlipbookSampler.setMaterial(s, m, {'u_texture0'})\nFlipbookSampler.setFrame(s, 3)\n"
                  "FlipbookSampler.setTime(s, 1)\nFlipbookSampler.setLooping(s, true)\n"
                  "FlipbookSampler.startPlayingFrom(s, 2)"),
              "");
    ASSERT_NE(binding("u_texture0"), nullptr); // the model's own texture
    EXPECT_EQ(binding("u_texture0")->type, u32(Material::BINDING_TEXTURE));

    ASSERT_EQ(run("FlipbookSampler.setFlipbook(s, 'flipbooks:twenty.fbk')"), "");
    for (int step = 0; step < 3; ++step)
    {
        const float seconds = 0.25f * float(step * 2 + 1); // exposures 6, 18, 30 at 24 fps
        SCOPED_TRACE(seconds);
        ASSERT_EQ(run("FlipbookSampler.setTime(s, " + std::to_string(seconds) + ")"), "");
        const u32 frame = std::min(u32(24.0f * seconds), 19u);
        EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(s) == " + std::to_string(u32(24.0f * seconds))));
        const Material::ResourceBinding* bound = binding("u_texture0");
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->type, u32(Material::BINDING_TEXTURE_OBJECT));
        ASSERT_NE(bound->texture, nullptr);
        EXPECT_TRUE(near(centreOf(bound->texture), rgbaOf(frameColour(frame)), 0));
    }
    ASSERT_EQ(run("FlipbookSampler.setFrame(s, 4)"), "");
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(s) == 4"));
    EXPECT_TRUE(near(centreOf(binding("u_texture0")->texture), rgbaOf(frameColour(4)), 0));

    ASSERT_EQ(run("t = FlipbookSampler.create()\nFlipbookSampler.setFlipbook(t, 'flipbooks:timed.fbk')"), "");
    EXPECT_TRUE(check("FlipbookSampler.getNumFrames(t) == 30"));
    ASSERT_EQ(run("FlipbookSampler.setFrame(t, 37)"), "");
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(t) == 5")); // entry 29 = 29 % 8
    ASSERT_EQ(run("FlipbookSampler.setLooping(t, true)\nFlipbookSampler.setFrame(t, 37)"), "");
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(t) == 7")); // entry 7

    ASSERT_EQ(run("FlipbookSampler.destroy(s)\nFlipbookSampler.destroy(t)"), "");
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(s) == nil"));
}

TEST_F(LuaFlipbookModule, ASamplerOutlivingItsActorWritesNothing)
{
    ASSERT_EQ(run("s = FlipbookSampler.create()\nFlipbookSampler.setFlipbook(s, 'flipbooks:twenty.fbk')\n"
                  "FlipbookSampler.setMaterial(s, m, {'u_texture0'})\nFlipbookSampler.setFrame(s, 1)\n"
                  "Scene.destroy(scene)"),
              "");
    destroyScenes();
    // The actor and its materials are gone; sampling must not reach them.
    ASSERT_EQ(run("FlipbookSampler.setFrame(s, 2)\nFlipbookSampler.setTime(s, 0.5)"), "");
    EXPECT_TRUE(check("FlipbookSampler.getExposureFrame(s) == 12"));
    ASSERT_EQ(run("FlipbookSampler.destroy(s)"), "");
}

TEST_F(LuaFlipbookModule, SetFlipbookMakesAKindOneBindingHoldingTheResource)
{
    ASSERT_EQ(run("Material.setFlipbook(m, 'u_frames', 'flipbooks:twenty.fbk')"), "");
    EXPECT_TRUE(check("Material.getTextureType(m, 0) == 1 or Material.getTextureType(m, 1) == 1"));
    const Material::ResourceBinding* bound = binding("u_frames");
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->type, u32(Material::BINDING_FLIPBOOK));
    EXPECT_EQ(bound->resource.getType(), FlipbookResource::_RTTI()->hash);
    // Prefetched with the material: the flipbook loads on the "load" thread.
    skin()->prefetch(0);
    ASSERT_TRUE(m_manager->flushPendingResources());
    EXPECT_EQ(bound->resource.peek()->getStatus(), Resource::STATUS_LOADED);
    ASSERT_NE(bound->resource.getResource<FlipbookResource>()->getFlipbook(), nullptr);
    EXPECT_EQ(bound->resource.getResource<FlipbookResource>()->getFlipbook()->getFrameCount(), 20u);
    // Outside the packages: no binding.
    ASSERT_EQ(run("Material.setFlipbook(m, 'u_other', 'flipbooks:../x.fbk')"), "");
    EXPECT_EQ(binding("u_other"), nullptr);
}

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
