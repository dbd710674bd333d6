// The animator and the default mixer: frame ranges, timing, fades and crossfades, sampling and
// blending, and the inputs that must still give a finite pose.
#include "core/Time.h"
#include "engine/resources/AnimResource.h"
#include "engine/scene/AnimMixer.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Animator.h"
#include "resources/ResourceTestSupport.h"
#include "scene/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ZORBEL::test
{
namespace
{
constexpr f32 NaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 INF = std::numeric_limits<f32>::infinity();

u64 fakeClock(void* user)
{
    return *static_cast<u64*>(user);
}

bool finite(const Transform& t)
{
    for (f32 v : {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y, t.rotation.z,
                  t.rotation.w, t.scale.x, t.scale.y, t.scale.z})
    {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

class AnimatorTest : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        start();
        const String names[3] = {"root", "root/tip", "other"};
        const i16 parents[3] = {-1, 0, -1};
        m_animator.setSkeleton(std::make_unique<Animator::Skeleton>(3, names, parents), nullptr);
        m_animator.setClock(&m_clock);
        m_clock.start();
    }

    // Writes the animation as "anim/<name>.anim" and adds it to the animator as name.
    Animation* add(const char* name, const AnimResource& anim, int start = 0, int end = -1,
                   bool looping = true, bool relative = false)
    {
        bool written = false;
        writeBytes(std::string("anim/") + name + ".anim", bytesOf(anim, &written));
        EXPECT_TRUE(written);
        return m_animator.addAnimation(name, Uri((std::string("anim:") + name + ".anim").c_str()), start, end,
                                       looping, relative);
    }

    // One frame of seconds, then the animator's update.
    void frame(f32 seconds)
    {
        m_now += u64(seconds * 1e6f + 0.5f);
        m_clock.tick();
        m_animator.updateAnimation();
    }

    const Transform& bone(u32 i) const { return m_animator.getPose()->getTransforms()[i]; }

    // 10 frames a second over frames 0 to 9 (one second), root moving from x0 to x1.
    static void line(AnimResource& anim, f32 x0, f32 x1)
    {
        anim.setFrameCount(10);
        anim.setFrameRate(10);
        addMovingTrack(anim, "root", {{0, x0}, {9, x1}});
    }
    Animation* addLine(const char* name, f32 x0, f32 x1, bool looping = true)
    {
        AnimResource anim;
        line(anim, x0, x1);
        return add(name, anim, 0, -1, looping);
    }

    u64 m_now = 0;
    Time m_clock{false, false, fakeClock, &m_now};
    Animator m_animator;
};

TEST_F(AnimatorTest, FrameRangesFollowTheResourceAndItsFirstFrame)
{
    AnimResource hundred;
    hundred.setFrameCount(100);
    hundred.setFrameRate(25);
    hundred.setFirstFrame(1000);
    Animation* tail = add("tail", hundred, 10, -1);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->m_startFrame, 10);
    EXPECT_EQ(tail->m_endFrame, 99);
    EXPECT_FLOAT_EQ(tail->m_duration, 90.0f / 25.0f);
    EXPECT_TRUE(tail->m_interpolate);
    EXPECT_FALSE(tail->m_playing);

    Animation* relative = add("relative", hundred, 1010, 1050, true, true);
    ASSERT_NE(relative, nullptr);
    EXPECT_EQ(relative->m_startFrame, 10);
    EXPECT_EQ(relative->m_endFrame, 50);

    // Out of range: start clamped to 0, end to the last frame.
    Animation* wide = add("wide", hundred, -5, 500);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->m_startFrame, 0);
    EXPECT_EQ(wide->m_endFrame, 99);

    EXPECT_EQ(m_animator.addAnimation("missing", Uri("anim:missing.anim"), 0, -1, true, false), nullptr);
    EXPECT_EQ(m_animator.getAnimationCount(), 3u);
    EXPECT_FALSE(m_animator.play("missing", false));
}

