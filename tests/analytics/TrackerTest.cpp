/*
 * Tests the tracker and its facade against a fixture whose dispatcher stores every accepted hit,
 * so results are read back after settle() by counting or fetching stored hits. The tracker tests
 * pin the clock through setTimeSource to m_now, which makes the burst-then-refill rate limit
 * predictable. They also cover hit-id changes on screen views, hiding a parameter with nullopt,
 * per-hit usage sequences drawn from the shared usage tracker, and the model snapshot kept by hits
 * queued while the worker is blocked. The facade tests cover lookup by trimmed name, the default
 * tracker, opt-out, dry run and creation without a dispatcher.
 */
#include "CollectorFixture.h"

#include "libanalytics/QRW.h"
#include "libanalytics/QRWDictionaryBuilder.h"
#include "libanalytics/QRWTracker.h"
#include "libanalytics/QRWUsageTracker.h"

#include <gtest/gtest.h>

#include <future>
#include <iterator>

using namespace ZORBEL;
using ZORBEL::test::CollectorFixture;
using ZORBEL::test::RecordingLogger;
using ZORBEL::test::ScopedRecordingLogger;

namespace
{
// Counts what a tracker hands over by the hits the dispatcher stores.
class AnalyticsTracker : public CollectorFixture
{
protected:
    // Builds the fixture's dispatcher through make first, then a tracker that keeps its data under
    // a store subdirectory of the fixture's temporary directory. The time source reads m_now on
    // each call, so a test moves the tracker's clock just by changing that field.
    std::shared_ptr<QRWTracker> makeTracker()
    {
        make(options());
        AnalyticsConfig config;
        config.dataDir = m_dir.path() + "/store";
        auto tracker = QRWTracker::create(m_dispatcher, "UA-1", config);
        tracker->setTimeSource([this] { return m_now; });
        return tracker;
    }

    // Fake clock in seconds; tests add to it between sends so the rate-limit credit can grow.
    double m_now = 1000.0;
};

// A minimal event with category "c", action "a" and no label or value. Building it through the
// builder also records builder use in the shared usage tracker, which the usage test depends on.
QRWParameters event()
{
    return QRWDictionaryBuilder::createEvent(std::string("c"), std::string("a"), std::nullopt, std::nullopt)
        .build();
}
} // namespace

TEST_F(AnalyticsTracker, SixtyHitsPassInABurstThenOnePerTwoSeconds)
{
    ScopedRecordingLogger logger;
    auto tracker = makeTracker();
    int accepted = 0;
    // All 61 sends happen at the same instant: the first 60 use up the burst credit and the 61st
    // is refused, while lastTrackTime stays at the fixed clock value of 1000.
    for (int i = 0; i < 61; ++i)
        accepted += tracker->qrw_send(event()) ? 1 : 0;
    EXPECT_EQ(accepted, 60);
    EXPECT_EQ(tracker->lastTrackTime(), 1000.0);

    // Refused attempts in between do not stop the credit from growing.
    m_now += 1.0;
    EXPECT_FALSE(tracker->qrw_send(event()));
    // Two seconds after the burst a whole credit has built up at half a credit per second, so
    // exactly one send passes and the next one at the same time is refused.
    m_now += 1.0;
    EXPECT_TRUE(tracker->qrw_send(event()));
    EXPECT_FALSE(tracker->qrw_send(event()));

    // Transactions and items always pass and leave the time alone.
    m_now += 0.5;
    for (const char* type : {kQRWHitTypeTransaction, kQRWHitTypeItem})
        EXPECT_TRUE(tracker->qrw_send({{"&t", type}, {"&ti", "T1"}}));
    // 1002 is the time of the last rate-limited hit; the transaction and item sent at 1002.5 did
    // not move it.
    EXPECT_EQ(tracker->lastTrackTime(), 1002.0);
    settle();
    // 60 burst hits, one hit after the refill, and the transaction and item add up to 63 stored
    // hits.
    EXPECT_EQ(stored(), 63);
}

