/*
 * Checks the global StatTracker and its Stat values. Per-frame stats return to their reset value
 * the first time they are read in a new frame, and lookup by name ignores case. Owned stats, made
 * with createStat, are kept apart from direct stats that the code declares itself. report calls
 * each listener in order and then advances the frame counter, which starts at 1 for each new
 * tracker. destroy deletes the listeners and the owned stats but leaves direct stats registered
 * for the next tracker. RecordingListener writes each call as text into a vector the test owns,
 * and ActingListener runs an action after its report so a test can change the listener list during
 * a report.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "stattracker/Stat.h"
#include "stattracker/StatListener.h"
#include "stattracker/StatTracker.h"

using Variant = CSV::Variant;

namespace
{

// Each test starts and ends with a fresh global tracker.
class StatTrackerTest : public ::testing::Test
{
protected:
    void SetUp() override { StatTracker::destroy(); }
    void TearDown() override { StatTracker::destroy(); }
};

class RecordingListener : public StatListener
{
public:
    // destroyed is optional; when it is given, the destructor sets it, so a test can see that the
    // tracker deleted the listener.
    RecordingListener(std::vector<std::string>* calls, const char* name, bool* destroyed = nullptr)
        : m_calls(calls), m_name(name), m_destroyed(destroyed)
    {
    }
    ~RecordingListener() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }
    void report() override
    {
        // The frame is read during report, before the tracker advances it, so the first report
        // records "@1".
        m_calls->push_back(m_name + "@" + std::to_string(StatTracker::global()->getFrame()));
    }
    void onStatDestroyed(Stat* stat) override { m_calls->push_back(m_name + " lost " + stat->getName()); }

private:
    std::vector<std::string>* m_calls;
    std::string m_name;
    bool* m_destroyed;
};

// Records its report like RecordingListener, then does something to the tracker's listeners.
class ActingListener : public RecordingListener
{
public:
    // The action runs after this listener's own entry is recorded, inside the tracker's report
    // loop.
    ActingListener(std::vector<std::string>* calls, const char* name, std::function<void()> action)
        : RecordingListener(calls, name), m_action(std::move(action))
    {
    }
    void report() override
    {
        RecordingListener::report();
        m_action();
    }

private:
    std::function<void()> m_action;
};

} // namespace

TEST_F(StatTrackerTest, ResetEachStatStartsEachFrameFromItsResetValue)
{
    // The third argument makes the stat reset to its initial value at each new frame; total keeps
    // counting.
    Stat perFrame("draws", Variant(int32_t(0)), true);
    Stat total("total", Variant(int32_t(0)), false);

    for (int frame = 0; frame < 3; ++frame)
    {
        ++*perFrame.get();
        ++*perFrame.get(); // the second read in a frame keeps the first change
        ++*total.get();
        // Two increments in the same frame give 2 each frame, because only the first read in a
        // frame resets the value.
        EXPECT_EQ(perFrame.get()->getInt(), 2) << "frame " << frame;
        EXPECT_EQ(total.get()->getInt(), frame + 1);
        StatTracker::report();
    }

    // A stat not read in a frame still starts from its reset value when read later.
    StatTracker::report();
    // perFrame was not read during the extra report, yet its first read afterwards still returns
    // the reset value 0.
    EXPECT_EQ(perFrame.get()->getInt(), 0);
    // Reading the stat also stamps it with the tracker's current frame.
    EXPECT_EQ(perFrame.getFrame(), StatTracker::global()->getFrame());
}

TEST_F(StatTrackerTest, StatNameIsCutTo31Characters)
{
    const std::string longName(40, 'n');
    Stat stat(longName.c_str(), Variant(1u), false);
    // A 40-character name is cut to its first 31 characters, and lookup then works with the cut
    // name.
    EXPECT_EQ(std::string(stat.getName()), std::string(31, 'n'));
    EXPECT_EQ(StatTracker::findStat(std::string(31, 'n').c_str()), &stat);
    // A null name is stored as an empty string.
    Stat unnamed(nullptr, Variant(), false);
    EXPECT_STREQ(unnamed.getName(), "");
}

TEST_F(StatTrackerTest, FindStatIgnoresCaseAndTakesTheFirst)
{
    Stat first("scene::numModels", Variant(int32_t(1)), false);
    Stat second("SCENE::NUMMODELS", Variant(int32_t(2)), false);
    // The two names differ only in case, so lookup returns the one registered first. A shorter
    // prefix does not match, and a null name finds nothing.
    EXPECT_EQ(StatTracker::findStat("SCENE::numModels"), &first);
    EXPECT_EQ(StatTracker::findStat("scene::nummodels"), &first);
    EXPECT_EQ(StatTracker::findStat("scene::numModel"), nullptr);
    EXPECT_EQ(StatTracker::findStat(nullptr), nullptr);
}

TEST_F(StatTrackerTest, CreateStatReturnsTheExistingStatOfThatName)
{
    Stat* created = StatTracker::createStat("fps", Variant(60.0f), false);
    ASSERT_NE(created, nullptr);
    // An existing name, matched without regard to case, returns the stat already registered; the
    // new initial value and reset flag are ignored.
    EXPECT_EQ(StatTracker::createStat("FPS", Variant(int32_t(1)), true), created);
    EXPECT_EQ(created->get()->getType(), CSV::TYPE_FLOAT); // the second initial value is ignored

    Stat direct("direct", Variant(1u), false);
    // A direct stat is also returned by createStat, but it is not counted as owned, so the owned
    // count stays 1.
    EXPECT_EQ(StatTracker::createStat("direct", Variant(2u), false), &direct);
    EXPECT_EQ(StatTracker::global()->getNumOwnedStats(), 1u);
}

TEST_F(StatTrackerTest, DestroyStatDeletesOnlyOwnedStats)
{
    Stat direct("direct", Variant(1u), false);
    StatTracker::createStat("owned", Variant(1u), false);
    const uint32_t before = StatTracker::global()->getNumStats();

    // destroyStat only deletes owned stats: a direct stat and an unknown name both leave the stat
    // count as it was.
    StatTracker::destroyStat("direct");
    StatTracker::destroyStat("nothing");
    EXPECT_EQ(StatTracker::findStat("direct"), &direct);
    EXPECT_EQ(StatTracker::global()->getNumStats(), before);

    StatTracker::destroyStat("OWNED");
    EXPECT_EQ(StatTracker::findStat("owned"), nullptr);
    EXPECT_EQ(StatTracker::global()->getNumStats(), before - 1);
    EXPECT_EQ(StatTracker::global()->getNumOwnedStats(), 0u);
}

TEST_F(StatTrackerTest, ReportCallsListenersInOrderThenAdvancesTheFrame)
{
    std::vector<std::string> calls;
    StatTracker::addListener(new RecordingListener(&calls, "a"));
    StatTracker::addListener(new RecordingListener(&calls, "b"));
    EXPECT_EQ(StatTracker::global()->getFrame(), 1u);
    StatTracker::report();
    // report with the global tracker passed in does the same as plain report; two reports move the
    // frame from 1 to 3.
    StatTracker::report(StatTracker::global());
    EXPECT_EQ(calls, (std::vector<std::string>{"a@1", "b@1", "a@2", "b@2"}));
    EXPECT_EQ(StatTracker::global()->getFrame(), 3u);
}

// A listener that leaves, or deletes another, while the tracker reports: the deleted one is not
// called and none of the others is skipped, in that frame and the next.
TEST_F(StatTrackerTest, ListenersRemovedWhileReportingAreSkippedSafely)
{
    std::vector<std::string> calls;
    StatListener* c = nullptr;
    ActingListener* a = nullptr;
    // In frame 1, a removes itself; b then deletes c, which comes later in the list, so c is never
    // called; d is still called. In frame 2 only b and d remain.
    a = new ActingListener(&calls, "a", [&] { StatTracker::removeListener(a); });
    StatTracker::addListener(a);
    // std::exchange nulls c as it deletes it, so b's action in frame 2 deletes a null pointer,
    // which does nothing.
    StatTracker::addListener(new ActingListener(&calls, "b", [&] { delete std::exchange(c, nullptr); }));
    c = new RecordingListener(&calls, "c");
    StatTracker::addListener(c);
    StatTracker::addListener(new RecordingListener(&calls, "d"));

    StatTracker::report();
    StatTracker::report();
    EXPECT_EQ(calls, (std::vector<std::string>{"a@1", "b@1", "d@1", "b@2", "d@2"}));
    EXPECT_EQ(StatTracker::global()->getNumListeners(), 2u);
    // a removed itself, so the tracker no longer owns it and will not delete it; the test deletes
    // it here.
    delete a;
}

TEST_F(StatTrackerTest, DestroyListenersDeletesEachOnce)
{
    std::vector<std::string> calls;
    bool destroyedA = false;
    bool destroyedB = false;
    RecordingListener* a = new RecordingListener(&calls, "a", &destroyedA);
    StatTracker::addListener(a);
    // Adding the same pointer again is ignored, so destroyListeners deletes a exactly once.
    StatTracker::addListener(a); // registered once
    StatTracker::addListener(new RecordingListener(&calls, "b", &destroyedB));
    EXPECT_EQ(StatTracker::global()->getNumListeners(), 2u);

    StatTracker::destroyListeners();
    EXPECT_TRUE(destroyedA);
    EXPECT_TRUE(destroyedB);
    EXPECT_EQ(StatTracker::global()->getNumListeners(), 0u);
    // After destroyListeners the list is empty, and a report calls nobody.
    StatTracker::report();
    EXPECT_TRUE(calls.empty());
}

// A listener deleted by its owner leaves the tracker, which then neither calls nor deletes it.
TEST_F(StatTrackerTest, DeletedListenerLeavesTheTracker)
{
    std::vector<std::string> calls;
    RecordingListener* listener = new RecordingListener(&calls, "a");
    StatTracker::addListener(listener);
    // Deleting a listener outside the tracker drops the count to 0 at once; the later report and
    // destroy neither call it nor delete it a second time.
    delete listener;
    EXPECT_EQ(StatTracker::global()->getNumListeners(), 0u);
    StatTracker::report();
    StatTracker::destroy();
    EXPECT_TRUE(calls.empty());
}

TEST_F(StatTrackerTest, DestroyGivesANewTrackerAtFrameOne)
{
    std::vector<std::string> calls;
    bool destroyed = false;
    StatTracker::addListener(new RecordingListener(&calls, "a", &destroyed));
    StatTracker::createStat("owned", Variant(1u), false);
    StatTracker::report();
    StatTracker::report();

    // destroy deletes the listener and the owned stat; the next global() makes a new tracker that
    // starts at frame 1.
    StatTracker::destroy();
    EXPECT_TRUE(destroyed);
    StatTracker* next = StatTracker::global();
    EXPECT_EQ(next->getFrame(), 1u);
    EXPECT_EQ(next->getNumListeners(), 0u);
    EXPECT_EQ(StatTracker::findStat("owned"), nullptr);
}

// Stats owned by their code (the engine's static counters) survive a destroy: they stay
// findable and per-frame ones keep resetting against the new tracker's frames.
TEST_F(StatTrackerTest, DirectStatsStayRegisteredAcrossDestroy)
{
    // Five reports take the frame to 6, so the value 10 is stamped with frame 6. After destroy the
    // new tracker is at frame 1, which differs, so the next read resets to 0. ++ then gives 1, and
    // one more report makes the next read reset again.
    Stat perFrame("graphics::numDrawCalls", Variant(int32_t(0)), true);
    for (int i = 0; i < 5; ++i)
        StatTracker::report();
    *perFrame.get() += Variant(int32_t(10));

    StatTracker::destroy();
    EXPECT_EQ(StatTracker::findStat("graphics::numDrawCalls"), &perFrame);
    EXPECT_EQ(perFrame.get()->getInt(), 0);
    ++*perFrame.get();
    StatTracker::report();
    EXPECT_EQ(perFrame.get()->getInt(), 0);

    // Destroyed while no tracker exists, it is not brought back.
    {
        // The stat registers with the current tracker, and that tracker is then destroyed. When
        // the stat's destructor runs there is no tracker, and looking the stat up afterwards
        // creates a new one without it.
        Stat temporary("temporary", Variant(1u), false);
        StatTracker::destroy();
    }
    EXPECT_EQ(StatTracker::findStat("temporary"), nullptr);
    EXPECT_EQ(StatTracker::findStat("graphics::numDrawCalls"), &perFrame);
}

TEST_F(StatTrackerTest, DestroyedStatLeavesTheTrackerAndItsListeners)
{
    std::vector<std::string> calls;
    StatTracker::addListener(new RecordingListener(&calls, "a"));
    {
        // A direct stat leaving scope and an owned stat deleted with destroyStat both tell each
        // listener, in that order.
        Stat scoped("scoped", Variant(1u), false);
        EXPECT_EQ(StatTracker::findStat("scoped"), &scoped);
    }
    EXPECT_EQ(StatTracker::findStat("scoped"), nullptr);
    StatTracker::createStat("owned", Variant(1u), false);
    StatTracker::destroyStat("owned");
    EXPECT_EQ(calls, (std::vector<std::string>{"a lost scoped", "a lost owned"}));
}

TEST_F(StatTrackerTest, SourceCounterFeedsTheIntegerValue)
{
    std::atomic<int> live{0};
    Stat count("numStrings", Variant(int32_t(0)), false);
    // While bound to the atomic, get reads the counter's current value: 41, then 38 after
    // subtracting 3.
    count.setSource(&live);
    live = 41;
    EXPECT_EQ(*count.get(), Variant(int32_t(41)));
    live.fetch_sub(3);
    EXPECT_EQ(count.get()->getInt(), 38);

    // Unbound, the value is again the stat's own.
    count.setSource(nullptr);
    ++*count.get();
    live = 100;
    EXPECT_EQ(count.get()->getInt(), 39);
}
