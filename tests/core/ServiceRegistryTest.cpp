/*
 * Tests the type records, the service registry held by Locator, and the factory. The RTTI tests
 * check that each class has one record holding its name, name hash and parent, and that kind tests
 * compare hashes along the parent chain. The registry tests run under a fixture that resets
 * Locator around each test. Every service call is logged to g_calls, so the order of startup,
 * update, pause, resume, shutdown and destruction can be compared as lists of names. The cached
 * slot tests check that bound pointers are filled when their service is created and cleared at
 * terminate, and the factory test creates objects by name hash.
 */
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/RTTI.h"
#include "core/Service.h"
#include "core/ServiceRegistryTestSupport.h"
#include "core/String.h"
#include "core/TFactory.h"
#include "core/TObjectManager.h"
#include "core/Time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{

// A third recording service; together with ServiceA and ServiceB it gives three entries whose call
// order the walk tests compare.
class ServiceC : public RecordingService<ServiceC>
{
    ZORBEL_RTTI(ServiceC, IService)
};

// A service whose creation can be made to fail.
class FlakyService : public Service<FlakyService>
{
    ZORBEL_RTTI(FlakyService, IService)

public:
    // Counts every attempt, failed or not, so a test can tell that a failed creation is tried
    // again on the next request; while s_fail is set it returns nullptr and nothing is
    // constructed.
    static FlakyService* instantiate()
    {
        ++s_attempts;
        return s_fail ? nullptr : new FlakyService();
    }
    static inline bool s_fail = false;
    static inline int s_attempts = 0;
};

class RegistryTest : public ::testing::Test
{
protected:
    // The statics of the recording services outlive each test, so answers and construction counts
    // go back to their defaults here. reset runs before g_calls is cleared because destroying
    // leftover services appends destroy entries to it.
    void SetUp() override
    {
        reset();
        g_calls.clear();
        ServiceA::s_answers = ServiceB::s_answers = ServiceC::s_answers = Answers();
        ServiceA::s_constructed = ServiceB::s_constructed = ServiceC::s_constructed = 0;
    }
    void TearDown() override { reset(); }

    // terminate acts only on an initialized registry; this also drops services requested
    // before initialize.
    static void reset()
    {
        Locator::initialize();
        Locator::terminate();
    }

    // Names of the registered services by index, from 0 to getCount() - 1, which the tests read as
    // creation order.
    static std::vector<std::string> order()
    {
        std::vector<std::string> names;
        for (u32 i = 0; i < Locator::getCount(); ++i)
            names.push_back(Locator::getAt(i)->getRTTI()->name);
        return names;
    }

    using Names = std::vector<std::string>;
};

} // namespace

// Repeated _RTTI calls return the same record pointer. IService is the root of the chain, so its
// parent is null, and records built by GlobalTime and TObjectManager also hang directly under it.
TEST(RTTITest, RecordsFormChainsKeyedByNameHash)
{
    const RTTI* a = ServiceA::_RTTI();
    EXPECT_EQ(a, ServiceA::_RTTI());
    EXPECT_STREQ(a->name, "ServiceA");
    EXPECT_EQ(a->hash, hashstr("ServiceA"));
    ASSERT_EQ(a->parent, IService::_RTTI());
    EXPECT_STREQ(a->parent->name, "IService");
    EXPECT_EQ(a->parent->parent, nullptr);

    EXPECT_STREQ(GlobalTime::_RTTI()->name, "GlobalTime");
    EXPECT_EQ(GlobalTime::_RTTI()->parent, IService::_RTTI());
    // Even for the void instantiation the name is the text TObjectManager<TYPE>, so the record
    // does not spell out the template argument.
    EXPECT_STREQ(TObjectManager<void>::_RTTI()->name, "TObjectManager<TYPE>");
    EXPECT_EQ(TObjectManager<void>::_RTTI()->parent, IService::_RTTI());

    // getRTTI answers the object's own class even through the base.
    ServiceB b;
    const IService& base = b;
    EXPECT_EQ(base.getRTTI(), ServiceB::_RTTI());
}

