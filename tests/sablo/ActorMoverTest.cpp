// The actor mover on model instances of a real scene: its schedule, sample window and horizon
// blend, driven natively as the actor mover layer drives it, with the mover's table on top.
#include "resources/ResourceTestSupport.h"
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/actormover.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
#include "scene/ModelTestSupport.h"

#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ZORBEL::test
{
namespace
{
constexpr f64 DEG = 3.14159265358979323846 / 180.0;

struct Schedule
{
    std::vector<f64> times, locks, inner, samples;
};

// The lock values of the schedule at a time, from the schedule's rules: before the first entry
// the first values; between two entries their blend by the unclamped fraction (angles take it
// clamped); past the last, the last values.
void expectedLock(const Schedule& s, f64 timer, f64& lockAmount, f64& lockAngle, f64& innerAngle,
                  size_t& index)
{
    const size_t n = s.times.size();
    index = 0;
    while (index < n && s.times[index] < timer)
        ++index;
    if (index == 0)
    {
        lockAmount = 0;
        lockAngle = s.locks[0] * DEG;
        innerAngle = s.inner[0] * DEG;
    }
    else if (index < n)
    {
        lockAmount = (timer - s.times[index - 1]) / (s.times[index] - s.times[index - 1]);
        const f64 c = std::clamp(lockAmount, 0.0, 1.0);
        lockAngle = (s.locks[index - 1] + (s.locks[index] - s.locks[index - 1]) * c) * DEG;
        innerAngle = (s.inner[index - 1] + (s.inner[index] - s.inner[index - 1]) * c) * DEG;
    }
    else
    {
        lockAmount = 1;
        lockAngle = s.locks[n - 1] * DEG;
        innerAngle = s.inner[n - 1] * DEG;
    }
}

size_t expectedWindow(const Schedule& s, size_t index, f64 timer)
{
    const size_t k = index > 1 ? index - 1 : 0;
    const size_t next = std::min(k + 1, s.times.size() - 1);
    const f64 f = std::clamp((timer - s.times[k]) / (s.times[next] - s.times[k]), 0.0, 1.0);
    const size_t m = std::min(k + 1, s.samples.size() - 1);
    return static_cast<size_t>(s.samples[k] + (s.samples[m] - s.samples[k]) * f);
}

std::string luaList(const std::vector<f64>& v)
{
    std::string out = "{";
    for (f64 x : v)
        out += std::to_string(x) + ", ";
    return out + "}";
}

class ActorMover : public StoryLayerFixture<ResourceFixture>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<ResourceFixture>::SetUp();
        start();
        ModelResource model;
        makeTwoBoneModel(model, nullptr);
        bool written = false;
        writeBytes("models/two.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        ASSERT_EQ(run("scene = Scene.create()\nsablo.setScene(scene)\nmovers = {}\n"
                      "function mover(t) movers[t.object.name] = t; actormover.onStart(t); return t end"),
                  "");
        m_scene = sablo::LApiSablo::getSceneGraph();
        ASSERT_NE(m_scene, nullptr);
    }
    void TearDown() override
    {
        run("Scene.destroy(scene)");
        StoryLayerFixture<ResourceFixture>::TearDown();
    }
    SGModelInstance* box(const char* name)
    {
        SGModelInstance* node = m_scene->createNode<SGModelInstance>(String(name), nullptr);
        EXPECT_TRUE(node->setModel(Uri("models:two.mdl")));
        node->setLocalPosition(Vector3(0.0f, 0.0f, -5.0f));
        return node;
    }
    // The layer's call for one actor, with its mover's table on top.
    bool update(const char* name, f32 dt, u32 frameId)
    {
        m_scene->update(0);
        lua_getglobal(L, "movers");
        lua_getfield(L, -1, name);
        const int top = lua_gettop(L);
        const bool updated = sablo::LApiActorMover::updateActor(L, String(name), m_camera, dt, frameId);
        EXPECT_EQ(lua_gettop(L), top);
        lua_settop(L, top - 2);
        return updated;
    }
    sablo::ActorMoverData* data(const char* name) { return sablo::LApiActorMover::getData(L, String(name)); }

    SceneGraph* m_scene = nullptr;
    sablo::SRT m_camera;
};