TEST_F(AnimatorTest, SamplingInterpolatesBetweenKeysOrStepsWithInterpolationOff)
{
    AnimResource anim;
    anim.setFrameCount(10);
    anim.setFrameRate(10);
    const Quaternion quarter(Vector3(0, 0, 1), Radian(1.5707964f));
    addMovingTrack(anim, "root", {{0, 0.0f}, {9, 9.0f}}, {{0, Quaternion()}, {9, quarter}});
    Animation* a = add("a", anim);
    ASSERT_TRUE(m_animator.play("a", false));
    a->m_fixedTimeStep = 0.45f; // frame 4.5 of 0..9
    frame(0.016f);
    EXPECT_TRUE(m_animator.isPoseChanged());
    EXPECT_NEAR(bone(0).position.x, 4.5f, 1e-4f);
    Quaternion half;
    half.setSlerp(0.5f, Quaternion(), quarter);
    EXPECT_NEAR(bone(0).rotation.z, half.z, 1e-4f);
    EXPECT_NEAR(bone(0).rotation.w, half.w, 1e-4f);
    EXPECT_FLOAT_EQ(bone(0).scale.y, 1.0f);

    a->m_interpolate = false;
    a->m_time = 0.0f;
    frame(0.016f);
    EXPECT_FLOAT_EQ(bone(0).position.x, 0.0f);
    EXPECT_FLOAT_EQ(bone(0).rotation.w, 1.0f);
    // Bones no track drives keep their pose.
    EXPECT_EQ(bone(2), Transform());
}

TEST_F(AnimatorTest, LoopingWrapsAndOneShotsStopAtTheirEndStillPlaying)
{
    Animation* loop = addLine("loop", 0.0f, 9.0f);
    ASSERT_TRUE(m_animator.play("loop", false));
    frame(0.75f);
    EXPECT_NEAR(loop->m_time, 0.75f, 1e-5f);
    frame(0.5f);
    EXPECT_NEAR(loop->m_time, 0.25f, 1e-5f);

    Animation* once = addLine("once", 0.0f, 9.0f, false);
    ASSERT_TRUE(m_animator.play("once", false));
    EXPECT_FALSE(loop->m_playing);
    frame(0.75f);
    frame(0.75f);
    EXPECT_FLOAT_EQ(once->m_time, 1.0f);
    EXPECT_TRUE(once->m_playing);
    EXPECT_NEAR(bone(0).position.x, 9.0f, 1e-4f);

    // Paused: no time passes.
    once->m_paused = true;
    once->m_time = 0.5f;
    frame(0.25f);
    EXPECT_FLOAT_EQ(once->m_time, 0.5f);
}

