// The transform recorder component: a log played back onto its node (position and scale lerped,
// rotation slerped) and a node's own movement recorded and played back onto another node. Frames
// come from the global clock on a fixed step of a sixteenth of a second, which adds up exactly.
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/scene/SGReplay.h"
#include "engine/scene/SGTransform.h"
#include "engine/scene/SceneGraph.h"
#include "support/TempDir.h"

#include "csv/CSV.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace ZORBEL::test
{
namespace
{
Quaternion aboutZ(f32 degrees)
{
    const f32 half = degrees * 3.14159265f / 360.0f;
    return Quaternion(0.0f, 0.0f, std::sin(half), std::cos(half));
}

void expectNear(const Vector3& actual, const Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

void expectNear(const Quaternion& actual, const Quaternion& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
    EXPECT_NEAR(actual.w, expected.w, 1e-5f);
}

// A scene whose node "mover" sits below "base", which stands 10 units along z.
class SGReplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(Locator::initialize());
        Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(62500);
        m_base = m_scene.createNode<SGTransform>(String("base"), nullptr);
        m_base->setLocalPosition(Vector3(0.0f, 0.0f, 10.0f));
        m_mover = m_scene.createNode<SGTransform>(String("mover"), m_base);
        m_scene.update(0);
        ASSERT_FALSE(m_mover->isDirty());
    }
    void TearDown() override { Locator::terminate(); }

    void frame()
    {
        Locator::updateAll();
        m_scene.update(0);
    }
    // Adds a recorder to the node; null when start refused the file (the component is dropped).
    SGReplay* attach(SGTransform* node, bool (SGReplay::*start)(const char*), const std::string& path)
    {
        auto replay = std::make_unique<SGReplay>();
        if (!(replay.get()->*start)(path.c_str()))
            return nullptr;
        node->addComponent(replay.get());
        return replay.release();
    }

    TempDir m_dir;
    SceneGraph m_scene{nullptr};
    SGTransform* m_base = nullptr;  // owned by the scene
    SGTransform* m_mover = nullptr; // owned by the scene
};

TEST_F(SGReplayTest, PlaybackMovesTheNodeWhenNothingElseChangesIt)
{
    const std::string path = m_dir.file("transform.csv");
    TempDir::write(path, "time,pos,rot,scale\n"
                         "0,\"0,0,0\",\"0,0,0,1\",\"1,1,1\"\n"
                         "0.25,\"8,0,0\",\"0,0,0.7071068,0.7071068\",\"3,3,3\"\n"
                         "0.5,\"8,4,0\",\"0,0,0.7071068,0.7071068\",\"3,3,3\"\n");
    SGReplay* replay = attach(m_mover, &SGReplay::replay, path);
    ASSERT_NE(replay, nullptr);
    EXPECT_EQ(replay->getState(), SGReplay::STATE_PLAYING);
    EXPECT_STREQ(replay->getRTTI()->getName(), "SGReplay");

    struct Step
    {
        Vector3 position;
        f32 degrees;
        f32 scale;
    };
    const Step steps[] = {
        {{2.0f, 0.0f, 0.0f}, 22.5f, 1.5f}, // 1/16 s: a quarter of the first pair
        {{4.0f, 0.0f, 0.0f}, 45.0f, 2.0f},
        {{6.0f, 0.0f, 0.0f}, 67.5f, 2.5f},
        {{8.0f, 0.0f, 0.0f}, 90.0f, 3.0f}, // 4/16 s: the second row
        {{8.0f, 1.0f, 0.0f}, 90.0f, 3.0f},
        {{8.0f, 2.0f, 0.0f}, 90.0f, 3.0f},
        {{8.0f, 3.0f, 0.0f}, 90.0f, 3.0f},
        // Past the last row the last interval applied stays.
        {{8.0f, 3.0f, 0.0f}, 90.0f, 3.0f},
        {{8.0f, 3.0f, 0.0f}, 90.0f, 3.0f},
    };
    for (const Step& step : steps)
    {
        frame();
        SCOPED_TRACE(replay->getTime());
        const Transform& local = m_mover->getLocalTransform();
        expectNear(local.position, step.position);
        expectNear(local.rotation, aboutZ(step.degrees));
        expectNear(local.scale, Vector3(step.scale, step.scale, step.scale));
        // The world transform followed in the same update, under the base's offset.
        expectNear(m_mover->getWorldTransform().position, step.position + Vector3(0.0f, 0.0f, 10.0f));
        EXPECT_EQ(replay->getState(), SGReplay::STATE_PLAYING);
    }
}

TEST_F(SGReplayTest, ARecordedMovementPlaysBackOntoAnotherNode)
{
    const std::string path = m_dir.file("recorded.csv");
    SGReplay* recorder = attach(m_mover, &SGReplay::record, path);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->getState(), SGReplay::STATE_RECORDING);
    auto pose = [](int n)
    {
        const f32 f = static_cast<f32>(n);
        return Transform(Vector3(1.0f + f / 8.0f, 1.0f, 2.0f), aboutZ(10.0f * f), Vector3(f, -f, 0.5f * f));
    };
    for (int n = 1; n <= 8; ++n)
    {
        m_mover->setLocalTransform(pose(n));
        frame();
    }
    // Destroying the recorder writes its buffered rows.
    m_mover->destroyComponents();
    CSV written;
    ASSERT_TRUE(written.load(path.c_str()));
    EXPECT_EQ(written.getMaxRows(), 9u);
    EXPECT_STREQ(written.get(1, 0).getText(), "pos");
    EXPECT_STREQ(written.get(3, 0).getText(), "scale");

    SGTransform* other = m_scene.createNode<SGTransform>(String("other"), nullptr);
    SGReplay* player = attach(other, &SGReplay::replay, path);
    ASSERT_NE(player, nullptr);
    // At frame n the time is that of row n: the pose set before that frame.
    for (int n = 1; n <= 7; ++n)
    {
        frame();
        SCOPED_TRACE(n);
        const Transform expected = pose(n);
        expectNear(other->getLocalTransform().scale, expected.scale);
        expectNear(other->getLocalTransform().rotation, expected.rotation);
        expectNear(other->getWorldTransform().position, expected.position);
    }
}