TEST_F(ActorMover, TheScheduleGivesItsLockValuesAndWindowAtEachTime)
{
    const Schedule s{{1, 2, 3}, {10, 20, 170}, {5, 15, 25}, {4, 8, 2}};
    box("box");
    ASSERT_EQ(
        run("m = mover({object = {name = 'box'}, initDone = true, blendTimeArray = " + luaList(s.times) +
            ", lockArray = " + luaList(s.locks) + ", innerLockArray = " + luaList(s.inner) +
            ", samples = " + luaList(s.samples) + ", lerpSpeeds = {1, 2, 3}})"),
        "");
    sablo::ActorMoverData* d = data("box");
    ASSERT_NE(d, nullptr);
    const f32 dt = 0.25f;
    for (u32 frame = 1; frame <= 16; ++frame)
    {
        // The camera turns a little each frame, so every frame brings a new sample.
        m_camera.rotation = sablo::Quaternion::axisAngle(sablo::Vector::up, 2.0f * static_cast<f32>(frame));
        ASSERT_TRUE(update("box", dt, frame));
        const f64 timer = dt * frame;
        f64 amount = 0, lock = 0, inner = 0;
        size_t index = 0;
        expectedLock(s, timer, amount, lock, inner, index);
        EXPECT_NEAR(d->blendTimer, timer, 1e-5) << frame;
        EXPECT_EQ(static_cast<size_t>(d->lockArrayIndex), index) << frame;
        EXPECT_NEAR(d->lockAmount, amount, 1e-5) << frame;
        EXPECT_NEAR(d->lockAngle, lock, 1e-5) << frame;
        EXPECT_NEAR(d->innerLockAngle, inner, 1e-5) << frame;
        EXPECT_EQ(d->rotationSamples.count(), std::min<size_t>(frame, expectedWindow(s, index, timer)))
            << frame;
    }
    // A second call in the same frame does nothing.
    const f32 timer = d->blendTimer;
    EXPECT_FALSE(update("box", dt, 16));
    EXPECT_EQ(d->blendTimer, timer);
    // Paused, the schedule clock stands still.
    ASSERT_EQ(run("m.paused = true"), "");
    EXPECT_TRUE(update("box", dt, 17));
    EXPECT_EQ(d->blendTimer, timer);
}

TEST_F(ActorMover, StartReadsTheScriptsValues)
{
    box("box");
    const struct
    {
        const char* lua;
        i32 stored;
    } cases[] = {{"3", 2}, {"1", 0}, {"0", 0}, {"-2", -2}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(run(std::string("mover({object = {name = 'box'}, lockArrayIndex = ") + c.lua + "})"), "");
        EXPECT_EQ(data("box")->lockArrayIndex, c.stored) << c.lua;
    }
    // Not updated before initDone, nor without a record or a model.
    ASSERT_EQ(run("mover({object = {name = 'box'}, initDone = false})\n"
                  "mover({object = {name = 'ghost'}, initDone = true})\n"
                  "actormover.onStart({})\nactormover.onStart()\nactormover.onDestroy(4)"),
              "");
    EXPECT_FALSE(update("box", 0.1f, 1));
    EXPECT_FALSE(update("ghost", 0.1f, 1));
    EXPECT_FALSE(update("nobody", 0.1f, 1));
    ASSERT_EQ(run("actormover.onDestroy(movers.box)"), "");
    EXPECT_EQ(data("box"), nullptr);
}

TEST_F(ActorMover, TheFirstWriteCanBeSkippedAndBrokenRotationsAreNeverWritten)
{
    SGModelInstance* node = box("box");
    m_camera.rotation = sablo::Quaternion::axisAngle(sablo::Vector::up, 40.0f);
    ASSERT_EQ(
        run("mover({object = {name = 'box'}, initDone = true, ignoreFirstUpdate = true, lerpSpeeds = {4}})"),
        "");
    EXPECT_TRUE(update("box", 0.1f, 1));
    EXPECT_EQ(sablo::lua_getActorLocal(node).rotation.w, 1.0f);
    EXPECT_TRUE(update("box", 0.1f, 2));
    const sablo::Quaternion turned = sablo::lua_getActorLocal(node).rotation;
    EXPECT_LT(turned.w, 1.0f);

    // A speed that is no number makes the eased rotation no number: it is not written.
    ASSERT_EQ(run("mover({object = {name = 'box'}, lerpSpeeds = {0/0}})"), "");
    m_camera.rotation = sablo::Quaternion::axisAngle(sablo::Vector::up, -40.0f);
    EXPECT_TRUE(update("box", 0.1f, 3));
    const sablo::Quaternion after = sablo::lua_getActorLocal(node).rotation;
    EXPECT_TRUE(std::isfinite(after.w));
    EXPECT_NEAR(after.w, turned.w, 1e-6);
    EXPECT_NEAR(after.y, turned.y, 1e-6);
}