TEST_F(AnalyticsTracker, ScreenViewsAdvanceTheHitIdAndNullHidesAParameter)
{
    auto tracker = makeTracker();
    tracker->qrw_set("&cd", std::string("menu"));
    // The hit id is read from the model type itself rather than from this tracker.
    const u32 before = QRWTrackerModel::hitId();
    tracker->qrw_send(event());
    // An event leaves the hit id unchanged; only the screen view sent next changes it.
    EXPECT_EQ(QRWTrackerModel::hitId(), before);
    tracker->qrw_send(QRWDictionaryBuilder::createScreenView().build());
    EXPECT_NE(QRWTrackerModel::hitId(), before);

    // Setting a parameter to nullopt makes get report nothing, and the next stored hit leaves the
    // key out completely.
    tracker->set("&cd", std::nullopt);
    EXPECT_EQ(tracker->get("&cd"), std::nullopt);
    tracker->qrw_send(event());
    settle();
    const auto hits = m_store->fetchHitsWithLimit(0);
    // Three hits are stored: the event, the screen view and the event sent after hiding. The first
    // carries the screen name set before any send.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].parameters.at("&cd"), "menu");
    EXPECT_EQ(hits[2].parameters.count("&cd"), 0u);
    EXPECT_EQ(hits[0].parameters.at("&t"), "event");
}

// Hits share the tracker's model until it changes: each must still carry its own usage sequence.
TEST_F(AnalyticsTracker, EachHitCarriesTheUsageRecordedSinceThePreviousOne)
{
    auto tracker = makeTracker();
    // Made first: the builder records its own use.
    const QRWParameters hit = event();
    QRWParameters own = event();
    own["&_u"] = ".own";
    QRWUsageTracker::getUsageSequence(); // starts a fresh sequence
    tracker->send(hit);
    tracker->get("&cd");
    tracker->send(hit);
    // The qrw_-prefixed calls record no usage, as the expectations for the third and fifth hits
    // show; only send and get add to the sequence here.
    tracker->qrw_send(hit);
    tracker->send(own);
    tracker->qrw_set("&cd", std::string("menu"));
    tracker->qrw_send(hit);
    settle();
    const auto hits = m_store->fetchHitsWithLimit(0);
    ASSERT_EQ(hits.size(), 5u);
    EXPECT_EQ(hits[0].parameters.at("&_u"), ".L");
    EXPECT_EQ(hits[1].parameters.at("&_u"), ".JL");
    EXPECT_EQ(hits[2].parameters.count("&_u"), 0u);  // nothing recorded since the previous hit
    EXPECT_EQ(hits[3].parameters.at("&_u"), ".own"); // the hit's own wins
    // The hit with its own usage value still has no "&cd" because the model had none at that
    // point; the qrw_set comes after it.
    EXPECT_EQ(hits[3].parameters.count("&cd"), 0u);
    EXPECT_EQ(hits[4].parameters.count("&_u"), 0u);
    EXPECT_EQ(hits[4].parameters.at("&cd"), "menu");
    // The model keeps what the last send recorded, for get: and the crash hit.
    tracker->qrw_send(hit);
    tracker->send(hit);
    // The qrw_send records nothing and the send records one step, so the model keeps that
    // single-step sequence, the same as the first hit's.
    EXPECT_EQ(tracker->qrw_get("&_u"), ".L");
}

