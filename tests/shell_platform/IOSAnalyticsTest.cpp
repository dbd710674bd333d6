/*
 * Checks which calls IOSAnalytics forwards to its IAnalyticsFacade, using a facade that records
 * each call as one line of text. Each test then compares the whole list of recorded calls with an
 * expected list, so any extra, missing or reordered call fails. The tests cover four cases:
 * nothing is forwarded before initialize; setters and sends are forwarded once the object is
 * ready; a session ends only once; and setEnabled(false) drops the gated calls.
 */
#include "shell/platform/IOSAnalytics.h"

#include "libanalytics/QRWFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// Writes every call down; a hit as its sorted parameters.
class RecordingFacade : public IAnalyticsFacade
{
public:
    // The interval is cut to an int, so 10.0 is recorded as "start 10 0".
    void start(double interval, unsigned logLevel) override
    {
        calls.push_back("start " + std::to_string(static_cast<int>(interval)) + " " +
                        std::to_string(logLevel));
    }
    void createDefaultTracker(const std::string& id, bool allowAdvertisingId) override
    {
        calls.push_back("tracker " + id + (allowAdvertisingId ? " idfa" : ""));
    }
    void setParameter(const std::string& name, const std::string& value) override
    {
        calls.push_back("set " + name + "=" + value);
    }
    void send(const QRWParameters& hit) override
    {
        std::string text = "send";
        // Parameter values are optional, and a missing value is written as <null>. No expected
        // list contains <null>, so a hit carrying a null value would fail the comparison.
        for (const auto& [name, value] : hit)
            text += " " + name + "=" + value.value_or("<null>");
        calls.push_back(text);
    }
    void dispatch() override { calls.push_back("dispatch"); }

    std::vector<std::string> calls;
};

TEST(IOSAnalytics, NothingReachesTheLibraryBeforeInitialize)
{
    RecordingFacade facade;
    // The id given here is the default id, and getDefaultUID returns it even before the object is
    // ready.
    IOSAnalytics analytics(facade, "UA-shell");
    analytics.sendEvent("c", "a", "l", 1);
    analytics.sendView("Intro");
    analytics.setCustomDimension(1, "x");
    analytics.setCustomMetric(1, 2);
    analytics.setVersionString("1.0");
    analytics.setAnonymizeMode(true);
    analytics.sendSessionComplete();
    analytics.dispatch();
    EXPECT_FALSE(analytics.analyticsIsReady());
    EXPECT_TRUE(facade.calls.empty());
    EXPECT_EQ(analytics.getDefaultUID(), "UA-shell");
}

TEST(IOSAnalytics, ReadyCallsReachTheDefaultTrackerWithTheirParameters)
{
    RecordingFacade facade;
    IOSAnalytics analytics(facade, "UA-shell");
    // Passing nullptr means the default id "UA-shell" is used for the tracker.
    EXPECT_TRUE(analytics.initialize(nullptr));
    EXPECT_TRUE(analytics.analyticsIsReady());
    analytics.setVersionString("2.1");
    analytics.setAnonymizeMode(true);
    analytics.setAnonymizeMode(false);
    analytics.setCustomDimension(3, "blue");
    analytics.setCustomMetric(4, -17);
    // A null screen name produces no call at all. Only the "Intro" view below produces the single
    // "set &cd" and "send &t=screenview" pair.
    analytics.sendView(nullptr);
    analytics.sendView("Intro");
    analytics.sendEvent("cat", "act", "lab", 5);
    analytics.dispatch();
    // Negative indices name no parameter.
    analytics.setCustomDimension(-1, "x");
    // Initialize first records start with interval 10 and log level 0, then the tracker with the
    // advertising-id flag set. Each setter then becomes one set call in the order it was made.
    const std::vector<std::string> expected = {
        "start 10 0",         "tracker UA-shell idfa",
        "set &av=2.1",        "set &aip=1",
        "set &aip=0",         "set &cd3=blue",
        "set &cm4=-17",       "set &cd=Intro",
        "send &t=screenview", "send &ea=act &ec=cat &el=lab &ev=5 &t=event",
        "dispatch",
    };
    EXPECT_EQ(facade.calls, expected);
}

TEST(IOSAnalytics, ASessionEndsOnceAndTheNextInitializeReusesTheTracker)
{
    RecordingFacade facade;
    IOSAnalytics analytics(facade, "UA-shell");
    analytics.initialize("UA-story");
    // Already initialised: another id makes no second tracker.
    analytics.initialize("UA-other");
    // The first session end sends an endSession event with an empty label and value 0, and leaves
    // the object not ready. The second call therefore sends nothing.
    analytics.sendSessionComplete();
    analytics.sendSessionComplete();
    EXPECT_FALSE(analytics.analyticsIsReady());
    // This event is dropped because the object is not ready.
    analytics.sendEvent("late", "a", "l", 1);
    // Initializing again makes the object ready, but records no second start and no second
    // tracker; the expected list still names UA-story.
    analytics.initialize("UA-third");
    EXPECT_TRUE(analytics.analyticsIsReady());
    analytics.sendEvent("again", "a", "l", 2);
    const std::vector<std::string> expected = {
        "start 10 0",
        "tracker UA-story idfa",
        "send &ea=endSession &ec=SessionFinish &el= &ev=0 &t=event",
        "send &ea=a &ec=again &el=l &ev=2 &t=event",
    };
    EXPECT_EQ(facade.calls, expected);
}

TEST(IOSAnalytics, DisabledSilencesTheGatedCallsWithoutLosingState)
{
    RecordingFacade facade;
    IOSAnalytics analytics(facade, "UA-shell");
    analytics.initialize(nullptr);
    // Clearing the list drops the start and tracker calls, so only the calls made while disabled
    // are compared.
    facade.calls.clear();
    analytics.setEnabled(false);
    analytics.sendEvent("c", "a", "l", 1);
    analytics.sendView("v");
    analytics.setCustomMetric(1, 1);
    analytics.sendSessionComplete();
    // Not gated on being ready.
    analytics.setVersionString("3");
    EXPECT_EQ(facade.calls, std::vector<std::string>{"set &av=3"});
    // The session end goes out after re-enabling, which shows that disabling did not end
    // readiness.
    analytics.setEnabled(true);
    analytics.sendSessionComplete();
    EXPECT_EQ(facade.calls.back(), "send &ea=endSession &ec=SessionFinish &el= &ev=0 &t=event");
}
} // namespace
