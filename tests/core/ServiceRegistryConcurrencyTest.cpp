/*
 * Checks two promises about threads in the registry code. Eight threads are held back by an atomic
 * flag until all have started, and then each asks for LateDerived's type record for the first
 * time. Every answer must be the same record, with the right name hash and a parent record for
 * LateBase. In the second test, initialize creates GlobalTime and the main thread creates ServiceA
 * and ServiceB. Four workers then repeat lookups 2000 times each and count any answer that differs
 * from the pointers taken before they started. terminate runs only after every thread has joined.
 */
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/RTTI.h"
#include "core/Service.h"
#include "core/ServiceRegistryTestSupport.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{

// Used only by the concurrency test, so its record is first built there.
class LateBase
{
    ZORBEL_RTTI_ROOT(LateBase)

public:
    virtual ~LateBase() = default;
};
class LateDerived : public LateBase
{
    ZORBEL_RTTI(LateDerived, LateBase)
};

} // namespace

TEST(ServiceRegistryConcurrency, FirstRecordUseFromManyThreadsBuildsOneCompleteRecord)
{
    constexpr int THREADS = 8;
    std::atomic<bool> go{false};
    std::vector<const RTTI*> seen(THREADS, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                // Spinning until go is set lets all threads reach the first _RTTI call at about
                // the same time, so the building of the record is actually raced.
                while (!go.load())
                    std::this_thread::yield();
                seen[i] = LateDerived::_RTTI();
            });
    }
    go.store(true);
    for (std::thread& t : threads)
        t.join();

    for (const RTTI* record : seen)
    {
        ASSERT_EQ(record, LateDerived::_RTTI());
        EXPECT_EQ(record->hash, hashstr("LateDerived"));
        ASSERT_NE(record->parent, nullptr);
        EXPECT_EQ(record->parent->hash, hashstr("LateBase"));
    }
}

TEST(ServiceRegistryConcurrency, LookupsOfCreatedServicesAreSafeFromWorkers)
{
    Locator::initialize();
    ServiceA* a = Locator::getGeneric<ServiceA>();
    ServiceB* b = Locator::getGeneric<ServiceB>();

    constexpr int THREADS = 4;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
    {
        threads.emplace_back(
            [&]
            {
                for (int n = 0; n < 2000; ++n)
                {
                    if (Locator::getGeneric<ServiceA>() != a || Locator::find(ServiceB::_RTTI()) != b ||
                        Locator::m_cachedGlobalTime != Locator::getGeneric<GlobalTime>())
                        mismatches.fetch_add(1);
                }
            });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    Locator::terminate();
}