// Hits sent while the worker is busy reach it together in one buffer: each keeps its own
// parameters (empty, hidden, long, odd bytes) and the model as it was when it was sent.
TEST_F(AnalyticsTracker, HitsQueuedWhileTheWorkerIsBusyKeepTheirOwnParametersAndModel)
{
    struct Case
    {
        const char* label;
        QRWValue modelScreen; // "&cd" set on the tracker before the hit
        QRWParameters own;    // the hit's own extra parameters
        QRWValue screen;      // the stored "&cd" (none: hidden)
    };
    // 5000 characters, to check that a long value comes through the buffered packing unchanged.
    const std::string longValue(5000, 'x');
    const std::string oddBytes("\x01\x00\xc3\xa9", 4); // the packing's has-value byte, NUL, "é"
    const Case cases[] = {
        {"plain", std::string("menu"), {}, std::string("menu")},
        {"emptyValue", std::string("menu"), {{"&cm1", std::string()}}, std::string("menu")},
        {"modelChanged", std::string("title"), {}, std::string("title")},
        {"hiddenByModel", std::nullopt, {}, std::nullopt},
        {"hiddenByHit", std::string("menu"), {{"&cd", std::nullopt}}, std::nullopt},
        {"hitWins", std::string("menu"), {{"&cd", std::string("own")}}, std::string("own")},
        {"long", std::string("menu"), {{"&cm2", longValue}}, std::string("menu")},
        {"oddBytes", std::string("menu"), {{"&cm3", oddBytes}}, std::string("menu")},
    };
    auto tracker = makeTracker();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Keeps the worker thread busy until release is set, so all eight sends below queue up before
    // any of them is handed over.
    m_thread->perform([released] { released.wait(); });
    for (const Case& c : cases)
    {
        // The model changes between queued hits, so each stored hit must show the value current at
        // its own send and not the last one set.
        tracker->qrw_set("&cd", c.modelScreen);
        // The case label goes into the event label "&el", which identifies each stored hit when
        // the results are read back.
        QRWParameters hit = QRWDictionaryBuilder::createEvent(std::string("c"), std::string("a"),
                                                              std::string(c.label), std::nullopt)
                                .build();
        for (const auto& [name, value] : c.own)
            hit[name] = value;
        // Eight sends at one instant stay under the sixty-hit burst, so each one is accepted.
        EXPECT_TRUE(tracker->qrw_send(hit));
    }
    release.set_value();
    settle();
    const auto hits = m_store->fetchHitsWithLimit(0);
    // Stored order follows send order, so hits[i] is checked against cases[i].
    ASSERT_EQ(hits.size(), std::size(cases));
    for (size_t i = 0; i < hits.size(); ++i)
    {
        const Case& c = cases[i];
        const QRWHitParameters& stored = hits[i].parameters;
        SCOPED_TRACE(c.label);
        EXPECT_EQ(stored.at("&el"), c.label);
        if (c.screen)
            EXPECT_EQ(stored.at("&cd"), *c.screen);
        else
            EXPECT_EQ(stored.count("&cd"), 0u);
        for (const auto& [name, value] : c.own)
        {
            // A hit's own "&cd" is already covered by the screen check above. value() holds a
            // value here because the only nullopt extra in the table is on "&cd".
            if (name != "&cd")
            {
                EXPECT_EQ(stored.at(name), value.value());
            }
        }
    }
}

TEST(AnalyticsTrackerCreation, ATrackerNeedsADispatcher)
{
    ScopedRecordingLogger logger;
    // Creation without a dispatcher returns null and logs exactly one error containing the quoted
    // text.
    EXPECT_EQ(QRWTracker::create(nullptr, "t", AnalyticsConfig()), nullptr);
    ASSERT_EQ(logger->errors().size(), 1u);
    EXPECT_NE(logger->errors()[0].find("initialization failed: dispatcher is required."), std::string::npos);
}

namespace
{
// The facade builds its dispatchers through the factory set in SetUp, so every tracker it makes
// stores into the fixture's m_store with the fixture's options; both factory arguments are
// ignored.
class AnalyticsFacade : public CollectorFixture
{
protected:
    void SetUp() override
    {
        CollectorFixture::SetUp();
        m_facade = std::make_unique<QRW>();
        m_facade->setDispatcherFactory([this](const AnalyticsConfig&, bool)
                                       { return QRWBatchingDispatcher::create(m_store, options()); });
    }
    void TearDown() override
    {
        // The facade goes first, because the dispatchers it made were given the fixture's store.
        m_facade.reset();
        CollectorFixture::TearDown();
    }
    std::unique_ptr<QRW> m_facade;
};
} // namespace