// rtti_cast returns the pointer when the object's record, or any parent along its chain, matches
// the target; otherwise, and for a null input, it returns nullptr. For example, ServiceA's chain
// is ServiceA then IService, so casts to both succeed, while ServiceB matches neither entry.
TEST(RTTITest, KindTestWalksTheChainComparingHashes)
{
    ServiceA a;
    IService* service = &a;
    EXPECT_EQ(rtti_cast<ServiceA>(service), &a);
    EXPECT_EQ(rtti_cast<IService>(service), service);
    EXPECT_EQ(rtti_cast<ServiceB>(service), nullptr);
    EXPECT_EQ(rtti_cast<ServiceA>(static_cast<IService*>(nullptr)), nullptr);

    // Types are equal when their names hash equally, whichever record object holds the name.
    const RTTI sameName("ServiceA", nullptr);
    const RTTI otherName("ServiceZ", nullptr);
    EXPECT_TRUE(a.getRTTI()->isKindOf(&sameName));
    EXPECT_FALSE(a.getRTTI()->isKindOf(&otherName));
    // A null record on either side makes isKindOf false.
    EXPECT_FALSE(RTTI::isKindOf(nullptr, &sameName));
    EXPECT_FALSE(RTTI::isKindOf(a.getRTTI(), nullptr));
}

// getGeneric constructs only on the first request, and s_constructed staying at 1 shows that the
// second call found the registered instance. Before initialize there is no GlobalTime, so the
// count is 1. find returns nullptr for a type never requested.
TEST_F(RegistryTest, GetGenericCreatesOnceAndReturnsTheSameInstance)
{
    ServiceA* first = Locator::getGeneric<ServiceA>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Locator::getGeneric<ServiceA>(), first);
    EXPECT_EQ(ServiceA::s_constructed, 1);
    EXPECT_EQ(Locator::getCount(), 1u);
    EXPECT_EQ(Locator::find(ServiceA::_RTTI()), first);
    EXPECT_EQ(Locator::find(ServiceB::_RTTI()), nullptr);
}

// initialize appends GlobalTime after whatever is already registered and caches it in
// m_cachedGlobalTime. A second call still returns true, but it neither creates another GlobalTime
// nor moves ServiceA away from index 0.
TEST_F(RegistryTest, InitializeCreatesGlobalTimeAfterEarlierRequests)
{
    // A service requested before initialize keeps first place.
    ServiceA* a = Locator::getGeneric<ServiceA>();
    EXPECT_FALSE(Locator::isInitialized());
    EXPECT_EQ(Locator::m_cachedGlobalTime, nullptr);

    EXPECT_TRUE(Locator::initialize());
    EXPECT_TRUE(Locator::isInitialized());
    ASSERT_NE(Locator::m_cachedGlobalTime, nullptr);
    EXPECT_EQ(Locator::m_cachedGlobalTime, Locator::getGeneric<GlobalTime>());
    EXPECT_EQ(order(), (Names{"ServiceA", "GlobalTime"}));

    // Later calls change nothing.
    GlobalTime* time = Locator::m_cachedGlobalTime;
    EXPECT_TRUE(Locator::initialize());
    EXPECT_EQ(Locator::m_cachedGlobalTime, time);
    EXPECT_EQ(Locator::getAt(0), a);
    EXPECT_EQ(Locator::getCount(), 2u);
}

// startupAll and updateAll visit services in registration order, and shutdownAll visits them in
// reverse. GlobalTime is first but is not a recording service, so it leaves no entry in g_calls;
// that is why the count is 4 while only three names appear.
TEST_F(RegistryTest, WalksFollowCreationOrderAndShutdownReversesIt)
{
    Locator::initialize();
    Locator::getGeneric<ServiceA>();
    Locator::getGeneric<ServiceB>();
    Locator::getGeneric<ServiceC>();

    EXPECT_TRUE(Locator::startupAll());
    Locator::updateAll();
    EXPECT_TRUE(Locator::shutdownAll());
    EXPECT_EQ(g_calls, (Names{"ServiceA.startup", "ServiceB.startup", "ServiceC.startup", "ServiceA.update",
                              "ServiceB.update", "ServiceC.update", "ServiceC.shutdown", "ServiceB.shutdown",
                              "ServiceA.shutdown"}));

    // shutdownAll leaves the services alive; terminate destroys them last to first without
    // shutting them down again.
    EXPECT_EQ(Locator::getCount(), 4u);
    g_calls.clear();
    // terminate also clears m_cachedGlobalTime and empties the registry, so find no longer sees
    // ServiceA.
    Locator::terminate();
    EXPECT_EQ(g_calls, (Names{"ServiceC.destroy", "ServiceB.destroy", "ServiceA.destroy"}));
    EXPECT_EQ(Locator::getCount(), 0u);
    EXPECT_FALSE(Locator::isInitialized());
    EXPECT_EQ(Locator::m_cachedGlobalTime, nullptr);
    EXPECT_EQ(Locator::find(ServiceA::_RTTI()), nullptr);
}

