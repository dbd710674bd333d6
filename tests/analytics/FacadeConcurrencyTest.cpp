#include "libanalytics/QRW.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace ZORBEL;

TEST(AnalyticsFacadeConcurrency, TheSharedInstanceIsOneObjectForEveryThread)
{
    std::vector<QRW*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &QRW::sharedInstance(); });
    for (std::thread& thread : threads)
        thread.join();
    for (QRW* instance : seen)
        EXPECT_EQ(instance, &QRW::sharedInstance());
}
