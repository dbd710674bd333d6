// The VideoCubePlayer module and Actor.addVideoCubePlayer, driven by scripts: the component each
// function reaches, the argument rules, and objects whose handle has gone.
#include "LuaTestSupport.h"

#include "assetgen/MovieWriter.h"
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/Sound.h"
#include "engine/lua/LApiAudioEmitter.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneManager.h"
#include "engine/videocube/VideoCubeManager.h"
#include "engine/videoplayer/SGVideoCubePlayer.h"
#include "scene/ModelTestSupport.h"
#include "scene/SceneTestSupport.h"
#include "support/SoundFileWriter.h"
#include "video/VideoPlayer.h"

#include <string>

namespace ZORBEL::test
{
namespace
{
// Every function of the module with arguments of the right kinds.
const char* const EVERY_CALL = R"(
  return {
    setVideo = {'pkg:sky.mp4'}, setSound = {S}, close = {}, setCamera = {cam}, setMaterial = {m},
    setLooping = {true}, setDebugTimeline = {true}, setAdaptiveQuality = {false}, setQualityLevel = {1},
    setDebugMode = {2}, setColor = {{x = 1, y = 0, z = 0, w = 1}}, isPlaying = {}, isPaused = {},
    getFPS = {}, getFrameCount = {}, getFrame = {}, getQualityLevel = {}, getDebugMode = {},
    getColor = {}, setTime = {3}, getTime = {}, prefetch = {4}, play = {}, pause = {}, stop = {},
    destroy = {},
  })";

// Writes a one-second movie: ten frames at ten frames per second, 64 by 32, with a key-frame
// interval covering all ten frames. The callback uses only the column x, so each pixel is a grey
// of 4x: columns 0 to 63 give 0 to 252, which stays within a u8.
void writeMovie(const std::string& path)
{
    moviewriter::MovieSettings settings;
    settings.width = 64;
    settings.height = 32;
    settings.framesPerSecond = 10;
    settings.frameCount = 10;
    settings.keyFrameInterval = 10;
    std::string error;
    // A fatal assertion here returns only from writeMovie, so SetUp goes on after a failed write;
    // the error text from the writer is attached to the failure.
    ASSERT_TRUE(moviewriter::writeMovie(
        path, settings, [](u32, u32 x, u32, u8 rgb[3]) { rgb[0] = rgb[1] = rgb[2] = u8(x * 4); }, error))
        << error;
}

// Writes a model, a wave file and a movie into the fixture's directory, then opens the engine
// environment. A script then builds the globals that every test uses: scene, actor a, camera cam,
// material m, emitter E, sound S and the player object v. The helpers read the same scene back
// from the C++ side, through the SceneManager.
class LuaVideoCubePlayerModule : public LuaFixture<SceneResourceFixture>
{
protected:
    void SetUp() override
    {
        // The base fixture may have skipped the test or failed. Returning here keeps the locator
        // lookups and file writes from running without the services.
        SceneResourceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // m_handles is taken from the locator without a check. Every other service is asserted to
        // be present before a script reaches it.
        m_handles = Locator::getGeneric<TObjectManager<void>>();
        ASSERT_NE(Locator::getGeneric<SceneManager>(), nullptr);
        m_videos = Locator::getGeneric<VideoCubeManager>();
        ASSERT_NE(m_videos, nullptr);
        ASSERT_NE(Locator::getGeneric<AudioManager>(), nullptr);
        ModelResource model;
        // The model names the material 'skin' that the setup script finds with Actor.findMaterial.
        // Its effect is "fx:material.fx".
        makeTwoBoneModel(model, "fx:material.fx");
        bool written = false;
        writeBytes("models/quad.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        WaveShape shape;
        shape.channels = 1;
        writeFile("snd/bed.wav", makeWave(makeSamples(48000, 1), shape));
        // writeMovie does not create directories, so the pkg directory must exist first. The
        // scripts refer to this file as 'pkg:sky.mp4'.
        std::filesystem::create_directories(m_directory.path() + "/pkg");
        writeMovie(m_directory.path() + "/pkg/sky.mp4");
        openEnvironment();
        // Every global that the tests use is created in this one chunk. An empty error string
        // means each step ran. v is the player object that AddingTwice compares against a second
        // Actor.addVideoCubePlayer call.
        ASSERT_EQ(run("scene = Scene.create()\na = Scene.createActor(scene, 'hero', 'models:quad.mdl')\n"
                      "cam = Scene.createCamera(scene, 'eye')\nScene.update(scene)\n"
                      "m = Actor.findMaterial(a, 'skin')\nE = AudioEmitter.create()\n"
                      "S = AudioEmitter.addSound(E, 'bed', 'snd:bed.wav', false, 0, 0)\n"
                      "v = Actor.addVideoCubePlayer(a)"),
                  "");
    }
    void TearDown() override
    {
        // L is null when SetUp returned before openEnvironment, so the emitter is destroyed only
        // while its state still exists.
        if (L)
            run("AudioEmitter.destroy(E)");
        // Closed before the scenes are destroyed, following LuaFixture's rule that the environment
        // goes before what the scripts hold.
        closeEnvironment();
        if (SceneManager* scenes = Locator::find<SceneManager>())
        {
            // The loop always destroys index 0 until the count reaches zero, so no index is
            // skipped as the list shrinks.
            while (scenes->getSceneCount() > 0)
                scenes->destroyScene(scenes->getScene(0));
        }
        SceneResourceFixture::TearDown();
    }

    // Returns null once no scene is left, as after Scene.destroy in ObjectsDieWithTheirScene. The
    // test then compares through the manager and the scripts, not through this node.
    SGModelInstance* actor()
    {
        SceneManager* scenes = Locator::find<SceneManager>();
        return scenes && scenes->getSceneCount() > 0
                   ? scenes->getScene(0)->findByName<SGModelInstance>("hero")
                   : nullptr;
    }
    SGVideoCubePlayer* player()
    {
        SGModelInstance* node = actor();
        // Null when there is no actor, so the callers can assert on one pointer.
        return node ? node->getComponentByType<SGVideoCubePlayer>() : nullptr;
    }
    Sound* soundOf(const char* global)
    {
        // Pushes the global and pops it into an LApiSound. The Sound is then found through the
        // handle that the carrier holds, not through the script value directly.
        lua_getglobal(L, global);
        LApiSound carrier;
        LUtil::pop(L, carrier);
        return carrier.resolveAs<Sound>();
    }
    u32 componentCount()
    {
        SGModelInstance* node = actor();
        u32 count = 0;
        // A null node stops the loop at once, so the count is 0 when there is no actor. Only
        // components that cast to SGVideoCubePlayer are counted, which lets a test prove that
        // adding twice made one.
        for (u32 i = 0; node && i < node->getComponentCount(); ++i)
            count += node->getComponent(i)->castTo<SGVideoCubePlayer>() ? 1 : 0;
        return count;
    }
    // The number of values every function gives for the object in the global, as "name=count".
    std::string resultCounts(const char* global)
    {
        // EVERY_CALL is wrapped in a function so that its return gives the table. The names are
        // sorted because pairs has no fixed order, which makes the joined string comparable.
        // destroy is left out so the object survives the sweep. select('#', ...) counts returned
        // values, nils included: a getter returning nil yields "name=1", and a function returning
        // nothing yields "name=0".
        const std::string script =
            std::string("local calls = (function() ") + EVERY_CALL +
            " end)()\nlocal names = {}\nfor name in pairs(calls) do names[#names + 1] = "
            "name end\ntable.sort(names)\nlocal out = {}\nfor _, name in ipairs(names) "
            "do\n  if name ~= 'destroy' then out[#out + 1] = name .. '=' .. "
            "select('#', VideoCubePlayer[name](" +
            global + ", unpack(calls[name]))) end\nend\nR = table.concat(out, ',')";
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // returns a string. A failed script leaves R unset or stale.
        EXPECT_EQ(run(script), "");
        lua_getglobal(L, "R");
        // A non-string R reads as empty, so the callers' comparisons fail visibly instead of
        // crashing.
        const std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return out;
    }

    TObjectManager<void>* m_handles = nullptr;
    VideoCubeManager* m_videos = nullptr;
};

TEST_F(LuaVideoCubePlayerModule, AddingTwiceGivesTheSameComponentAndEveryFunctionReachesIt)
{
    // The second add must return the same object (== v) and leave one component, not stack a new
    // one.
    ASSERT_NE(player(), nullptr);
    EXPECT_TRUE(check("Actor.addVideoCubePlayer(a) == v"));
    EXPECT_EQ(1u, componentCount());
    SGVideoCubePlayer* component = player();

    ASSERT_EQ(run("VideoCubePlayer.setVideo(v, 'pkg:sky.mp4')\nVideoCubePlayer.setLooping(v, true)\n"
                  "VideoCubePlayer.setCamera(v, cam)\nVideoCubePlayer.setMaterial(v, m)\n"
                  "VideoCubePlayer.setSound(v, S)\nVideoCubePlayer.setDebugTimeline(v, true)\n"
                  "VideoCubePlayer.setAdaptiveQuality(v, false)\n"
                  "VideoCubePlayer.setColor(v, {x = 0.5, y = 0.25, z = 1, w = 0.75})"),
              "");
    // setVideo with the movie written in SetUp gives the component a video player.
    ASSERT_NE(component->getVideoPlayer(), nullptr);
    EXPECT_EQ(soundOf("S"), component->getSound());
    EXPECT_NE(component->getSound(), nullptr);
    ASSERT_NE(component->getCamera(), nullptr);
    // The component holds the Camera inside the 'eye' node, compared by address. The script passed
    // the node object cam, not the camera.
    EXPECT_EQ(&actor()->getScene()->findByName<SGCamera>("eye")->getCamera(), component->getCamera());
    // getColor returns a table carrying the Vector metatable, whose fields match what setColor
    // stored.
    EXPECT_TRUE(check("getmetatable(VideoCubePlayer.getColor(v)) == Vector"));
    EXPECT_TRUE(check("VideoCubePlayer.getColor(v).y == 0.25 and VideoCubePlayer.getColor(v).w == 0.75"));

    // The clamps of the component, and what it does not support.
    EXPECT_TRUE(check("VideoCubePlayer.setDebugMode(v, 9) == nil and VideoCubePlayer.getDebugMode(v) == 4"));
    EXPECT_TRUE(
        check("VideoCubePlayer.setQualityLevel(v, 3) == nil and VideoCubePlayer.getQualityLevel(v) == 0"));
    EXPECT_TRUE(check("VideoCubePlayer.getFPS(v) == 0 and VideoCubePlayer.getFrameCount(v) == 0"));
    // setTime returns true yet leaves the time at 0. The other setters here return nil, which
    // resultCounts still counts as one value.
    EXPECT_TRUE(check("VideoCubePlayer.setTime(v, 5) == true and VideoCubePlayer.getTime(v) == 0"));
    EXPECT_TRUE(check("VideoCubePlayer.prefetch(v, 7) == nil and VideoCubePlayer.getFrame(v) == 0"));

    // Play registers once; pause toggles; stop leaves the manager.
    EXPECT_TRUE(check("VideoCubePlayer.isPlaying(v) == false and VideoCubePlayer.isPaused(v) == false"));
    // A second play must not register the player with VideoCubeManager again: the count stays 1.
    ASSERT_EQ(run("VideoCubePlayer.play(v)\nVideoCubePlayer.play(v)"), "");
    EXPECT_TRUE(check("VideoCubePlayer.isPlaying(v)"));
    EXPECT_EQ(1u, m_videos->getPlayerCount());
    ASSERT_EQ(run("VideoCubePlayer.pause(v)"), "");
    EXPECT_TRUE(check("VideoCubePlayer.isPaused(v)"));
    // The second pause resumes: isPaused goes false while isPlaying stays true.
    ASSERT_EQ(run("VideoCubePlayer.pause(v)"), "");
    EXPECT_TRUE(check("not VideoCubePlayer.isPaused(v) and VideoCubePlayer.isPlaying(v)"));
    ASSERT_EQ(run("VideoCubePlayer.stop(v)"), "");
    EXPECT_TRUE(check("not VideoCubePlayer.isPlaying(v)"));
    // Stopping removes the registration, so the manager's count drops from 1 to 0.
    EXPECT_EQ(0u, m_videos->getPlayerCount());
    // Closed, the movie no longer plays.
    ASSERT_EQ(run("VideoCubePlayer.close(v)\nVideoCubePlayer.play(v)"), "");
    EXPECT_TRUE(check("not VideoCubePlayer.isPlaying(v)"));
}

TEST_F(LuaVideoCubePlayerModule, DeadSoundsAndCamerasDetachOrChangeNothing)
{
    // S2's emitter is destroyed before S2 is used, so S2 is an object with a dead handle. S and
    // cam are set first so the checks below can see a change.
    ASSERT_EQ(
        run("E2 = AudioEmitter.create()\nS2 = AudioEmitter.addSound(E2, 'b', 'snd:bed.wav', false, 0, 0)\n"
            "AudioEmitter.destroy(E2)\nVideoCubePlayer.setSound(v, S)\nVideoCubePlayer.setCamera(v, cam)"),
        "");
    ASSERT_NE(player()->getSound(), nullptr);
    // A sound object whose handle is gone passes no sound, though S still lives.
    ASSERT_EQ(run("VideoCubePlayer.setSound(v, S2)"), "");
    EXPECT_EQ(nullptr, player()->getSound());
    EXPECT_NE(nullptr, soundOf("S"));
    // A string in place of a sound also clears the component's sound, just as a dead sound does.
    ASSERT_EQ(run("VideoCubePlayer.setSound(v, S)\nVideoCubePlayer.setSound(v, 'not a sound')"), "");
    EXPECT_EQ(nullptr, player()->getSound());
    // A dead camera object changes nothing.
    Camera* camera = player()->getCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(run("other = Scene.createCamera(scene, 'other')\nTransform.destroy(other)\n"
                  "VideoCubePlayer.setCamera(v, other)\nVideoCubePlayer.setCamera(v, 'eye')\n"
                  "VideoCubePlayer.setMaterial(v, 5)"),
              "");
    EXPECT_EQ(camera, player()->getCamera());
    // The camera's node deleted, the component holds none.
    ASSERT_EQ(run("Transform.destroy(cam)\nScene.update(scene)"), "");
    EXPECT_EQ(nullptr, player()->getCamera());
}

// Missing or mistyped arguments read as the default of their kind.
TEST_F(LuaVideoCubePlayerModule, WrongArgumentsReadAsDefaults)
{
    // One script to run and one expression that must then be true.
    struct Case
    {
        const char* call;
        const char* then;
    };
    // The cases run in order against the same v, so state carries over. The first case sets 3 and
    // then 'x' to show the bad value reads as 0 rather than being ignored. NaN reads 0, 1e300
    // clamps to 4, and 2.9 truncates to 2. play stays false because no video was set in this test.
    const Case CASES[] = {
        {"VideoCubePlayer.setDebugMode(v, 3)\nVideoCubePlayer.setDebugMode(v, 'x')",
         "VideoCubePlayer.getDebugMode(v) == 0"},
        {"VideoCubePlayer.setDebugMode(v, 0 / 0)", "VideoCubePlayer.getDebugMode(v) == 0"},
        {"VideoCubePlayer.setDebugMode(v, 1e300)", "VideoCubePlayer.getDebugMode(v) == 4"},
        {"VideoCubePlayer.setDebugMode(v, 2.9)", "VideoCubePlayer.getDebugMode(v) == 2"},
        // Negative counts are reported as argument errors and read as 0.
        {"VideoCubePlayer.setDebugMode(v, -1)", "VideoCubePlayer.getDebugMode(v) == 0"},
        {"VideoCubePlayer.setQualityLevel(v, -1e300)", "VideoCubePlayer.getQualityLevel(v) == 0"},
        {"VideoCubePlayer.setColor(v, 'red')",
         "VideoCubePlayer.getColor(v).x == 0 and VideoCubePlayer.getColor(v).w == 0"},
        {"VideoCubePlayer.setColor(v)", "VideoCubePlayer.getColor(v).y == 0"},
        {"VideoCubePlayer.setTime(v, 'soon')", "VideoCubePlayer.getTime(v) == 0"},
        {"VideoCubePlayer.setLooping(v, 1)", "VideoCubePlayer.isPlaying(v) == false"},
        {"VideoCubePlayer.play(v)", "VideoCubePlayer.isPlaying(v) == false"},
        {"VideoCubePlayer.pause({})\nVideoCubePlayer.stop(42)", "VideoCubePlayer.isPaused(v) == false"},
    };
    // Each failure message names the script that produced it.
    for (const Case& c : CASES)
    {
        EXPECT_EQ(run(c.call), "") << c.call;
        EXPECT_TRUE(check(c.then)) << c.call;
    }
    // Functions reached with no object at all, or another module's object, do nothing.
    EXPECT_TRUE(check("VideoCubePlayer.isPlaying() == nil and VideoCubePlayer.getColor(a) == nil"));
    // The Actor function returns nil both for a camera node and for no argument at all.
    EXPECT_TRUE(check("Actor.addVideoCubePlayer(cam) == nil and Actor.addVideoCubePlayer() == nil"));
}

TEST_F(LuaVideoCubePlayerModule, AfterDestroyEveryFunctionGivesNothingAndTheComponentStays)
{
    // Taken while v is alive, so the comparison after destroy shows the drop from one value to
    // none.
    const std::string live = resultCounts("v");
    EXPECT_NE(live.find("getDebugMode=1"), std::string::npos) << live;
    EXPECT_NE(live.find("setTime=1"), std::string::npos) << live;
    // Debug mode 3 is set first, and old keeps a reference to the same object after destroy.
    ASSERT_EQ(run("VideoCubePlayer.setDebugMode(v, 3)\nold = v\nVideoCubePlayer.destroy(v)"), "");
    // Every function gives zero values on the destroyed object, in the sorted order that
    // resultCounts produces.
    EXPECT_EQ(resultCounts("old"),
              "close=0,getColor=0,getDebugMode=0,getFPS=0,getFrame=0,getFrameCount=0,getQualityLevel=0,"
              "getTime=0,isPaused=0,isPlaying=0,pause=0,play=0,prefetch=0,setAdaptiveQuality=0,"
              "setCamera=0,setColor=0,setDebugMode=0,setDebugTimeline=0,setLooping=0,setMaterial=0,"
              "setQualityLevel=0,setSound=0,setTime=0,setVideo=0,stop=0");
    ASSERT_NE(player(), nullptr);
    // EVERY_CALL passes setDebugMode 2, so a value still at 3 shows that no call on the dead
    // object changed the component.
    EXPECT_EQ(3u, player()->getDebugMode()) << "calls on the dead object reached the component";
    // A second destroy of the same object raises no error.
    EXPECT_EQ(run("VideoCubePlayer.destroy(old)"), "");
    // The component is still there: a new object reaches it.
    ASSERT_EQ(run("w = Actor.addVideoCubePlayer(a)"), "");
    EXPECT_EQ(1u, componentCount());
    EXPECT_TRUE(check("VideoCubePlayer.getDebugMode(w) == 3"));
}

TEST_F(LuaVideoCubePlayerModule, ObjectsDieWithTheirScene)
{
    // One registration with VideoCubeManager, made by play after a video is set.
    ASSERT_EQ(run("VideoCubePlayer.setVideo(v, 'pkg:sky.mp4')\nVideoCubePlayer.play(v)"), "");
    EXPECT_EQ(1u, m_videos->getPlayerCount());
    // Destroying the scene removes the player's registration from the manager.
    ASSERT_EQ(run("Scene.destroy(scene)"), "");
    EXPECT_EQ(0u, m_videos->getPlayerCount());
    // Both functions return nil once the scene is gone.
    EXPECT_TRUE(check("VideoCubePlayer.isPlaying(v) == nil and VideoCubePlayer.getTime(v) == nil"));
    // Calls on v, destroying it, and adding a player to the actor of the dead scene all run
    // without a script error.
    EXPECT_EQ(run("VideoCubePlayer.play(v)\nVideoCubePlayer.destroy(v)\nActor.addVideoCubePlayer(a)"), "");
}
} // namespace
} // namespace ZORBEL::test
