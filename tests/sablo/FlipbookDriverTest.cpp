// The story layer's flipbook driver: its clock, range and wrap modes, its frame taken from an
// animation's time, and the exposures it pushes to a sampler of a flipbook written by the asset
// tool's writer.
#include "engine/flipbooks/FlipbookSampler.h"
#include "engine/lua/LApiAnimation.h"
#include "engine/lua/LApiFlipbookSampler.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/Animation.h"
#include "flipbooks/FlipbookTestSupport.h"
#include "sablo/StoryLayerTestSupport.h"
#include "scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZORBEL::test
{
namespace
{
// Twenty frames a second: one frame per step of the story clock.
const char* const DRIVER = R"(
d = {luaDriven = true, frameStart = 0, frameTranslate = 0, frameEnd = 3, frameRate = 20, elapsed = 0,
     loopCount = 0, loopCountGoal = 2}
function step() flipbookdriver.onUpdateNative(d) return d.frame end
)";

class FlipbookDriver : public StoryLayerFixture<SceneResourceFixture>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<SceneResourceFixture>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_flipbooks = Locator::getGeneric<FlipbookManager>();
        // Four frames, each exposed twice.
        FlipbookSource source = solidFlipbook(4, 4, 8);
        for (u32 e = 0; e < 8; ++e)
            source.exposures[e] = e / 2;
        writeBytes("flipbooks/paired.fbk", writeFlipbook(source));
        ASSERT_EQ(run(DRIVER), "");
    }
    void TearDown() override
    {
        closeEnvironment();
        if (m_flipbooks)
            m_flipbooks->onShutdown();
        StoryLayerFixture<SceneResourceFixture>::TearDown();
    }
    // The frames of count steps of the clock.
    std::vector<int> steps(int count)
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i)
        {
            tick();
            out.push_back(int(number("step()")));
        }
        return out;
    }

    FlipbookManager* m_flipbooks = nullptr;
};