// The paused flag guards both walks: pauseAll calls onPause only when the registry is not paused,
// and resumeAll calls onResume only when it is. Each returns true when it skips.
TEST_F(RegistryTest, PauseAndResumeActOncePerState)
{
    Locator::initialize();
    Locator::getGeneric<ServiceA>();
    Locator::getGeneric<ServiceB>();

    EXPECT_TRUE(Locator::resumeAll()); // not paused: nothing is called
    EXPECT_TRUE(g_calls.empty());

    EXPECT_TRUE(Locator::pauseAll());
    EXPECT_TRUE(Locator::isPaused());
    EXPECT_TRUE(Locator::pauseAll()); // already paused: nothing is called
    EXPECT_EQ(g_calls, (Names{"ServiceA.pause", "ServiceB.pause"}));

    g_calls.clear();
    EXPECT_TRUE(Locator::resumeAll());
    EXPECT_FALSE(Locator::isPaused());
    EXPECT_TRUE(Locator::resumeAll());
    EXPECT_EQ(g_calls, (Names{"ServiceA.resume", "ServiceB.resume"}));

    // shutdownAll clears the paused state.
    Locator::pauseAll();
    Locator::shutdownAll();
    EXPECT_FALSE(Locator::isPaused());
}

// Before initialize, startupAll, pauseAll and resumeAll return false and call nothing, while
// shutdownAll returns true. updateAll calls nothing, and the single ServiceA stays registered.
TEST_F(RegistryTest, WalksBeforeInitializeDoNothing)
{
    Locator::getGeneric<ServiceA>();
    EXPECT_FALSE(Locator::startupAll());
    EXPECT_FALSE(Locator::pauseAll());
    EXPECT_FALSE(Locator::resumeAll());
    EXPECT_TRUE(Locator::shutdownAll());
    Locator::updateAll();
    Locator::terminate(); // not initialized: the service stays
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Locator::getCount(), 1u);
}

