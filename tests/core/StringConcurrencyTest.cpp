/*
 * Checks that String's live-object counter stays exact under contention: four threads each build,
 * copy, format and move strings 20000 times, and once all are joined the count must equal the
 * value read before they started.
 */
#include "core/String.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace ZORBEL;

TEST(StringConcurrency, LiveCountStaysExactAcrossThreads)
{
    const int before = String::getLiveCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [t]
            {
                String base("worker");
                for (int i = 0; i < 20000; ++i)
                {
                    String copy(base);
                    String formatted;
                    formatted.format("%d-%d", t, i);
                    // Each iteration creates and destroys four Strings, so every thread races many
                    // increments and decrements on the shared counter.
                    String moved(std::move(formatted));
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(String::getLiveCount(), before);
}
