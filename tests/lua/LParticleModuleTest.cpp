// Particle files and the ParticleEmitter module: the readers on plain Lua tables, particle files
// loaded through the resource manager (on the calling thread and on "load"), emitters created
// and tuned by scripts, and a frame of sparks read back from the headless context.
#include "LuaTestSupport.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "core/TObjectManager.h"
#include "engine/EngineHooks.h"
#include "engine/lua/LApplication.h"
#include "engine/lua/LUtilParticles.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleFields.h"
#include "engine/particles/ParticleSystemResource.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SGParticleEmitter.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneManager.h"
#include "graphics/EnableManager.h"
#include "scene/SceneTestSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ZORBEL::test
{
namespace
{
// Reads the definition table the chunk returns.
ParticleDefinition readDefinition(const std::string& table)
{
    // runLua leaves the returned table as the single value on the stack, and parseDefinition reads
    // from that table; the function returns a value, so failures here use EXPECT rather than
    // ASSERT, since gtest's ASSERT only works in void functions.
    LuaState L;
    EXPECT_EQ(runLua(L, "return " + table, 1), "");
    // Starting from DEFAULT lets the readers test compare untouched fields bytewise against
    // DEFAULT; the sentinel emitRate on the next line shows that a missing key is written with its
    // default rather than left as it was.
    ParticleDefinition d = ParticleDefinition::DEFAULT;
    d.emitRate = -1.0f; // overwritten by the defaults
    LUtilParticles::parseDefinition(L, d);
    // The reader must leave the stack balanced: the chunk's table and nothing else.
    EXPECT_EQ(lua_gettop(L), 1);
    return d;
}

// Reads a whole ParticleSystem table into a resource that is never loaded.
void readSystem(ParticleSystemResource& resource, const std::string& table)
{
    LuaState L;
    // ASSERT is allowed here because the function returns void; a chunk that fails to run stops
    // the reader before it touches an empty stack.
    ASSERT_EQ(runLua(L, "return " + table, 1), "");
    LUtilParticles::parseSystem(L, resource);
    EXPECT_EQ(lua_gettop(L), 1);
}

// Camera-facing quads in the tint of the emitter times the particle's colour.
std::string particleEffect()
{
    // Matrices multiply with the vector on the left (p * M), and the size is added after the
    // world-view transform, so quads face the camera. The a_frame term is multiplied by 0.0 and
    // adds nothing to the colour. Blending and depth are off, so a covered pixel shows exactly
    // a_col * u_color of the last quad drawn over it.
    return "semantic u_worldViewMatrix : WORLD_VIEW_MATRIX;semantic u_projMatrix : PROJECTION_MATRIX;"
           "technique default {vertexShader{uniform mat4 u_worldViewMatrix;uniform mat4 u_projMatrix;"
           "attribute vec4 a_pos;attribute vec4 a_size;attribute vec4 a_col;attribute vec4 a_frame;"
           "varying vec4 v_col;uniform vec4 u_color;void main(){vec4 p = vec4(a_pos.xyz, 1.0) * "
           "u_worldViewMatrix;"
           "p.xy += a_size.xy;v_col = a_col * u_color + a_frame * 0.0;gl_Position = p * u_projMatrix;}}"
           "fragmentShader{precision mediump float;varying vec4 v_col;void main(){gl_FragColor = v_col;}}"
           "renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}}";
}

// Two fields and two colliders are listed, but only the type-0 field and the type-0 plane collider
// are kept: the readers skip field type 7 and collider type 1, which is why the load test expects
// one of each. The bounciness range {0, 1} is sampled per resource, and maxParticles 300 sets the
// buffer capacity.
const char* const SPARKS =
    "ParticleSystem = {\n"
    "  name = 'sparks',\n"
    "  material = { name = 'spark', shader = 'fx:particle.fx', technique = 'default' },\n"
    "  definition = { emitRate = 200, lifeSpan = {5, 5}, maxParticles = 300,\n"
    "    emitterType = 0, initialPos = {{x=-1,y=-1,z=0},{x=1,y=1,z=0}},\n"
    "    initialSize = {{x=0.5,y=0.5},{x=0.5,y=0.5}}, drag = {0, 0} },\n"
    "  fields = { { type = 0, force = {x = 0, y = 0, z = 0} }, { type = 7 } },\n"
    "  colliders = { { type = 0, position = {x=0,y=-5,z=0}, bounciness = {0, 1} },\n"
    "                { type = 1 } },\n"
    "}\n";

// The resource services on the headless context, a scene manager and the particle hooks, with a
// particle effect, the stories' base script and two particle files.
class LuaParticles : public LuaFixture<SceneResourceFixture>
{
protected:
    // Order matters: the hooks must be in place and the files written before openEnvironment and
    // before any load, since loading reads through readParticleSystem.
    void SetUp() override
    {
        SceneResourceFixture::SetUp();
        // A skipped or failed base setup leaves no context to build on, so the rest of the setup
        // would only add noise.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A copy of the whole hook table is saved so that TearDown can restore it, including after
        // a test that sets readParticleSystem to null.
        m_hooks = EngineHooks::registered();
        EngineHooks::registered().readParticleSystem = &LUtilParticles::readFile;
        EngineHooks::registered().drawParticleEmitter = [](SGParticleEmitter* e, const Camera* c)
        { e->draw(c); };
        writeFile("common/scripts/zorbel/zorbel.lua", "Zorbel = { base = true }\n");
        writeFile("fx/particle.fx", particleEffect());
        writeFile("story/particles/sparks.lua", SPARKS);
        // empty.lua runs but sets no ParticleSystem, and broken.lua leaves a table constructor
        // open and does not compile; both must fail to load.
        writeFile("story/particles/empty.lua", "local x = 1\n");
        writeFile("story/particles/broken.lua", "ParticleSystem = {\n");
        m_scenes = Locator::getGeneric<SceneManager>();
        m_switches = Locator::getGeneric<EnableManager>();
        openEnvironment();
        // This scene is scene 0 of the manager, the one emitter() searches.
        ASSERT_EQ(run("scene = Scene.create()"), "");
    }
    void TearDown() override
    {
        // The Lua environment closes first, so scripts no longer refer to emitters or resources
        // while the handles are dropped.
        closeEnvironment();
        // The resources' GL buffers go back to the device while it is still there.
        m_handles.clear();
        // Restores the hooks saved in SetUp so that later tests see the table as it was before
        // this one.
        EngineHooks::registered() = m_hooks;
        SceneResourceFixture::TearDown();
    }

    // Each handle stays in m_handles until TearDown and keeps its resource alive; tests read
    // m_handles.back() to check the status of the last load. The returned pointer is null for a
    // file that failed to load, and loading one URI twice yields the same resource.
    ParticleSystemResource* load(const char* uri)
    {
        m_handles.push_back(make(uri, ParticleSystemResource::_RTTI()->hash));
        return m_handles.back().getResource<ParticleSystemResource>();
    }
    SGParticleEmitter* emitter(const char* name)
    {
        // Returns null when scene 0 has no emitter with this name.
        return m_scenes->getScene(0)->findByName<SGParticleEmitter>(name);
    }

    TObjectManager<void> m_objects;
    EngineHooks m_hooks;
    SceneManager* m_scenes = nullptr;
    EnableManager* m_switches = nullptr;
    std::vector<ResourceHandle> m_handles;
};
} // namespace

TEST(LuaParticleReaders, DefinitionKeysDefaultsAndDegrees)
{
    // An empty table gives every default: emitRate goes from the sentinel -1 to 10, and every byte
    // before hasColorCurve equals DEFAULT.
    const ParticleDefinition d = readDefinition("{}");
    EXPECT_EQ(d.emitRate, 10.0f);
    EXPECT_EQ(std::memcmp(&d, &ParticleDefinition::DEFAULT, offsetof(ParticleDefinition, hasColorCurve)), 0);

    const ParticleDefinition r = readDefinition("{ rotationCurve = {0, 90, 180, 360}, initialRotation = {90, "
                                                "180}, colorCurve = {{x=1},{y=1},{z=1},{w=0}},"
                                                " maxParticles = 500, emitterType = 3, frameSize = {-1, 16}, "
                                                "worldSpace = false, emissive = {y = 2} }");
    // Angles are read in degrees and stored in radians: 90 * pi / 180 = 1.5707964 and 360 gives 2
    // * pi = 6.2831853.
    EXPECT_FLOAT_EQ(r.rotationCurve[1], 1.5707964f);
    EXPECT_FLOAT_EQ(r.rotationCurve[3], 6.2831853f);
    EXPECT_FLOAT_EQ(r.initialRotation[0], 1.5707964f);
    EXPECT_FLOAT_EQ(r.initialRotation[1], 3.1415927f);
    // Giving a curve sets its has-flag; sizeScaleCurve is absent, so its flag stays false.
    EXPECT_TRUE(r.hasRotationCurve && r.hasColorCurve);
    EXPECT_FALSE(r.hasSizeScaleCurve);
    // Absent components keep the default.
    EXPECT_EQ(r.colorCurve[1].x, 1.0f);
    EXPECT_EQ(r.colorCurve[3].w, 0.0f);
    // Only y is given, so x and z keep the default zero.
    EXPECT_EQ(r.emissive, Vector3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(r.maxParticles, 500u);
    EXPECT_EQ(r.emitterType, 3);
    // A negative frame size is stored as given, with no clamping.
    EXPECT_EQ(r.frameSize[0], -1);
    EXPECT_FALSE(r.worldSpace);
}

TEST(LuaParticleReaders, WrongCountsAndKindsKeepWhatWasRead)
{
    // Each key tests one malformed shape: too few entries, too many, an empty list, a short curve,
    // a string where a number belongs, and an extra named key among indexed ones.
    const ParticleDefinition d = readDefinition(
        "{ lifeSpan = {4}, mass = {1, 2, 3}, drag = {}, colorCurve = {{x=0},{x=0}}, emitRate = 'fast',"
        " initialSpeed = {[1] = 3, [2] = 4, name = 'x'} }");
    // One entry given: the first is read and the second keeps the default of 10.
    EXPECT_EQ(d.lifeSpan[0], 4.0f);
    EXPECT_EQ(d.lifeSpan[1], 10.0f);
    // Three entries for a two-value range: only the first two are read.
    EXPECT_EQ(d.mass[0], 1.0f);
    EXPECT_EQ(d.mass[1], 2.0f);
    // An empty list leaves both values at the default 0.1.
    EXPECT_EQ(d.drag[0], 0.1f);
    EXPECT_TRUE(d.hasColorCurve);
    // Two of the four curve points are read; point 2 keeps its default x of 1, and the flag is
    // still set.
    EXPECT_EQ(d.colorCurve[0].x, 0.0f);
    EXPECT_EQ(d.colorCurve[2].x, 1.0f);
    EXPECT_EQ(d.emitRate, 0.0f); // a string is no number
    // The named key beside [1] and [2] is ignored and the indexed values are read.
    EXPECT_EQ(d.initialSpeed[1], 4.0f);
}

TEST(LuaParticleReaders, FieldsAndCollidersOfUnknownTypesAreSkipped)
{
    ParticleSystemResource resource;
    // Of the six fields, type 7 and the entry with no type are dropped, leaving turbulence,
    // bobber, force and type 2 in the order given; of the three colliders, type 1 and the empty
    // entry are dropped.
    readSystem(resource, "{ name = 'n', fields = { {type = 7}, {type = 1, scale = 2}, {force = {x = 1}},"
                         " {type = 3, amplitude = {x = 1}}, {type = 0}, {type = 2, fadeDistance = 5} },"
                         " colliders = { {type = 1}, {}, {type = 0, normal = {x = 1, y = 0, z = 0}} } }");
    EXPECT_STREQ(resource.name.c_str(), "n");
    ASSERT_EQ(resource.getFields().count(), 4u);
    const auto* turbulence = static_cast<const TurbulenceField3D*>(resource.getFields()[0]);
    EXPECT_EQ(turbulence->scale, 2.0f);
    // Keys that are not given take defaults: ground height 0 and force 1 for turbulence, frequency
    // zero for the bobber, zero force for the bare type-0 field and bounciness 0 for the plane.
    EXPECT_EQ(turbulence->groundHeight, 0.0f);
    EXPECT_EQ(turbulence->force, 1.0f);
    const auto* bobber = static_cast<const BobberField*>(resource.getFields()[1]);
    EXPECT_EQ(bobber->amplitude, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(bobber->frequency, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(static_cast<const ForceField*>(resource.getFields()[2])->force, Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(resource.getColliders().count(), 1u);
    const auto* plane = static_cast<const PlaneCollider*>(resource.getColliders()[0]);
    EXPECT_EQ(plane->getPlane().normal, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(plane->getBounciness(), 0.0f);
}

TEST_F(LuaParticles, AParticleFileLoadsIntoTheResource)
{
    // Bounciness is drawn from the file's {0, 1} range, so seeding rand makes the draws
    // repeatable; the inequality at the end of this test depends on the draws this seed produces.
    std::srand(4);
    ParticleSystemResource* first = load("story:particles/sparks.lua");
    ParticleSystemResource* second = load("story:particles/sparks.lua");
    ASSERT_NE(first, nullptr);
    // The manager caches by URI: the second load returns the first resource without reading the
    // file again.
    EXPECT_EQ(first, second); // one URI, one resource
    EXPECT_STREQ(first->name.c_str(), "sparks");
    EXPECT_EQ(first->definition.emitRate, 200.0f);
    EXPECT_EQ(first->getFields().count(), 1u);
    EXPECT_EQ(first->getColliders().count(), 1u);
    ASSERT_NE(first->getBuffer(), nullptr);
    // The capacity is the definition's maxParticles of 300.
    EXPECT_EQ(first->getBuffer()->getCapacity(), 300u);
    EXPECT_TRUE(first->getBuffer()->isReady());
    EXPECT_NE(first->material.getShaderFx(), nullptr);

    // The same file read into two resources draws each collider's bounciness on its own.
    writeFile("story/particles/copy.lua", SPARKS);
    f32 bounciness[2] = {};
    for (u32 i = 0; i < 2; ++i)
    {
        // When i is 0 this returns the cached sparks resource, and copy.lua builds a second
        // resource whose collider gets its own draw.
        ParticleSystemResource* r = load(i == 0 ? "story:particles/sparks.lua" : "story:particles/copy.lua");
        ASSERT_NE(r, nullptr);
        bounciness[i] = static_cast<const PlaneCollider*>(r->getColliders()[0])->getBounciness();
        EXPECT_GE(bounciness[i], 0.0f);
        EXPECT_LE(bounciness[i], 1.0f);
    }
    EXPECT_NE(bounciness[0], bounciness[1]);
}

TEST_F(LuaParticles, FilesThatDoNotRunOrSetNoTableFail)
{
    // The three URIs cover a file that sets no table, a file that does not compile and a file that
    // does not exist.
    for (const char* uri :
         {"story:particles/empty.lua", "story:particles/broken.lua", "story:particles/none.lua"})
    {
        EXPECT_EQ(load(uri), nullptr) << uri;
        // A failed load still leaves a handle whose status can be inspected, even though load
        // returned null.
        EXPECT_EQ(m_handles.back().peek()->getStatus(), Resource::STATUS_FAILED) << uri;
    }
    // Without the Lua layer's reader nothing can read a particle file.
    EngineHooks::registered().readParticleSystem = nullptr;
    // A new file, so the manager has no cached resource and must read it through the hook that is
    // now null.
    writeFile("story/particles/later.lua", SPARKS);
    EXPECT_EQ(load("story:particles/later.lua"), nullptr);
}

// Reading a file's ParticleSystem table runs the file's own metamethods: under the file's call
// budget and memory limit (the story's options), a lookup that spins or hoards, or one that pulls
// the list being read from under the reader, fails the load with the reason and a line naming the
// file. Unbounded, the spinning lookup would end by itself after a second and the hoarding one fit
// the limit's reserve, so those files would load.
TEST_F(LuaParticles, AFileWhoseTableSpinsOrHoardsWhileReadFailsNamingTheFile)
{
    // Constructing the application registers it as the instance that LApplication::get returns,
    // and its command-line options set the budget and memory limit that the loads below are held
    // to.
    LApplication application;
    ASSERT_EQ(LApplication::get(), &application);
    // A call budget of 0.3 s and a memory limit given as 16; the hoarding case allocates 24
    // strings of 1048576 bytes each.
    const String args[] = {"-luabudget", "0.3", "-luamemory", "16"};
    ASSERT_TRUE(application.onParseCommandLine(args, 4));
    struct Case
    {
        const char* name;
        const char* index;
        const char* message; // null: the reason is not checked
    };
    // Each index function runs when the reader looks up a missing key in definition or in
    // fields.a. spin busy-waits 1 s of os.clock, which is more than the 0.3 s budget; endless
    // never returns; hoard keeps its strings in a global; reshape removes fields.a and adds 64
    // keys to fields while fields is being traversed.
    const Case cases[] = {
        {"spin",
         "function() if not spun then spun = true local t0 = os.clock() while os.clock() - t0 < 1 do end end "
         "end",
         "time budget of 0.3 s"},
        {"hoard",
         "function() if not hoard then hoard = {} for i = 1, 24 do hoard[i] = string.rep('x', 1048576) .. i "
         "end "
         "end end",
         "not enough memory"},
        {"endless", "function() while true do end end", "time budget of 0.3 s"},
        {"reshape",
         "function(t) local f = ParticleSystem.fields if t == f.a then f.a = nil for i = 1, 64 do f['k' .. "
         "i] = i "
         "end end end",
         nullptr},
    };
    for (const Case& c : cases)
    {
        const std::string file = std::string("story/particles/") + c.name + ".lua";
        // The same __index function is attached to definition and to fields.a, so the reader
        // reaches it from either table.
        writeFile(file, std::string("ParticleSystem = { name = 'sparks', definition = setmetatable({}, "
                                    "{__index = ") +
                            c.index + "}), fields = { a = setmetatable({}, {__index = " + c.index +
                            "}) } }\n");
        ::testing::internal::CaptureStderr();
        // Stderr is captured only around the load, so the log holds just the messages this file
        // produced.
        ParticleSystemResource* resource = load(("story:particles/" + std::string(c.name) + ".lua").c_str());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(resource, nullptr) << c.name;
        EXPECT_EQ(m_handles.back().peek()->getStatus(), Resource::STATUS_FAILED) << c.name;
        if (c.message)
        {
            EXPECT_NE(log.find(c.message), std::string::npos) << c.name << ": " << log;
        }
        // Whatever the reason, the log must name the file in the line reporting that reading it
        // failed.
        EXPECT_NE(log.find("particles/" + std::string(c.name) + ".lua' failed while"), std::string::npos)
            << c.name << ": " << log;
    }
}

TEST_F(LuaParticles, CapacitiesFollowMaxParticles)
{
    struct Case
    {
        const char* max;
        u32 capacity;
    };
    // A maxParticles of 0 and one above the cap both give a buffer of 16384; 200 is taken as
    // given.
    for (const Case& c : {Case{"0", 16384u}, Case{"50000", 16384u}, Case{"200", 200u}})
    {
        const std::string file = std::string("story/particles/max") + c.max + ".lua";
        // Only maxParticles is set, so each file differs from the others in that value alone.
        writeFile(file, std::string("ParticleSystem = { definition = { maxParticles = ") + c.max + " } }");
        ParticleSystemResource* r = load(("story:particles/max" + std::string(c.max) + ".lua").c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getBuffer()->getCapacity(), c.capacity) << c.max;
    }
}

TEST_F(LuaParticles, APrefetchedFileLoadsOnTheLoadThreadWithItsMaterial)
{
    // The handle is made but not loaded here; adding it to a group and prefetching that group
    // moves the read to the load thread.
    ResourceHandle handle = make("story:particles/sparks.lua", ParticleSystemResource::_RTTI()->hash);
    const u32 group = 7;
    ASSERT_TRUE(m_manager->addResource(group, handle));
    ASSERT_TRUE(m_manager->prefetch(group));
    // Blocks until the prefetch finishes or the 5000 wait runs out; false means the load thread
    // did not finish in time.
    ASSERT_TRUE(handle.peek()->waitForPrefetch(5000));
    EXPECT_EQ(handle.peek()->getStatus(), Resource::STATUS_LOADED);
    auto* system = static_cast<ParticleSystemResource*>(handle.peek());
    EXPECT_STREQ(system->name.c_str(), "sparks");
    // The material's effect was queued into the same group.
    const ResourceHandle& shader = system->material.getShaderHandle();
    ASSERT_TRUE(bool(shader));
    // Not UNLOADED shows that the effect was queued by the particle file's load, whether it is
    // still loading or already loaded.
    EXPECT_NE(shader.peek()->getStatus(), Resource::STATUS_UNLOADED);
}

TEST_F(LuaParticles, ScriptsCreateAndTuneEmitters)
{
    // An empty path creates an emitter with no particle system; it exists in the scene but is not
    // active.
    ASSERT_EQ(run("e = Scene.createParticleEmitter(scene, 'sparks', 'story:particles/sparks.lua')\n"
                  "bare = Scene.createParticleEmitter(scene, 'bare', '')\n"),
              "");
    ASSERT_NE(emitter("sparks"), nullptr);
    EXPECT_TRUE(emitter("sparks")->isActive());
    EXPECT_FALSE(emitter("bare")->isActive());
    EXPECT_TRUE(check("Transform.getName(e) == 'sparks' and ParticleEmitter.getName(e) == 'sparks'"));
    EXPECT_TRUE(check("Scene.find(scene, 'sparks') == e"));
    // The rate comes from the file (200) or, with no system, from the default definition (10).
    EXPECT_TRUE(check("ParticleEmitter.getEmitRate(e) == 200 and ParticleEmitter.getEmitRate(bare) == 10"));
    ASSERT_EQ(run("ParticleEmitter.setEmitRate(e, 5)\nParticleEmitter.setTimeScale(e, 0.5)\n"
                  "ParticleEmitter.setColor(e, {x = 0.5, z = 1})"),
              "");
    EXPECT_EQ(emitter("sparks")->getEmitRate(), 5.0f);
    EXPECT_EQ(emitter("sparks")->getTimeScale(), 0.5f);
    // Components missing from the table are set to zero, so y and w become 0 rather than keeping
    // their previous values.
    EXPECT_EQ(emitter("sparks")->getColor(), Vector4(0.5f, 0.0f, 1.0f, 0.0f));
    // The returned colour carries the same metatable as a position, so scripts handle it as the
    // same vector type.
    EXPECT_TRUE(
        check("ParticleEmitter.getTimeScale(e) == 0.5 and ParticleEmitter.getColor(e).z == 1"
              " and getmetatable(ParticleEmitter.getColor(e)) == getmetatable(Transform.getPosition(e))"));
    // The material belongs to the emitter's handle; without a system it resolves to nothing.
    EXPECT_TRUE(check("Material.getTechniqueName(ParticleEmitter.getMaterial(e)) == 'default'"));
    EXPECT_TRUE(check("ParticleEmitter.getMaterial(bare) ~= nil and "
                      "Material.getTechniqueName(ParticleEmitter.getMaterial(bare)) == nil"));
    // m is kept across the destroy below to show that the material reference no longer resolves
    // once its emitter is gone.
    ASSERT_EQ(run("m = ParticleEmitter.getMaterial(e)"), "");

    // The enable call takes no emitter: it changes the engine-wide particle switch held by
    // EnableManager, which the test turns back on right after.
    ASSERT_EQ(run("ParticleEmitter.reset(e)\nParticleEmitter.setParticleEnable(false)"), "");
    EXPECT_TRUE(check("ParticleEmitter.getParticleEnable() == false"));
    EXPECT_FALSE(m_switches->isEnabled(EnableManager::SWITCH_PARTICLES));
    ASSERT_EQ(run("ParticleEmitter.setParticleEnable(true)"), "");

    ASSERT_EQ(run("ParticleEmitter.destroy(e)"), "");
    EXPECT_TRUE(check("ParticleEmitter.getEmitRate(e) == nil and Material.getTechniqueName(m) == nil"));
    // Calls on a destroyed emitter do nothing and raise no error, so run returns an empty message.
    EXPECT_EQ(run("ParticleEmitter.setColor(e, {x = 1})\nParticleEmitter.reset(e)"), "");
}

TEST_F(LuaParticles, EnableSwitchStopsEmissionAndMotion)
{
    Time* const frameClock = Locator::m_cachedGlobalTime->getTime(0);
    // A fixed step makes each tick advance the clock by the same amount, so the emission over two
    // frames is repeatable.
    frameClock->setFixedStep(50000);
    frameClock->start();
    ASSERT_EQ(run("e = Scene.createParticleEmitter(scene, 'sparks', 'story:particles/sparks.lua')\n"
                  "ParticleEmitter.setColor(e, {x = 1, y = 1, z = 1, w = 1})"),
              "");
    auto frame = [&]
    {
        frameClock->tick();
        ASSERT_EQ(run("Scene.update(scene)"), "");
    };
    // Two frames at 200 per unit of emit rate produce live particles, with fewer than the 300
    // maximum.
    frame();
    frame();
    SGParticleEmitter* node = emitter("sparks");
    const u32 live = node->getParticles().count();
    ASSERT_GT(live, 0u);
    ASSERT_EQ(run("ParticleEmitter.setParticleEnable(false)"), "");
    // The first particle's age is kept to check that motion stops too, not only emission.
    const f32 age = node->getParticles()[0].age;
    frame();
    frame();
    // Neither count nor age changes over two frames while the switch is off.
    EXPECT_EQ(node->getParticles().count(), live);
    EXPECT_EQ(node->getParticles()[0].age, age);
    ASSERT_EQ(run("ParticleEmitter.setParticleEnable(true)"), "");
    frame();
    // One enabled frame emits again, since 200 per second has not yet reached 300.
    EXPECT_GT(node->getParticles().count(), live);
}
} // namespace ZORBEL::test

namespace ZORBEL::test
{
namespace
{
// Must match the 64 x 64 render target that BUILD_FRAME creates, since readPixels reads this many
// pixels in each direction.
constexpr u32 FRAME_SIZE = 64;

// A script's emitter in front of its camera, rendered into a view and presented.
const char* const BUILD_FRAME = R"(
camera = Scene.createCamera(scene, 'eye')
Camera.setPerspective(camera, 90, 0.1, 100)
Transform.setPosition(camera, {x = 0, y = 0, z = 4})
view = Renderer.createView('main')
RenderView.setRenderTarget(view, {width = 64, height = 64, surfaces = {{attachment = 0, type = 1}}})
RenderView.setCamera(view, camera)
RenderView.setClearColor(view, {r = 0, g = 0, b = 0, a = 1})
e = Scene.createParticleEmitter(scene, 'burst', 'story:particles/burst.lua')
ParticleEmitter.setColor(e, {x = 1, y = 0.5, z = 0, w = 1})
ParticleEmitter.setEmitRate(e, 0)
function frame()
    Scene.update(scene)
    Scene.render(scene, view)
    Renderer.display(view)
end
)";

class LuaParticleFrame : public LuaParticles
{
protected:
    void SetUp() override
    {
        LuaParticles::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_renderManager = Locator::getGeneric<RenderManager>();
        ASSERT_NE(m_renderManager, nullptr);
        // The renderer must be started before BUILD_FRAME creates views and render targets.
        ASSERT_TRUE(m_renderManager->onStartup());
        m_clock = Locator::m_cachedGlobalTime->getTime(0);
        // A fixed step so each frame() advances the clock by the same amount.
        m_clock->setFixedStep(16666);
        m_clock->start();
        // 50 particles at the start in the plane z = 0, drawn 50 to a batch.
        writeFile("story/particles/burst.lua",
                  "ParticleSystem = { material = { shader = 'fx:particle.fx', technique = 'default' },\n"
                  "  definition = { initialNumParticles = 50, maxParticles = 50, emitterType = 0,\n"
                  "    initialPos = {{x = -1, y = -1, z = 0}, {x = 1, y = 1, z = 0}}, drag = {0, 0},\n"
                  "    initialSize = {{x = 0.6, y = 0.6}, {x = 0.6, y = 0.6}} } }\n");
        // Emit rate 0 means only the 50 initial particles exist, so each frame draws what the test
        // placed.
        ASSERT_EQ(run(BUILD_FRAME), "");
    }
    void TearDown() override
    {
        // Scripts go first, then every scene with its emitters, all before the render manager
        // shuts down; the base TearDown then drops the resource handles and restores the hooks.
        closeEnvironment();
        if (SceneManager* scenes = Locator::find<SceneManager>())
        {
            while (scenes->getSceneCount() > 0)
                scenes->destroyScene(scenes->getScene(0));
        }
        if (m_renderManager)
            m_renderManager->onShutdown();
        LuaParticles::TearDown();
    }

    // Ticks the clock, runs the script's update, render and display, then reads back the whole
    // frame.
    std::vector<Rgba> frame()
    {
        m_clock->tick();
        EXPECT_EQ(run("frame()"), "");
        return TextureReader::readPixels(FRAME_SIZE, FRAME_SIZE);
    }
    // Matches the emitter's tint (1, 0.5, 0): for example (255, 128, 0) passes, with r above 200,
    // g between 101 and 155 and b below 30; black pixels never count.
    static u32 countTinted(const std::vector<Rgba>& pixels)
    {
        u32 count = 0;
        for (const Rgba& p : pixels)
            count += (p.r > 200 && p.g > 100 && p.g < 156 && p.b < 30) ? 1 : 0;
        return count;
    }

    RenderManager* m_renderManager = nullptr;
    Time* m_clock = nullptr;
};
} // namespace

TEST_F(LuaParticleFrame, SparksAreDrawnInTheEmittersTintInBatches)
{
    frame();
    SGParticleEmitter* node = emitter("burst");
    ASSERT_NE(node, nullptr);
    // All 50 initial particles are alive after the first frame.
    EXPECT_EQ(node->getParticles().count(), 50u);
    auto* system = static_cast<ParticleSystemResource*>(node->getParticleSystem().peek());
    // The emitter's own emission stops at the buffer's 50; more, emitted directly, are drawn in
    // several batches.
    ASSERT_TRUE(node->emitParticles(70, system->definition));
    std::vector<Rgba> pixels = frame();
    // 50 + 70 = 120 particles, more than the buffer's 50, so this frame draws them in batches of
    // 50, 50 and 20.
    EXPECT_EQ(node->getParticles().count(), 120u);
    // The quads cover the middle of the frame (x and y -1.3..1.3 at 4 units with 90 degrees) and
    // leave the corners black.
    const u32 tinted = countTinted(pixels);
    EXPECT_GT(tinted, 300u);
    EXPECT_TRUE(near(pixels[0], Rgba{0, 0, 0, 255}));
    // The centre pixel is at index 32 * 64 + 32 = 2080; the tint's green of 0.5 gives 127.5, hence
    // 128 within a tolerance of 3.
    EXPECT_TRUE(near(pixels[size_t(32) * FRAME_SIZE + 32], Rgba{255, 128, 0, 255}, 3));
    // One batch, then three of at most 50, on alternating vertex buffers: the next is the first.
    ASSERT_NE(system->getBuffer(), nullptr);
    EXPECT_EQ(system->getBuffer()->getCapacity(), 50u);
    EXPECT_EQ(system->getBuffer()->getCurrentVertexBuffer(), 0u);

    // Switched off, nothing is drawn; and a tint of black shows no sparks.
    ASSERT_EQ(run("ParticleEmitter.setParticleEnable(false)"), "");
    // With the switch off, nothing of the emitter reaches the frame.
    EXPECT_EQ(countTinted(frame()), 0u);
    ASSERT_EQ(run("ParticleEmitter.setParticleEnable(true)\nParticleEmitter.setColor(e, {w = 1})"), "");
    // {w = 1} sets x, y and z to zero, so the quads are black and none of them pass countTinted.
    EXPECT_EQ(countTinted(frame()), 0u);

    // Particles all at one point give bounds without extent: the emitter's draw is not submitted,
    // though its quads would cover the middle of the frame.
    writeFile("story/particles/point.lua",
              "ParticleSystem = { material = { shader = 'fx:particle.fx', technique = "
              "'default' }, definition = { initialNumParticles = 10, emitterType = 0,"
              " initialSize = {{x = 1, y = 1}, {x = 1, y = 1}} } }\n");
    ASSERT_EQ(
        run("p = Scene.createParticleEmitter(scene, 'point', 'story:particles/point.lua')\n"
            "ParticleEmitter.setColor(p, {x = 1, y = 0.5, z = 0, w = 1})\nParticleEmitter.setEmitRate(p, 0)"),
        "");
    // The burst emitter is still tinted black, so any tinted pixel could only come from the point
    // emitter, and there is none.
    EXPECT_EQ(countTinted(frame()), 0u);
    EXPECT_EQ(emitter("point")->getParticles().count(), 10u);
    EXPECT_EQ(emitter("point")->getWorldBounds().getExtents(), Vector3(0.0f, 0.0f, 0.0f));
}
} // namespace ZORBEL::test