TEST_F(RegistryTest, OneFailureMakesTheWalkFalseButEveryServiceIsCalled)
{
    Locator::initialize();
    Locator::getGeneric<ServiceA>();
    Locator::getGeneric<ServiceB>();
    Locator::getGeneric<ServiceC>();

    // Each case pairs a walk with the Answers field, given as a pointer to member, that makes
    // ServiceB fail that walk, plus the calls expected. ServiceC still appears after ServiceB in
    // every list, so one failure does not cut the walk short.
    struct Case
    {
        bool (*walk)();
        bool Answers::*answer;
        Names calls;
    };
    // The pause walk leaves the registry paused despite the failure, so the resume walk runs.
    const Case cases[] = {
        {&Locator::startupAll,
         &Answers::startup,
         {"ServiceA.startup", "ServiceB.startup", "ServiceC.startup"}},
        {&Locator::pauseAll, &Answers::pause, {"ServiceA.pause", "ServiceB.pause", "ServiceC.pause"}},
        {&Locator::resumeAll, &Answers::resume, {"ServiceA.resume", "ServiceB.resume", "ServiceC.resume"}},
        {&Locator::shutdownAll,
         &Answers::shutdown,
         {"ServiceC.shutdown", "ServiceB.shutdown", "ServiceA.shutdown"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.calls.front());
        g_calls.clear();
        // Answers are reset each round so that ServiceB fails only the current walk's operation,
        // not those of earlier rounds.
        ServiceB::s_answers = Answers();
        // .* writes through the member pointer; for example, &Answers::pause sets s_answers.pause
        // to false.
        ServiceB::s_answers.*c.answer = false;
        EXPECT_FALSE(c.walk());
        EXPECT_EQ(g_calls, c.calls);
    }
}

// A nullptr from instantiate leaves GlobalTime as the only registered service, and the next
// request calls instantiate again. That makes two attempts in all, because the third getGeneric
// finds the registered instance.
TEST_F(RegistryTest, FailedCreationRegistersNothingAndIsRetried)
{
    Locator::initialize();
    FlakyService::s_attempts = 0;
    FlakyService::s_fail = true;
    EXPECT_EQ(Locator::getGeneric<FlakyService>(), nullptr);
    EXPECT_EQ(Locator::getCount(), 1u); // GlobalTime only

    FlakyService::s_fail = false;
    FlakyService* created = Locator::getGeneric<FlakyService>();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(Locator::getGeneric<FlakyService>(), created);
    EXPECT_EQ(FlakyService::s_attempts, 2);
    EXPECT_EQ(order(), (Names{"GlobalTime", "FlakyService"}));
}

// After terminate the registry starts empty. The next initialize puts GlobalTime first, and
// ServiceA, destroyed by the earlier terminate, is built anew: s_constructed goes from 1 to 2 and
// ServiceA is appended after ServiceB.
TEST_F(RegistryTest, RegistryRefillsAfterTerminate)
{
    Locator::initialize();
    Locator::getGeneric<ServiceA>();
    Locator::terminate();

    Locator::initialize();
    Locator::getGeneric<ServiceB>();
    EXPECT_EQ(order(), (Names{"GlobalTime", "ServiceB"}));
    EXPECT_EQ(ServiceA::s_constructed, 1);
    EXPECT_NE(Locator::getGeneric<ServiceA>(), nullptr);
    EXPECT_EQ(ServiceA::s_constructed, 2);
    EXPECT_EQ(order(), (Names{"GlobalTime", "ServiceB", "ServiceA"}));
}

namespace
{
// Cached pointers of the kind a layer above keeps, bound once for the whole program.
ServiceA* s_cachedA = nullptr;
ServiceB* s_cachedB = nullptr;

// Notes, as it is destroyed, whether its own cached pointer and ServiceA's still point anywhere.
class SlotWatcher : public Service<SlotWatcher>
{
    ZORBEL_RTTI(SlotWatcher, IService)

public:
    // Copies both slots as the object is destroyed. The test presets s_ownSlotAtDestruction to the
    // watcher, so reading nullptr afterwards shows the own slot was cleared before this destructor
    // ran.
    ~SlotWatcher() override
    {
        s_ownSlotAtDestruction = s_cached;
        s_aSlotAtDestruction = s_cachedA;
    }
    static inline SlotWatcher* s_cached = nullptr;
    static inline SlotWatcher* s_ownSlotAtDestruction = nullptr;
    static inline ServiceA* s_aSlotAtDestruction = nullptr;
};
} // namespace

// bindCachedSlot takes the address of a static pointer, and the slot's pointer type decides which
// service fills it. Binding fills the slot at once if that service already exists; otherwise
// creation through getGeneric fills it later. terminate clears slots in reverse, so SlotWatcher,
// created after ServiceA, still sees s_cachedA set.
TEST_F(RegistryTest, CachedSlotsFollowTheirServiceFromCreationToDestruction)
{
    Locator::initialize();
    // A service registered before its slot is bound fills it at the binding.
    ServiceB* b = Locator::getGeneric<ServiceB>();
    Locator::bindCachedSlot(&s_cachedA);
    Locator::bindCachedSlot(&s_cachedB);
    Locator::bindCachedSlot(&SlotWatcher::s_cached);
    Locator::bindCachedSlot(&s_cachedA); // binding again adds nothing
    EXPECT_EQ(s_cachedB, b);
    // ServiceA has not been created yet, so its slot stays null until the getGeneric call below.
    EXPECT_EQ(s_cachedA, nullptr);

    // Whatever path creates a bound service fills its slot.
    ServiceA* a = Locator::getGeneric<ServiceA>();
    SlotWatcher* watcher = Locator::getGeneric<SlotWatcher>();
    EXPECT_EQ(s_cachedA, a);
    EXPECT_EQ(SlotWatcher::s_cached, watcher);
    // The m_cachedGlobalTime slot that initialize filled agrees with what find<GlobalTime>
    // returns.
    EXPECT_EQ(Locator::m_cachedGlobalTime, Locator::find<GlobalTime>());

    // Each slot is cleared just before its service goes, while the older services still stand.
    SlotWatcher::s_ownSlotAtDestruction = watcher;
    Locator::terminate();
    EXPECT_EQ(SlotWatcher::s_ownSlotAtDestruction, nullptr);
    EXPECT_EQ(SlotWatcher::s_aSlotAtDestruction, a);
    EXPECT_EQ(s_cachedA, nullptr);
    EXPECT_EQ(s_cachedB, nullptr);
    EXPECT_EQ(SlotWatcher::s_cached, nullptr);
    EXPECT_EQ(Locator::m_cachedGlobalTime, nullptr);

    // A pointer set by hand to an object the Locator does not own is left alone.
    ServiceB outsider;
    s_cachedB = &outsider;
    Locator::initialize();
    Locator::getGeneric<ServiceA>();
    Locator::terminate();
    // s_cachedB still points to the outsider after terminate. It is then reset by hand so that the
    // static does not keep pointing at this stack object after the test ends.
    EXPECT_EQ(s_cachedB, &outsider);
    s_cachedB = nullptr;
}

// initialize gives GlobalTime one Time, which is running and has clamping on. The registry's
// update, pause and resume walks drive that clock.
TEST_F(RegistryTest, GlobalTimeTicksPausesAndResumesWithTheRegistry)
{
    Locator::initialize();
    GlobalTime* globalTime = Locator::m_cachedGlobalTime;
    ASSERT_EQ(globalTime->getTimeCount(), 1u);
    Time* clock = globalTime->getTime(0);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(globalTime->getTime(1), nullptr);
    EXPECT_TRUE(clock->isRunning());
    EXPECT_TRUE(clock->getClamp());

    // A fixed step makes the clock's advance independent of real time.
    clock->setFixedStep(16666);
    for (int i = 0; i < 3; ++i)
        Locator::updateAll();
    // Three updates of 16666 microseconds each put the clock at 49998 microseconds, and the last
    // step's elapsed time is 16666.
    EXPECT_EQ(clock->getMicroseconds(), 3u * 16666u);
    EXPECT_EQ(clock->getElapsedMicroseconds(), 16666);

    EXPECT_TRUE(Locator::pauseAll());
    EXPECT_TRUE(clock->isPaused());
    Locator::updateAll();
    // While paused, an update advances nothing: elapsed is 0 and the total stays at 49998.
    EXPECT_EQ(clock->getElapsedMicroseconds(), 0);
    EXPECT_EQ(clock->getMicroseconds(), 3u * 16666u);

    EXPECT_TRUE(Locator::resumeAll());
    EXPECT_TRUE(clock->isRunning());
    Locator::updateAll();
    // One update after resume adds one step, giving 66664.
    EXPECT_EQ(clock->getMicroseconds(), 4u * 16666u);
}

namespace
{

// A root hierarchy with no link to IService, used only by the factory test; kind() tells which
// concrete class a created object is.
class Widget
{
    ZORBEL_RTTI_ROOT(Widget)

public:
    virtual ~Widget() = default;
    virtual int kind() const = 0;
};

class Button : public Widget
{
    ZORBEL_RTTI(Button, Widget)

public:
    int kind() const override { return 1; }
};

class Slider : public Widget
{
    ZORBEL_RTTI(Slider, Widget)

public:
    int kind() const override { return 2; }
};

// Another class registered under the name "Button".
class FancyButton : public Widget
{
    // Its record's name, and so its hash, is "Button". That is why registerClass treats it as the
    // same entry as Button.
    ZORBEL_RTTI_NAMED("Button", Widget)

public:
    int kind() const override { return 3; }
};

} // namespace

// registerClass keys each creator by the class's name hash. create therefore returns nullptr both
// for a name never registered and for Widget, which itself was never registered. The count stays
// at 2 after FancyButton because it takes over Button's key.
TEST(FactoryTest, CreatesRegisteredClassesByNameHash)
{
    TFactory<Widget> factory;
    factory.registerClass<Button>();
    factory.registerClass<Slider>();
    EXPECT_EQ(factory.getCount(), 2u);

    Widget* button = factory.create(hashstr("Button"));
    Widget* slider = factory.create(hashstr("Slider"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(button->getRTTI(), Button::_RTTI());
    EXPECT_EQ(button->kind(), 1);
    EXPECT_EQ(slider->kind(), 2);
    // Each call makes a new object the caller owns.
    Widget* another = factory.create(hashstr("Button"));
    EXPECT_NE(another, button);

    EXPECT_EQ(factory.create(hashstr("Widget")), nullptr);
    EXPECT_EQ(factory.create(hashstr("Knob")), nullptr);
    EXPECT_FALSE(factory.isRegistered(hashstr("Knob")));

    // A second registration under the same name replaces the creator.
    factory.registerClass<FancyButton>();
    EXPECT_EQ(factory.getCount(), 2u);
    Widget* fancy = factory.create(hashstr("Button"));
    ASSERT_NE(fancy, nullptr);
    EXPECT_EQ(fancy->kind(), 3);

    // create hands ownership to the caller, so the test deletes all four objects. Widget's virtual
    // destructor makes deletion through the base run each class's destructor.
    delete button;
    delete slider;
    delete another;
    delete fancy;
}