// In the last entry of a schedule that ends on a lock of 180, the rotation goes towards its
// yaw-only part by the quartic ease of lockAmount; a schedule ending on 170 shows the rotation
// it starts from. Slerp keeps the share: angle(result, yaw) = (1 - e) angle(start, yaw).
TEST_F(ActorMover, TheLastEntryBlendsTowardsTheHorizon)
{
    const struct
    {
        f32 dt;
        f64 lockAmount; // at the first frame in the last entry: frame 2
    } cases[] = {{0.3125f, 0.25}, {0.375f, 0.5}, {0.4375f, 0.75}, {0.5f, 1.0}};
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string flat = "flat" + std::to_string(n), level = "level" + std::to_string(n);
        ++n;
        box(flat.c_str());
        box(level.c_str());
        for (const std::string& name : {flat, level})
            ASSERT_EQ(run("mover({object = {name = '" + name +
                          "'}, initDone = true, blendTimeArray = {0.5, 1}, "
                          "lockArray = {10, " +
                          (name == flat ? "170" : "180") + "}, samples = {4}, lerpSpeeds = {1}})"),
                      "");
        // Looking down and to the side, so the rotation has a pitch to take out.
        m_camera.rotation = sablo::Quaternion::axisAngle(sablo::Vector::up, 30.0f) *
                            sablo::Quaternion::axisAngle(sablo::Vector::right, -30.0f);
        for (u32 frame = 1; frame <= 2; ++frame)
        {
            ASSERT_TRUE(update(flat.c_str(), c.dt, frame));
            ASSERT_TRUE(update(level.c_str(), c.dt, frame));
        }
        ASSERT_EQ(data(level.c_str())->lockArrayIndex, 1);
        EXPECT_NEAR(data(level.c_str())->lockAmount, c.lockAmount, 1e-5);
        const f64 t = 2.0 * c.lockAmount;
        const f64 e = t < 1.0 ? 0.5 * std::pow(t, 4) : -0.5 * (std::pow(t - 2.0, 4) - 2.0);
        m_scene->update(0);
        const sablo::Quaternion start =
            sablo::lua_getActorLocal(m_scene->findByName<SGModelInstance>(flat.c_str())).rotation;
        const sablo::Quaternion result =
            sablo::lua_getActorLocal(m_scene->findByName<SGModelInstance>(level.c_str())).rotation;
        const sablo::Quaternion yaw = sablo::Quaternion::axisAngle(sablo::Vector::up, start.getYawAngle());
        const f64 startAngle = std::acos(std::min(1.0, std::fabs(static_cast<f64>(start.dot(yaw))))) * 2.0;
        const f64 resultAngle = std::acos(std::min(1.0, std::fabs(static_cast<f64>(result.dot(yaw))))) * 2.0;
        ASSERT_GT(startAngle, 0.1) << c.dt;
        EXPECT_NEAR(resultAngle, (1.0 - e) * startAngle, 1e-3) << c.dt;
    }
}

TEST_F(ActorMover, EmptyShortAndOutOfRangeSchedulesStayInTheirArrays)
{
    box("box");
    const char* const schedules[] = {
        "{}",
        "{blendTimeArray = {1, 2, 3}}",
        "{blendTimeArray = {1, 2, 3}, lockArray = {90}, samples = {-5}, lerpSpeeds = {}}",
        "{blendTimeArray = {2}, lockArray = {180}, innerLockArray = {1, 2, 3, 4}, samples = {1e12}}",
        "{blendTimeArray = {1, 1, 1}, lockArray = {10, 20, 30}, samples = {0/0, 3}, lockArrayIndex = 99}",
        "{blendTimeArray = {0.5, 0.5}, lockArray = {180, 180}, lockArrayIndex = -7, samples = {2, 2}}",
    };
    u32 frame = 0;
    for (const char* schedule : schedules)
    {
        ASSERT_EQ(run(std::string("local t = ") + schedule +
                      "\nt.object = {name = 'box'}\nt.initDone = true\nmover(t)"),
                  "");
        sablo::ActorMoverData* d = data("box");
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < 4; ++i)
        {
            m_camera.rotation =
                sablo::Quaternion::axisAngle(sablo::Vector::up, 3.0f * static_cast<f32>(++frame));
            ASSERT_TRUE(update("box", 0.4f, frame)) << schedule;
        }
        EXPECT_GE(d->lockArrayIndex, 0) << schedule;
        EXPECT_LE(static_cast<u32>(d->lockArrayIndex), std::max(d->blendTimeArray.count(), 1u)) << schedule;
        EXPECT_TRUE(std::isfinite(d->lockAngle)) << schedule;
    }
    // An empty sample window keeps no sample; equal blend times take the later entry's value.
    ASSERT_EQ(
        run("mover({object = {name = 'box'}, blendTimeArray = {1, 1}, lockArray = {10, 30}, samples = {}, "
            "lockArrayIndex = 2, blendTimer = 0.5})"),
        "");
    ASSERT_TRUE(update("box", 0.1f, ++frame));
    EXPECT_EQ(data("box")->rotationSamples.count(), 0u);
    EXPECT_NEAR(data("box")->lockAngle, 30.0 * DEG, 1e-5);
}
} // namespace
} // namespace ZORBEL::test