TEST_F(AnalyticsFacade, TrackersAreKeptByTrimmedNameWithTheFirstAsDefault)
{
    ScopedRecordingLogger logger;
    auto first = m_facade->trackerWithTrackingId("UA-1");
    ASSERT_NE(first, nullptr);
    // A second lookup with the same id returns the existing tracker rather than a new one.
    EXPECT_EQ(m_facade->trackerWithTrackingId("UA-1"), first);
    EXPECT_EQ(first->get("&tid"), "UA-1");
    // Leading spaces and the trailing newline are trimmed, and later lookups match the trimmed
    // name.
    auto second = m_facade->trackerWithName("  second\n", "UA-2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name(), "second");
    EXPECT_EQ(m_facade->trackerWithName("second", "UA-3"), second);
    EXPECT_EQ(second->get("&tid"), "UA-2") << "the tracking id is not updated";
    // The first tracker created stays the default after others are added.
    EXPECT_EQ(m_facade->defaultTracker(), first);

    // A name that is empty after trimming yields null and logs one error each, three in all.
    for (const char* blank : {"", "   ", "\n\t"})
        EXPECT_EQ(m_facade->trackerWithName(blank, "UA-4"), nullptr);
    EXPECT_EQ(logger->errors().size(), 3u);

    // Removing an unknown name changes nothing. The tracker made from tracking id "UA-1" is named
    // by that id, and removing it also clears the default.
    m_facade->removeTrackerByName("unknown");
    EXPECT_EQ(m_facade->trackers().size(), 2u);
    m_facade->removeTrackerByName("UA-1");
    EXPECT_EQ(m_facade->defaultTracker(), nullptr);
    EXPECT_EQ(m_facade->trackers().size(), 1u);
}

TEST_F(AnalyticsFacade, OptOutAndDryRunReachTheDispatcherAndTheConnections)
{
    auto tracker = m_facade->trackerWithTrackingId("UA-1");
    tracker->send(event());
    settle();
    EXPECT_EQ(stored(), 1);
    m_facade->setOptOut(true);
    tracker->send(event());
    settle();
    // Zero stored hits after opting out shows that nothing is left in the store, including the hit
    // sent while opted out.
    EXPECT_EQ(stored(), 0);
    m_facade->setOptOut(false);

    m_facade->setDryRun(true);
    tracker->send(event());
    std::optional<u32> result;
    // Dispatch reports its result later through the handler; the fixture's loop runs until the
    // handler fires or thirty seconds pass.
    m_facade->dispatchWithCompletionHandler([&](u32 value) { result = value; });
    ASSERT_TRUE(m_loop.runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    m_facade->setDryRun(false);
    // A dry run reports success, yet the hit is neither kept nor sent as a request.
    EXPECT_EQ(*result, QRW_DISPATCH_GOOD);
    EXPECT_EQ(stored(), 0);
    EXPECT_TRUE(requests().empty()) << "a dry run sends nothing";
    EXPECT_EQ(m_facade->dispatchInterval(), -1) << "a handler stops periodic dispatch";
}

TEST(AnalyticsFacadeLogger, SettingTheSameLoggerAgainRecordsNoUsage)
{
    QRW facade;
    auto logger = std::make_shared<RecordingLogger>();
    // The usage sequence is drained around each setLogger call: the first call records something,
    // and repeating it with the same pointer records nothing.
    QRWUsageTracker::getUsageSequence();
    facade.setLogger(logger);
    const std::string first = QRWUsageTracker::getUsageSequence();
    facade.setLogger(logger);
    EXPECT_EQ(QRWUsageTracker::getUsageSequence(), "");
    EXPECT_FALSE(first.empty());
    // QRWLog's logger is static, so it is reset here so the recording logger does not outlive this
    // test.
    QRWLog::setLogger(nullptr);
}