TEST_F(SGReplayTest, FilesThatCannotBeOpenedStartNothing)
{
    const std::string outsideAnyDirectory = m_dir.file("missing/transform.csv");
    SGReplay replay;
    EXPECT_FALSE(replay.record(outsideAnyDirectory.c_str()));
    EXPECT_FALSE(replay.record(m_dir.file(std::string(300, 'x')).c_str()));
    EXPECT_FALSE(replay.replay(m_dir.file("absent.csv").c_str()));
    EXPECT_FALSE(replay.replay(nullptr));
    EXPECT_EQ(replay.getState(), SGReplay::STATE_OFF);
    replay.onUpdate();
    EXPECT_EQ(replay.getTime(), 0.0f);
    EXPECT_FALSE(std::filesystem::exists(outsideAnyDirectory));

    // A recording goes on into its file when playback of a missing one is refused.
    const std::string path = m_dir.file("kept.csv");
    SGReplay* recorder = attach(m_mover, &SGReplay::record, path);
    ASSERT_NE(recorder, nullptr);
    frame();
    EXPECT_FALSE(recorder->replay(m_dir.file("absent.csv").c_str()));
    EXPECT_EQ(recorder->getState(), SGReplay::STATE_RECORDING);
    frame();
    m_mover->destroyComponents();
    CSV written;
    ASSERT_TRUE(written.load(path.c_str()));
    EXPECT_EQ(written.getMaxRows(), 3u);
}
} // namespace
} // namespace ZORBEL::test
