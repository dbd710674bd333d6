// Flipbooks loaded on the "load" thread (whose read queues the first decodes), sampled on the
// main thread and decoded on "flipbook", with resources dropped while their decodes are queued or
// running.
#include "flipbooks/FlipbookTestSupport.h"

#include "engine/flipbooks/FlipbookSampler.h"
#include "engine/resources/Material.h"

#include <string>

namespace ZORBEL::test
{
using FlipbookConcurrencyTest = FlipbookFixture;

TEST_F(FlipbookConcurrencyTest, LoadSampleAndDecodeOnThreeThreads)
{
    for (int i = 0; i < 4; ++i)
        writeBytes("pkg/book" + std::to_string(i) + ".fbk", writeFlipbook(solidFlipbook(12 + u32(i))));
    start();
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<ResourceHandle> handles;
        for (int i = 0; i < 4; ++i)
        {
            handles.push_back(makeFlipbook(("pkg:book" + std::to_string(i) + ".fbk").c_str()));
            m_manager->prefetch(handles.back(), 0);
        }
        Material material;
        TArray<String> names;
        names.pushBack(String("u_tex"));
        std::vector<FlipbookSampler> samplers(4);
        for (int i = 0; i < 4; ++i)
        {
            samplers[i].setFlipbookHandle(handles[i]); // waits for the load thread when queued
            samplers[i].setMaterial(&material, names);
            ASSERT_NE(samplers[i].getFlipbook(), nullptr);
        }
        for (u32 frame = 0; frame < 30; ++frame)
        {
            for (FlipbookSampler& sampler : samplers)
                sampler.sampleByExposure(frame * 3);
            for (FlipbookSampler& sampler : samplers)
                EXPECT_TRUE(sampler.getFlipbook()->isReady(sampler.getCurrentFrame()));
        }
        // Dropped with decodes still queued or running: the last handle goes here or on
        // "flipbook" itself.
        for (int i = 0; i < 4; ++i)
        {
            samplers[i].startPlayingFrom(u32(i) + 5);
            samplers[i].setFlipbookHandle(ResourceHandle());
            handles[i].reset();
        }
        m_manager->garbageCollect();
    }
}
} // namespace ZORBEL::test
