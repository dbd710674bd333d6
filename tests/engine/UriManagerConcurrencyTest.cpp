/*
 * Fills UriManager's cache from four threads at once and checks it ends with one entry per
 * distinct URI text, the same pointer returned to every thread.
 */
#include "core/Uri.h"
#include "engine/UriManager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace ZORBEL;

namespace
{
TEST(UriManagerConcurrency, ThreadsShareOneEntryPerUri)
{
    UriManager manager;
    constexpr int THREADS = 4;
    constexpr int URIS = 200;
    std::vector<std::vector<const UriManager::UriInfo*>> seen(THREADS,
                                                              std::vector<const UriManager::UriInfo*>(URIS));
    // Steps prime to the URI count, so every thread visits every URI, each in its own order.
    const int steps[THREADS] = {1, 3, 7, 9};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < URIS; ++i)
                {
                    // Thread 1 visits (3i + 13) mod 200, that is 13, 16, 19 and on; the t * 13
                    // offset starts each thread at a different URI.
                    const int n = (i * steps[t] + t * 13) % URIS;
                    const std::string text = "pkg:models/m" + std::to_string(n) + ".mdl";
                    seen[t][n] = manager.addUriToCache(Uri(text.c_str()));
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Exactly 200 entries means no thread added a duplicate of a URI another was adding.
    EXPECT_EQ(manager.getCount(), static_cast<u32>(URIS));
    for (int n = 0; n < URIS; ++n)
    {
        ASSERT_NE(seen[0][n], nullptr);
        for (int t = 1; t < THREADS; ++t)
            EXPECT_EQ(seen[t][n], seen[0][n]) << n;
        // The scheme's colon becomes a directory slash in the path.
        EXPECT_EQ(seen[0][n]->path, ("pkg/models/m" + std::to_string(n) + ".mdl").c_str());
    }
}
} // namespace