TEST_F(AnimatorTest, TimeWrappingEndsForAnyTimeAndNonFiniteInputsBecomeZero)
{
    Animation* a = addLine("a", 0.0f, 9.0f);
    ASSERT_TRUE(m_animator.play("a", false));
    struct Case
    {
        const char* what;
        f32 time;
        f32 speed;
        f32 fixedStep;
    };
    const Case cases[] = {
        {"far future", 1e30f, 1.0f, 0.0f},     {"far past", -1e30f, 1.0f, 0.0f},
        {"infinite time", INF, 1.0f, 0.0f},    {"NaN time", NaN, 1.0f, 0.0f},
        {"NaN speed", 0.5f, NaN, 0.0f},        {"infinite speed", 0.5f, INF, 0.0f},
        {"huge speed", 0.5f, 3e38f, 0.0f},     {"NaN fixed step", 0.5f, 1.0f, NaN},
        {"negative speed", 0.1f, -1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        a->m_time = c.time;
        a->m_speed = c.speed;
        a->m_fixedTimeStep = c.fixedStep;
        frame(0.3f);
        EXPECT_TRUE(std::isfinite(a->m_time)) << c.what;
        EXPECT_GE(a->m_time, 0.0f) << c.what;
        EXPECT_LE(a->m_time, a->m_duration) << c.what;
        EXPECT_TRUE(finite(bone(0))) << c.what;
    }
    // A negative speed runs backwards and wraps to the end.
    a->m_time = 0.1f;
    a->m_speed = -1.0f;
    a->m_fixedTimeStep = 0.0f;
    frame(0.3f);
    EXPECT_NEAR(a->m_time, 0.8f, 1e-5f);

    // A resource without a frame rate has no duration: nothing divides by it.
    AnimResource still;
    line(still, 3.0f, 4.0f);
    still.setFrameRate(0);
    Animation* s = add("still", still);
    EXPECT_EQ(s->m_duration, 0.0f);
    ASSERT_TRUE(m_animator.play("still", false));
    frame(0.3f);
    EXPECT_EQ(s->m_time, 0.0f);
    EXPECT_TRUE(finite(bone(0)));
    EXPECT_FLOAT_EQ(bone(0).position.x, 3.0f);
}

TEST_F(AnimatorTest, TwoEqualWeightsBlendTheSecondInByAQuarter)
{
    Animation* a = addLine("a", 0.0f, 0.0f);
    Animation* b = addLine("b", 8.0f, 8.0f);
    ASSERT_TRUE(m_animator.play("a", false));
    b->m_playing = true;
    b->m_weight = b->m_targetWeight = 1.0f;
    ASSERT_TRUE(a->m_playing);
    frame(0.1f);
    // f0 = 0.5 sets the pose, remaining 0.5, f1 = 0.5 x 0.5.
    EXPECT_NEAR(bone(0).position.x, 2.0f, 1e-5f);

    // Weights 1 and 3: f1 = 0.75 x 0.75.
    b->m_weight = b->m_targetWeight = 3.0f;
    frame(0.1f);
    EXPECT_NEAR(bone(0).position.x, 8.0f * 0.5625f, 1e-4f);

    // A zero weight sum gives the later animations no share; the first still sets the pose.
    a->m_weight = a->m_targetWeight = 0.0f;
    b->m_weight = b->m_targetWeight = 0.0f;
    a->m_playing = b->m_playing = true;
    frame(0.1f);
    EXPECT_TRUE(finite(bone(0)));
    EXPECT_FLOAT_EQ(bone(0).position.x, 0.0f);
}

TEST_F(AnimatorTest, CrossfadeMovesTheWeightsAtOneOverItsSeconds)
{
    Animation* walk = addLine("walk", 0.0f, 0.0f);
    Animation* run = addLine("run", 4.0f, 4.0f);
    ASSERT_TRUE(m_animator.play("walk", false));
    frame(0.1f);
    ASSERT_TRUE(m_animator.crossfade("run", 0.5f, false));
    EXPECT_FLOAT_EQ(run->m_weight, 0.0f);
    EXPECT_FLOAT_EQ(walk->m_fadeRate, 2.0f);
    frame(0.125f);
    EXPECT_NEAR(walk->m_weight, 0.75f, 1e-5f);
    EXPECT_NEAR(run->m_weight, 0.25f, 1e-5f);
    // walk sets the pose (f0 = 0.75), run moves it by remaining x its share: 0.25 x 0.25.
    EXPECT_NEAR(bone(0).position.x, 4.0f * 0.0625f, 1e-4f);
    frame(0.25f);
    frame(0.25f);
    EXPECT_FLOAT_EQ(walk->m_weight, 0.0f);
    EXPECT_FALSE(walk->m_playing);
    EXPECT_FLOAT_EQ(run->m_weight, 1.0f);
    EXPECT_TRUE(run->m_playing);
    frame(0.1f);
    EXPECT_NEAR(bone(0).position.x, 4.0f, 1e-5f);

    // Crossfading to what is playing gives it a fade-out like the others and says so.
    EXPECT_FALSE(m_animator.crossfade("run", 0.5f, false));
    // At once: the old one stops, the new one has full weight.
    ASSERT_TRUE(m_animator.crossfade("walk", 0.0f, false));
    EXPECT_FALSE(run->m_playing);
    EXPECT_FLOAT_EQ(walk->m_weight, 1.0f);
    EXPECT_FALSE(m_animator.crossfade("nothing", 0.5f, false));
}

TEST_F(AnimatorTest, UnsampleableChannelsAndShortTracksKeepTheBonesPose)
{
    AnimResource anim;
    anim.setFrameCount(10);
    anim.setFrameRate(10);
    // root: no position keys (keeps position), one rotation key; tip: a track of two channels.
    addTrack(anim, "root",
             {{}, {{4, valueBytes(Quaternion(0, 0, 1, 0))}}, {{0, valueBytes(Vector3(2, 2, 2))}}, {}});
    addTrack(anim, "root/tip", {{{0, valueBytes(Vector3(7, 7, 7))}}, {}});
    // other: keys whose values lie outside an empty block.
    addTrack(anim, "other", {{{0, {}}, {5, {}}}, {{0, {}}}, {{0, {}}}, {{0, {}}}});
    Transform start;
    start.position = Vector3(1.0f, 2.0f, 3.0f);
    const Transform initial[3] = {start, start, start};
    const String names[3] = {"root", "root/tip", "other"};
    const i16 parents[3] = {-1, 0, -1};
    m_animator.setSkeleton(std::make_unique<Animator::Skeleton>(3, names, parents), initial);

    Animation* a = add("a", anim);
    ASSERT_TRUE(m_animator.play("a", false));
    EXPECT_EQ(a->m_boneMap[0], 0u);
    EXPECT_EQ(a->m_boneMap[1], Animation::UNBOUND);
    EXPECT_EQ(a->m_boneMap[2], 2u);
    for (int i = 0; i < 3; ++i)
        frame(0.3f);
    // One key, before it and past it: that key, finite.
    EXPECT_EQ(bone(0).position, start.position);
    EXPECT_FLOAT_EQ(bone(0).rotation.z, 1.0f);
    EXPECT_FLOAT_EQ(bone(0).scale.x, 2.0f);
    EXPECT_TRUE(m_animator.getPose()->getBoneFlags()[0]);
    EXPECT_EQ(bone(1), start);
    EXPECT_EQ(bone(2), start);
}

TEST_F(AnimatorTest, VisibilityKeysHideTheirBone)
{
    AnimResource anim;
    anim.setFrameCount(10);
    anim.setFrameRate(10);
    addTrack(anim, "root",
             {{{0, valueBytes(Vector3())}},
              {{0, valueBytes(Quaternion())}},
              {{0, valueBytes(Vector3(1, 1, 1))}},
              {{0, std::vector<u8>{1}}, {5, std::vector<u8>{0}}}});
    Animation* a = add("a", anim);
    ASSERT_TRUE(m_animator.play("a", false));
    a->m_fixedTimeStep = 0.2f;
    frame(0.1f);
    EXPECT_TRUE(m_animator.getPose()->getBoneFlags()[0]);
    frame(0.1f);
    frame(0.1f); // frame 6
    EXPECT_FALSE(m_animator.getPose()->getBoneFlags()[0]);
}

TEST_F(AnimatorTest, MoreAnimationsThanTheScratchHoldsMixOnlyTheFirstSeven)
{
    for (int i = 0; i < 9; ++i)
    {
        const std::string name = "a" + std::to_string(i);
        Animation* a = addLine(name.c_str(), f32(i), f32(i));
        ASSERT_NE(a, nullptr);
        a->m_playing = true;
        a->m_weight = a->m_targetWeight = 1.0f;
    }
    frame(0.1f);
    // Equal weights over the seven mixed: each later one moves the pose by remaining / 7; the
    // eighth and ninth (x = 7, 8) are stepped but take no part.
    f32 expected = 0.0f;
    f32 remaining = 1.0f;
    for (int i = 0; i < 7; ++i)
    {
        const f32 f = remaining / 7.0f;
        expected = i == 0 ? 0.0f : expected + (f32(i) - expected) * f;
        remaining -= f;
    }
    EXPECT_TRUE(finite(bone(0)));
    EXPECT_NEAR(bone(0).position.x, expected, 1e-4f);
    EXPECT_TRUE(m_animator.getAnimation(8)->m_playing);
}

TEST_F(AnimatorTest, KeysFoundFromTheCacheMatchAFreshSearchThroughJumpsLoopsAndReversals)
{
    // 4 seconds of 10 frames. root: positions on every frame along a parabola, rotations and
    // visibility on uneven frames, scale on the positions' frames (one search serves both);
    // root/tip: repeated frames and keys starting late.
    AnimResource anim;
    anim.setFrameCount(40);
    anim.setFrameRate(10);
    std::vector<KeySpec> position, rotation, scale, shown;
    for (u32 f = 0; f < 40; ++f)
    {
        position.push_back({f, valueBytes(Vector3(0.1f * f32(f * f), f32(f), -f32(f)))});
        scale.push_back({f, valueBytes(Vector3(1.0f + 0.05f * f32(f), 1.0f, 1.0f))});
    }
    const u32 uneven[] = {0, 3, 4, 9, 17, 18, 25, 31, 39};
    for (u32 i = 0; i < 9; ++i)
    {
        rotation.push_back({uneven[i], valueBytes(Quaternion(Vector3(0, 0, 1), Radian(0.7f * f32(i))))});
        shown.push_back({uneven[i], std::vector<u8>{u8(i % 2)}});
    }
    addTrack(anim, "root", {position, rotation, scale, shown});
    std::vector<KeySpec> tipPosition;
    const u32 repeated[] = {5, 5, 12, 20, 20, 20, 33};
    for (u32 i = 0; i < 7; ++i)
        tipPosition.push_back({repeated[i], valueBytes(Vector3(f32(i * i), 0.0f, 0.0f))});
    addTrack(anim, "root/tip", {tipPosition, rotation, {{0, valueBytes(Vector3(1, 1, 1))}}, {}});
    Animation* a = add("a", anim);
    ASSERT_TRUE(m_animator.play("a", false));

    // The same animation on a second animator, sampled each time from an emptied cache.
    Animator fresh;
    const String names[3] = {"root", "root/tip", "other"};
    fresh.setSkeleton(std::make_unique<Animator::Skeleton>(3, names, nullptr), nullptr);
    Animation* b = fresh.addAnimation("a", Uri("anim:a.anim"), 0, -1, true, false);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(fresh.play("a", false));
    b->m_paused = true;

    u32 seed = 7;
    const auto next = [&seed]()
    {
        seed = seed * 1664525u + 1013904223u;
        return f32(seed >> 8) / f32(1u << 24);
    };
    u32 compared = 0;
    u32 jumpedBack = 0;
    u32 wrapped = 0;
    for (int step = 0; step < 600; ++step)
    {
        const f32 r = next();
        if (r < 0.05f)
            a->m_time = next() * a->m_duration; // a jump anywhere, often backwards
        if (r > 0.95f)
            a->m_speed = -a->m_speed;
        a->m_fixedTimeStep = r < 0.7f ? 0.013f + 0.04f * next() : 2.5f * next();
        a->m_looping = step % 200 < 170; // a while clamped at either end
        a->m_interpolate = step % 7 != 0;
        const f32 before = a->m_time;
        frame(0.016f);
        jumpedBack += a->m_time < before ? 1 : 0;
        wrapped += a->m_looping && std::fabs(a->m_time - before) > 0.5f * a->m_duration ? 1 : 0;

        // On a key frame a walk from below stops on the span ending there; elsewhere the keys
        // around the frame are the same however the search got there.
        const f32 at = a->m_time * f32(a->m_framesPerSecond) + f32(a->m_startFrame);
        if (at == std::floor(at))
            continue;
        b->m_time = a->m_time;
        b->m_interpolate = a->m_interpolate;
        for (u32& key : b->m_frameCache)
            key = 0;
        fresh.updateAnimation();
        for (u32 i = 0; i < 2; ++i)
        {
            EXPECT_EQ(bone(i), fresh.getPose()->getTransforms()[i]) << "step " << step << " bone " << i;
            EXPECT_EQ(m_animator.getPose()->getBoneFlags()[i], fresh.getPose()->getBoneFlags()[i]) << step;
        }
        ++compared;

        // And the root's position is the parabola's keys interpolated at the frame.
        const f32 clamped = at < 39.0f ? at : 39.0f;
        const u32 k = u32(clamped) < 39u ? u32(clamped) : 38u;
        const f32 x0 = 0.1f * f32(k * k);
        const f32 x1 = 0.1f * f32((k + 1) * (k + 1));
        const f32 t = clamped - f32(k);
        const f32 expected = a->m_interpolate ? x0 + (x1 - x0) * t : (t < 1.0f ? x0 : x1);
        EXPECT_NEAR(bone(0).position.x, expected, 1e-3f) << "step " << step;
    }
    // The walk above went through what it is meant to.
    EXPECT_GT(compared, 500u);
    EXPECT_GT(jumpedBack, 50u);
    EXPECT_GT(wrapped, 10u);
}

TEST_F(AnimatorTest, SkeletonFindsBonesByNameHashAndByPrefix)
{
    const String names[4] = {"hip", "hip/leg", "hip/legs", ""};
    const i16 parents[4] = {-1, 0, 0, -1};
    Animator::Skeleton skeleton(4, names, parents);
    EXPECT_EQ(skeleton.getBoneIndex(hashstr("hip/leg")), 1u);
    EXPECT_EQ(skeleton.getBoneIndex(hashstr("hip/le")), Animator::INVALID_BONE);
    EXPECT_EQ(skeleton.getBoneIndexByLeafName("hip/le"), 1u);
    EXPECT_EQ(skeleton.getBoneIndexByLeafName(""), 0u);
    EXPECT_EQ(skeleton.getBoneIndexByLeafName("knee"), Animator::INVALID_BONE);
    EXPECT_EQ(skeleton.getBone(2).parent, 0);
    // A later bone of the same name replaces the earlier one in the table.
    const String twice[2] = {"a", "a"};
    Animator::Skeleton duplicate(2, twice, nullptr);
    EXPECT_EQ(duplicate.getBoneIndex(hashstr("a")), 1u);
}
} // namespace
} // namespace ZORBEL::test
