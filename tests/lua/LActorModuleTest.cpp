// The Actor and Animation modules, driven by scripts against model instances of models written
// by the engine's model writer and animations of its animation writer.
#include "LuaTestSupport.h"

#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "scene/ModelTestSupport.h"
#include "scene/SceneTestSupport.h"

#include <memory>
#include <string>

namespace ZORBEL::test
{
namespace
{
// Each test starts with a scene in the Lua global `scene` and an actor `a` named 'hero'. The actor
// is built from a two-bone model with one material, written into the model package on disk. A
// 60-frame animation is written into the animation package next to it.
class LuaActorModule : public LuaFixture<SceneResourceFixture>
{
protected:
    void SetUp() override
    {
        // The base fixture may skip or fail fatally. An ASSERT only leaves the function it is in,
        // so this check keeps the rest of SetUp from running without the resource setup.
        SceneResourceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_handles = Locator::getGeneric<TObjectManager<void>>();
        // The Scene functions used by every script need a registered SceneManager.
        ASSERT_NE(Locator::getGeneric<SceneManager>(), nullptr);
        ModelResource model;
        makeTwoBoneModel(model, "fx:material.fx");
        // Set by bytesOf to report whether serialising succeeded, so a failed write stops SetUp
        // before any script asks for the file.
        bool written = false;
        // Scripts name this file 'models:quad.mdl'.
        writeBytes("models/quad.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        // 60 frames at 30 per second: the tip moves from x 0 to x 3.
        AnimResource anim;
        anim.setFrameCount(60);
        anim.setFrameRate(30);
        // Keys at frame 0 (x 0) and frame 59 (x 3). At frame 30 the tip is near x 3 × 30 / 59 ≈
        // 1.53, which the playback test checks.
        addMovingTrack(anim, "root/tip", {{0, 0.0f}, {59, 3.0f}});
        writeBytes("anims/walk.anim", bytesOf(anim, &written));
        ASSERT_TRUE(written);
        // The environment must be open before run(). An empty string from run() means the script
        // raised no error.
        openEnvironment();
        // The update gives the actor its bone transforms before any test reads them.
        ASSERT_EQ(run("scene = Scene.create()\na = Scene.createActor(scene, 'hero', 'models:quad.mdl')\n"
                      "Scene.update(scene)"),
                  "");
    }
    // Scenes hold their models, so they go before the resource manager.
    void TearDown() override
    {
        // The script state is closed first, then every scene, then the resources the scenes hold
        // models from.
        closeEnvironment();
        if (SceneManager* scenes = Locator::find<SceneManager>())
        {
            // Destroying scene 0 shifts the rest down, so the loop keeps taking index 0 until none
            // are left, including scenes a test created or recreated.
            while (scenes->getSceneCount() > 0)
                scenes->destroyScene(scenes->getScene(0));
        }
        SceneResourceFixture::TearDown();
    }

    // Looks only in the first scene. It returns null when there is no scene or no 'hero', which
    // the scene-destroying test uses as proof the actor is gone.
    SGModelInstance* actor()
    {
        SceneManager* scenes = Locator::find<SceneManager>();
        return scenes && scenes->getSceneCount() > 0
                   ? scenes->getScene(0)->findByName<SGModelInstance>("hero")
                   : nullptr;
    }

    TObjectManager<void>* m_handles = nullptr;
};

// The model has one material 'skin', transforms 'root' and 'root/tip', and properties 'r' and 't'.
TEST_F(LuaActorModule, ListsTheModelsNamesAndFindsItsMaterials)
{
    ASSERT_NE(actor(), nullptr);
    EXPECT_TRUE(check("#Actor.listMaterials(a) == 1 and Actor.listMaterials(a)[1] == 'skin'"));
    EXPECT_TRUE(check("table.concat(Actor.listTransforms(a), ',') == 'root,root/tip'"));
    EXPECT_TRUE(check("table.concat(Actor.listProperties(a), ',') == 'r,t'"));
    EXPECT_TRUE(check("Actor.findMaterial(a, 'skin') ~= nil and Actor.findMaterial(a, 'nothing') == nil"));
    // Asking twice gives the same object; the description applies to the instance's own copy.
    EXPECT_TRUE(check("Actor.findMaterial(a, 'skin') == Actor.findMaterial(a, 'skin')"));
    // Setting a material returns the same object findMaterial gives. The render group lands on the
    // instance's material 0.
    ASSERT_EQ(run("m = Actor.setMaterial(a, 'skin', {renderGroup = 7, shaderFlags = 3})"), "");
    EXPECT_TRUE(check("m == Actor.findMaterial(a, 'skin')"));
    EXPECT_EQ(actor()->getMaterial(0)->getRenderGroup(), 7u);
    EXPECT_TRUE(check("Actor.setMaterial(a, 'nothing', {renderGroup = 1}) == nil"));
    // Actor objects are transforms: the Transform functions reach them.
    EXPECT_TRUE(check("Actor.getName(a) == 'hero'"));
}

// Bones are named by path. An unknown name gives index -1 but nil from the transform getters.
TEST_F(LuaActorModule, BonesAreReadWrittenAndHiddenByName)
{
    ASSERT_NE(actor(), nullptr);
    EXPECT_TRUE(check("Actor.getBoneIndex(a, 'root/tip') == 1 and Actor.getBoneIndex(a, 'nope') == -1"));
    EXPECT_TRUE(check("Actor.getBoneLocal(a, 'nope') == nil and Actor.getBoneWorld(a, 'nope') == nil"));
    // In the written model the tip sits one unit up the y axis from the root.
    EXPECT_TRUE(check("math.abs(Actor.getBoneModel(a, 'root/tip').position.y - 1) < 1e-5"));
    // The actor moves to x 10 and the tip's local y becomes 2. Model space follows the local
    // change, and world space adds the actor's x 10.
    ASSERT_EQ(
        run("Transform.setPosition(a, {x = 10, y = 0, z = 0})\nScene.update(scene)\n"
            "Actor.setBoneLocal(a, 'root/tip', {position = {x = 0, y = 2, z = 0}})\nScene.update(scene)"),
        "");
    EXPECT_TRUE(check("math.abs(Actor.getBoneLocal(a, 'root/tip').position.y - 2) < 1e-5"));
    EXPECT_TRUE(check("math.abs(Actor.getBoneModel(a, 'root/tip').position.y - 2) < 1e-5"));
    EXPECT_TRUE(check("math.abs(Actor.getBoneWorld(a, 'root/tip').position.x - 10) < 1e-5"));
    // The root bone carries the model: its visibility is neither read nor written.
    ASSERT_EQ(run("Actor.setBoneVisibility(a, 'root', false)\nActor.setBoneVisibility(a, 'root/tip', false)"),
              "");
    // Setting the root's visibility to false left it visible. Only the tip changed.
    EXPECT_TRUE(actor()->isBoneVisible(0));
    EXPECT_FALSE(actor()->isBoneVisible(1));
    EXPECT_TRUE(check(
        "Actor.getBoneVisibility(a, 'root') == nil and Actor.getBoneVisibility(a, 'root/tip') == false"));
    EXPECT_TRUE(check("Actor.getBoneVisibility(a, 'nope') == nil"));
    // The radius is set for the whole actor, with no bone name.
    ASSERT_EQ(run("Actor.setBoneRadius(a, 0.5)"), "");
    EXPECT_TRUE(check("Actor.getBoneRadius(a) == 0.5"));
    // The skeleton comes back as a Lua array in bone order: s[1] is the root and s[2] the tip.
    ASSERT_EQ(run("s = Actor.inspectSkeleton(a)"), "");
    EXPECT_TRUE(
        check("#s == 2 and s[2].name == 'root/tip' and s[2].visibility == false and s[1].radius == 0.5"));
    EXPECT_TRUE(check(
        "math.abs(s[2].worldTransform.position.x - 10) < 1e-5 and s[2].localTransform.position.y > 1.9"));
}

TEST_F(LuaActorModule, AttachmentsFollowTheirBoneAndDieWhenRemoved)
{
    // The attachment to the unknown bone 'nope' is not made, so only the hat counts.
    ASSERT_EQ(
        run("t = Scene.createTransform(scene, 'hat')\nActor.addAttachment(a, 'root/tip', t)\n"
            "Actor.addAttachment(a, 'nope', Scene.createTransform(scene, 'other'))\nScene.update(scene)"),
        "");
    EXPECT_EQ(actor()->getAttachmentCount(), 1u);
    EXPECT_TRUE(check("Transform.getParent(t) == a"));
    // The actor is at the origin, so the hat's world position equals the tip's model position, y
    // 1.
    EXPECT_TRUE(check("math.abs(Transform.getWorld(t).position.y - 1) < 1e-5"));
    // Neither 'root' (which has no attachment) nor an unknown bone removes anything.
    ASSERT_EQ(run("Actor.removeAttachment(a, 'root')\nActor.removeAttachment(a, 'nope')"), "");
    EXPECT_EQ(actor()->getAttachmentCount(), 1u);
    // Removing the tip's attachment destroys the hat. The scene no longer finds it, and its old
    // handle reads as nil.
    ASSERT_EQ(run("Actor.removeAttachment(a, 'root/tip')\nScene.update(scene)"), "");
    EXPECT_EQ(actor()->getAttachmentCount(), 0u);
    EXPECT_TRUE(check("Scene.find(scene, 'hat') == nil and Transform.getName(t) == nil"));
}

TEST_F(LuaActorModule, AnimationTimingFollowsItsFrameRange)
{
    ASSERT_EQ(run("anim = Actor.addAnimation(a, 'walk', 'anims:walk.anim', 0, 59, true, false)"), "");
    // A missing animation file gives nil rather than a handle.
    EXPECT_TRUE(
        check("anim ~= nil and Actor.addAnimation(a, 'x', 'anims:none.anim', 0, 59, true, false) == nil"));
    // Duration is 60 frames at 30 per second, 2 seconds. The frame count is the range 0 to 59.
    EXPECT_TRUE(check("Animation.getDuration(anim) == 2 and Animation.getNumFrames(anim) == 59"));
    EXPECT_TRUE(check("Animation.getFramesPerSecond(anim) == 30 and Animation.isInterpolated(anim)"));
    EXPECT_TRUE(check("Animation.isLooping(anim) and not Animation.isPlaying(anim)"));
    struct Case
    {
        const char* script;
        const char* expected;
    };
    // The cases run in order on the one animation, so each starts from the state the previous
    // left. Worked values: time 2.5 loops to 0.5; progress 0.25 × 2 s = 0.5; 0.49 s × 30 = 14.7
    // gives frame 15; frame -29 + 59 = 30; 10 + 5 = 15 and 10 − 4 = 6; a step of 3 frames at 30
    // per second is 0.1 s.
    const Case cases[] = {
        {"Animation.setTime(anim, 2.5)", "Animation.getTime(anim) == 0.5"},
        {"Animation.setTime(anim, -0.5)", "Animation.getTime(anim) == 0.5"},
        {"Animation.setProgress(anim, 0.25)",
         "Animation.getTime(anim) == 0.5 and Animation.getProgress(anim) == 0.25"},
        {"Animation.setTime(anim, 0.49)", "Animation.getFrame(anim) == 15"},
        {"Animation.setFrame(anim, 15)", "Animation.getTime(anim) == 0.5"},
        {"Animation.setFrame(anim, -29)", "Animation.getFrame(anim) == 30"},
        {"Animation.setFrame(anim, 10)\nAnimation.stepForward(anim, 5)", "Animation.getFrame(anim) == 15"},
        {"Animation.setFrame(anim, 10)\nAnimation.stepBackward(anim, 4)", "Animation.getFrame(anim) == 6"},
        {"Animation.ffwd(anim)", "Animation.isDone(anim)"},
        {"Animation.rewind(anim)", "Animation.getTime(anim) == 0 and not Animation.isDone(anim)"},
        {"Animation.fadeIn(anim, 0.5)", "Animation.getWeight(anim) == 0"},
        {"Animation.fadeOut(anim, 0)", "Animation.getWeight(anim) == 1"},
        {"Animation.setFixedFrameStep(anim, 3)", "Animation.getFixedFrameStep(anim) == 3 and "
                                                 "math.abs(Animation.getFixedTimeStep(anim) - 0.1) < 1e-6"},
        {"Animation.setFixedFrameStep(anim, -3)", "Animation.getFixedTimeStep(anim) == 0"},
        {"Animation.setRate(anim, 2)\nAnimation.setPaused(anim, true)",
         "Animation.getRate(anim) == 2 and Animation.isPaused(anim)"},
        {"Animation.setInterpolate(anim, false)", "not Animation.isInterpolated(anim)"},
    };
    for (const Case& c : cases)
    {
        // The script goes into the failure message so the failing case can be told apart.
        ASSERT_EQ(run(c.script), "") << c.script;
        EXPECT_TRUE(check(c.expected)) << c.script;
    }
}

TEST_F(LuaActorModule, PlayedAnimationsMoveTheBonesAndFadeByTheMixer)
{
    // A fixed time step of 1 makes the single update advance exactly one second, so the time is 1
    // and the tip near x 1.5.
    ASSERT_EQ(run("anim = Actor.addAnimation(a, 'walk', 'anims:walk.anim', 0, 59, true, false)\n"
                  "Animation.setFixedTimeStep(anim, 1)\nAnimation.play(anim)\nScene.update(scene)"),
              "");
    EXPECT_TRUE(check("Animation.isPlaying(anim) and Animation.getWeight(anim) == 1"));
    EXPECT_TRUE(check("math.abs(Animation.getTime(anim) - 1) < 1e-5"));
    // A second after the start the tip is half way along x.
    EXPECT_TRUE(check("math.abs(Actor.getBoneModel(a, 'root/tip').position.x - 1.5) < 0.1"));
    // An immediate fade takes the target weight at the mixer's next step.
    ASSERT_EQ(run("Animation.fadeOut(anim, 0)"), "");
    EXPECT_TRUE(check("Animation.getWeight(anim) == 1"));
    ASSERT_EQ(run("Scene.update(scene)"), "");
    EXPECT_TRUE(check("Animation.getWeight(anim) == 0"));
    // Stopping keeps the weight of 0 the fade reached.
    ASSERT_EQ(run("Animation.stop(anim)"), "");
    EXPECT_TRUE(check("not Animation.isPlaying(anim) and Animation.getWeight(anim) == 0"));
}

// After the scene is destroyed, the animation, material and actor handles still exist in Lua.
// Getters give -1, 0 or nil. Setters and destroy raise no script error.
TEST_F(LuaActorModule, HandlesFromAnActorDieWithItsScene)
{
    ASSERT_EQ(run("anim = Actor.addAnimation(a, 'walk', 'anims:walk.anim', 0, 59, true, false)\n"
                  "m = Actor.findMaterial(a, 'skin')\nScene.destroy(scene)"),
              "");
    EXPECT_TRUE(check("Animation.getFrame(anim) == -1 and Animation.getRate(anim) == 0"));
    EXPECT_TRUE(check("not Animation.isPlaying(anim) and Actor.getBoneIndex(a, 'root') == nil"));
    EXPECT_TRUE(check("Material.getTechniqueName(m) == nil and Actor.listMaterials(a) == nil"));
    ASSERT_EQ(run("Animation.setTime(anim, 1)\nAnimation.play(anim)\nActor.setBoneRadius(a, 1)\n"
                  "Actor.setMaterial(a, 'skin', {renderGroup = 1})\nAnimation.destroy(anim)"),
              "");
}

TEST_F(LuaActorModule, UrisOutsideThePackagesLoadNothing)
{
    // One URI climbs out of its package with '..'. The other is an absolute path.
    ASSERT_EQ(run("b = Scene.createActor(scene, 'b', 'models:../models/quad.mdl')\n"
                  "c = Scene.createActor(scene, 'c', '/models/quad.mdl')"),
              "");
    // The actors are still created, but with no model materials.
    EXPECT_TRUE(check("b ~= nil and #Actor.listMaterials(b) == 0 and #Actor.listMaterials(c) == 0"));
    EXPECT_TRUE(check("Actor.addAnimation(a, 'w', 'anims:../anims/walk.anim', 0, 59, true, false) == nil"));
    // A shader URI that leaves its package keeps the 'default' technique. The same shader inside
    // the package switches it.
    ASSERT_EQ(run("Material.setShader(Actor.findMaterial(a, 'skin'), 'fx:../fx/material.fx', 'other')"), "");
    EXPECT_TRUE(check("Material.getTechniqueName(Actor.findMaterial(a, 'skin')) == 'default'"));
    ASSERT_EQ(run("Material.setShader(Actor.findMaterial(a, 'skin'), 'fx:material.fx', 'other')"), "");
    EXPECT_TRUE(check("Material.getTechniqueName(Actor.findMaterial(a, 'skin')) == 'other'"));
}

TEST_F(LuaActorModule, ZeroDurationAnimationsStayAtTimeZero)
{
    AnimResource still;
    still.setFrameCount(1);
    // A frame rate of 0 gives a duration of 0.
    still.setFrameRate(0);
    addMovingTrack(still, "root/tip", {{0, 1.0f}});
    bool written = false;
    writeBytes("anims/still.anim", bytesOf(still, &written));
    ASSERT_TRUE(written);
    ASSERT_EQ(run("s = Actor.addAnimation(a, 'still', 'anims:still.anim', 0, 0, false, false)"), "");
    ASSERT_TRUE(check("s ~= nil and Animation.getDuration(s) == 0"));
    // Neither time, progress, frame nor step moves the animation away from time 0 or progress 0.
    for (const char* script : {"Animation.setTime(s, 1.5)", "Animation.setProgress(s, 0.5)",
                               "Animation.setFrame(s, 3)", "Animation.stepForward(s, 2)"})
    {
        ASSERT_EQ(run(script), "");
        EXPECT_TRUE(check("Animation.getTime(s) == 0 and Animation.getProgress(s) == 0")) << script;
    }
}
} // namespace
} // namespace ZORBEL::test

namespace ZORBEL::test
{
namespace
{
// A binding that holds the actor (or its scene) while it reads a script's table, or runs the
// scene's components: the table's metamethod, or the component, destroys the scene. Nothing of it
// is used afterwards (under AddressSanitizer a use fails the test); the binding gives nothing.
TEST_F(LuaActorModule, ScriptsDestroyingTheSceneInsideABindingLeaveItNothingToUse)
{
    // trap removes the key from the table, so the binding's read of it falls to __index. That read
    // destroys the scene first and then returns the value, so the scene dies in the middle of the
    // binding's call.
    ASSERT_EQ(run("function trap(t, key) local v = rawget(t, key); rawset(t, key, nil)\n"
                  "  return setmetatable(t, {__index = function(_, k) if k == key then Scene.destroy(scene); "
                  "return v end end}) end"),
              "");
    // The first two cases destroy the scene while the binding reads its table. The third destroys
    // it from a component's update, then empties the hook so the recreated scene's updates leave
    // it alone.
    const struct
    {
        const char* call;
        const char* check;
    } cases[] = {
        {"got = Actor.setMaterial(a, 'skin', trap({renderGroup = 7, viewFlags = 1}, 'renderGroup'))",
         "got == nil"},
        {"got = Actor.addFlipbookDriver(a, trap({frameRate = 24, frameEnd = 10}, 'frameRate'))",
         "got == nil"},
        {"Transform.addComponent(a, 'LComponent')\n"
         "function Transform.__onUpdate(t) Scene.destroy(scene) end\nScene.update(scene)\n"
         "function Transform.__onUpdate(t) end\ngot = Scene.find(scene, 'hero')",
         "got == nil"},
    };
    // Each case ends with the scene and actor rebuilt, so the next case starts from the same state
    // as SetUp.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(run(c.call), "");
        EXPECT_TRUE(check(c.check));
        // Null here shows the actor went with its scene.
        EXPECT_EQ(actor(), nullptr);
        ASSERT_EQ(run("scene = Scene.create()\na = Scene.createActor(scene, 'hero', 'models:quad.mdl')\n"
                      "Scene.update(scene)"),
                  "");
    }
}
} // namespace
} // namespace ZORBEL::test