TEST_F(FlipbookDriver, WrapModesHoldLoopOrRestartAtTheEnd)
{
    // Wrap mode 2 holds at the (exclusive) end and marks the play finished at every frame past it.
    ASSERT_EQ(run("d.wrapMode = 2"), "");
    EXPECT_EQ(steps(3), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(check("d.finished == true"));
    ASSERT_EQ(run("d.finished = false"), "");
    EXPECT_EQ(steps(1), (std::vector<int>{3}));
    EXPECT_TRUE(check("d.finished == true and d.loopCount == 0"));

    // Wrap mode 3 restarts until the goal, finishes there and keeps counting passes.
    ASSERT_EQ(run("d.wrapMode = 3\nd.elapsed = 0\nd.finished = nil"), "");
    EXPECT_EQ(steps(3), (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(check("d.loopCount == 1 and d.finished == nil and d.elapsed == 0"));
    EXPECT_EQ(steps(3), (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(check("d.loopCount == 2 and d.finished == true"));
    EXPECT_EQ(steps(2), (std::vector<int>{0, 0}));
    EXPECT_TRUE(check("d.loopCount == 4"));

    // Any other mode restarts the clock at the range's start.
    for (const char* mode : {"0", "1", "7"})
    {
        ASSERT_EQ(run(std::string("d.wrapMode = ") + mode + "\nd.elapsed = 0\nd.finished = nil"), "");
        EXPECT_EQ(steps(4), (std::vector<int>{1, 2, 0, 1})) << mode;
        EXPECT_TRUE(check("d.finished == nil")) << mode;
    }
}

TEST_F(FlipbookDriver, OffsetsShiftTheFrameAndAFrameBelowZeroIsClamped)
{
    ASSERT_EQ(run("d.wrapMode = 0\nd.frameTranslate = -10\nd.frameEnd = 100"), "");
    EXPECT_EQ(steps(1), (std::vector<int>{0}));
    ASSERT_EQ(run("d.frameTranslate = 0\nd.frameOffset = 5\nd.frameStartOffset = -20"), "");
    EXPECT_EQ(steps(1), (std::vector<int>{0}));
    ASSERT_EQ(run("d.frameStartOffset = 2"), "");
    EXPECT_EQ(steps(1), (std::vector<int>{10}));
    EXPECT_TRUE(check("d.lastFrame == 10"));
    // A frame far outside the 32-bit range lies past the end: the restart at frameStart, shifted.
    ASSERT_EQ(run("d.frameRate = 1e300"), "");
    EXPECT_EQ(steps(1), (std::vector<int>{7}));
    // No number at all, and tables without the keys, still give a frame.
    ASSERT_EQ(run("d.frameRate = 0/0\nd.luaDriven = 'yes'\nflipbookdriver.onUpdateNative({})\n"
                  "flipbookdriver.onUpdateNative(3)"),
              "");
}

TEST_F(FlipbookDriver, ExposureChangesAreReportedAndTheSamplerIsLeftWithoutAFrameChange)
{
    ASSERT_EQ(run("s = FlipbookSampler.create()\nFlipbookSampler.setFlipbook(s, 'flipbooks:paired.fbk')\n"
                  "d.nativeSampler = s\nd.wrapMode = 0\nd.frameEnd = 8"),
              "");
    evalLua(L, "s");
    LApiFlipbookSampler handle;
    LUtil::pop(L, handle);
    FlipbookSampler* sampler = handle.resolveAs<FlipbookSampler>();
    ASSERT_NE(sampler, nullptr);
    ASSERT_NE(sampler->getFlipbook(), nullptr);

    // Frame 0 is the last frame already: the sampler is not touched.
    ASSERT_EQ(run("d.frameRate = 0\nstep()"), "");
    EXPECT_EQ(sampler->getLastFrame(), FlipbookSampler::NO_FRAME);
    EXPECT_TRUE(check("d.exposureChanged == nil and d.frame == 0"));
    // Exposure 1 still shows frame 0 (the start value): no change reported.
    ASSERT_EQ(run("d.frameRate = 20"), "");
    steps(1);
    EXPECT_EQ(sampler->getLastFrame(), 0u);
    EXPECT_TRUE(check("d.exposureChanged == nil"));
    // Exposure 2 shows frame 1.
    steps(1);
    EXPECT_EQ(sampler->getLastFrame(), 1u);
    EXPECT_TRUE(check("d.exposureChanged == true and d.lastExposureFrame == 1"));
    ASSERT_EQ(run("d.exposureChanged = false"), "");
    steps(1);
    EXPECT_TRUE(check("d.exposureChanged == false and d.lastExposureFrame == 1"));
    // A sampler handle that does not resolve: the frame is still written.
    ASSERT_EQ(run("FlipbookSampler.destroy(s)"), "");
    steps(1);
    EXPECT_TRUE(check("d.frame == 4 and d.lastFrame == 4"));
}

TEST_F(FlipbookDriver, AnimationTimeChoosesTheFrameWhenNotLuaDriven)
{
    Animation animation;
    LApiAnimation carrier;
    carrier.newHandle(&animation, LApiObject::Handle());
    ASSERT_EQ(run("d.luaDriven = false\nd.frameStart = 2\nd.frameRate = 10\nd.elapsed = 0.5"), "");
    // Without an animation there is no time source: the range's start.
    EXPECT_EQ(steps(1), (std::vector<int>{2}));
    LUtil::pushType(L, carrier);
    lua_setglobal(L, "anim");
    ASSERT_EQ(run("d.animation = anim"), "");
    for (const f32 seconds : {0.35f, 1.26f, 0.0f})
    {
        animation.m_time = seconds;
        EXPECT_EQ(steps(1), (std::vector<int>{int(10.0f * seconds)})) << seconds;
    }
    // The driver's own clock stays as read.
    EXPECT_TRUE(check("d.elapsed == 0.5"));
    carrier.freeHandle();
    EXPECT_EQ(steps(1), (std::vector<int>{2}));
}
} // namespace
} // namespace ZORBEL::test
