/*
 * Tests QRWTrackerModel building hit dictionaries from an AnalyticsConfig, a shared QRWDataStore
 * in a temporary directory and an optional QRWDisplayInfo. Each test gets a fresh fixture, with
 * FixedDisplay reporting 1920x1080. The tests cover default parameters, values the model forces
 * over the caller's, the counters in "&z" and "&a", the client id fallback, the daily reset of the
 * change count, and a model made without a store.
 */
#include "AnalyticsTestSupport.h"
#include "libanalytics/QRWDataStore.h"
#include "libanalytics/QRWDisplayInfo.h"
#include "libanalytics/QRWHitUtil.h"
#include "libanalytics/QRWTrackerModel.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace ZORBEL;
using ZORBEL::test::ScopedRecordingLogger;
using ZORBEL::test::TempDir;

namespace
{
class FixedDisplay final : public QRWDisplayInfo
{
public:
    bool screenSize(int& width, int& height) const override
    {
        width = 1920;
        height = 1080;
        return true;
    }
};

class AnalyticsTrackerModel : public testing::Test
{
protected:
    AnalyticsConfig config() const
    {
        AnalyticsConfig result;
        result.dataDir = m_dir.path();
        result.applicationName = "Zorbel";
        result.applicationVersion = "0.9.1";
        result.applicationId = "zorbel";
        return result;
    }

    // Declared before m_store so that the directory exists when the store is made from its path,
    // since members are initialised in declaration order.
    TempDir m_dir;
    std::shared_ptr<QRWDataStore> m_store = std::make_shared<QRWDataStore>(m_dir.path());
    FixedDisplay m_display;
};

// Turns a parameter into a number; a null marker gives 0.
u64 number(const QRWValue& value)
{
    return value ? std::stoull(*value) : 0;
}
} // namespace

TEST_F(AnalyticsTrackerModel, DefaultParametersFromTheConfiguration)
{
    struct Case
    {
        const char* name;
        const char* version;
        const char* id;
        QRWParameters expected;
        size_t warnings;
    };
    // An empty name falls back to the identifier for "&an", and empty fields are omitted. Only
    // when both name and identifier are empty is the warning logged and "&an" left out.
    for (const Case& c : {
             Case{"Zorbel",
                  "0.9.1",
                  "zorbel",
                  {{"&an", "Zorbel"}, {"&av", "0.9.1"}, {"&aid", "zorbel"}, {"qrwVersion", "3.10"}},
                  0},
             Case{"",
                  "0.9.1",
                  "zorbel",
                  {{"&an", "zorbel"}, {"&av", "0.9.1"}, {"&aid", "zorbel"}, {"qrwVersion", "3.10"}},
                  0},
             Case{"Zorbel", "", "", {{"&an", "Zorbel"}, {"qrwVersion", "3.10"}}, 0},
             Case{"", "1", "", {{"&av", "1"}, {"qrwVersion", "3.10"}}, 1},
         })
    {
        ScopedRecordingLogger logger;
        AnalyticsConfig given;
        given.applicationName = c.name;
        given.applicationVersion = c.version;
        given.applicationId = c.id;
        EXPECT_EQ(QRWTrackerModel::defaultParameters(given), c.expected) << c.name << "/" << c.id;
        EXPECT_EQ(logger->countWarnings("could not load application name or identifier."), c.warnings);
    }
}

TEST_F(AnalyticsTrackerModel, BuildsEveryParameterAndForcedOnesWin)
{
    ScopedRecordingLogger logger;
    QRWTrackerModel model(m_store, config(), &m_display);
    // The caller's "&v" and "&_v" are overridden by the forced values 1 and mi3.1.0 checked below.
    model.set("&v", "2");
    model.set("&_v", "other");
    model.set("&cd", "Home");
    QRWParameters hit = model.buildDictionary();
    EXPECT_EQ(hit.at("&v"), QRWValue("1"));
    EXPECT_EQ(hit.at("&_v"), QRWValue("mi3.1.0"));
    EXPECT_EQ(hit.at("&ds"), QRWValue("app"));
    EXPECT_EQ(hit.at("&sr"), QRWValue("1920x1080"));
    EXPECT_EQ(hit.at("&ul"), QRWValue(QRWHitUtil::systemLanguage()));
    EXPECT_EQ(hit.at("&cid"), QRWValue(m_store->clientId()));
    // "&a" comes from the static hit id, not from anything set on this model.
    EXPECT_EQ(hit.at("&a"), QRWValue(std::to_string(QRWTrackerModel::hitId())));
    EXPECT_EQ(hit.at("&_crc"), QRWValue("0"));
    EXPECT_EQ(hit.at("&an"), QRWValue("Zorbel"));
    EXPECT_EQ(hit.at("&cd"), QRWValue("Home"));
    EXPECT_EQ(hit.at("qrwVersion"), QRWValue("3.10"));
    EXPECT_EQ(hit.count("&idfa"), 0u);
    EXPECT_EQ(hit.count("&ate"), 0u);
    EXPECT_EQ(model.get("qrwVersion"), QRWValue("3.10"));

    // No advertising-identifier provider: each model made says why "&idfa" is missing.
    EXPECT_EQ(logger->countVerbose("idfa class missing, won't collect idfa"), 1u);

    // Without a display the resolution is a null marker: kept out of the hit.
    QRWTrackerModel headless(m_store, config());
    // The second model logs the missing provider again, so the count goes from 1 to 2.
    EXPECT_EQ(logger->countVerbose("idfa class missing, won't collect idfa"), 2u);
    EXPECT_EQ(headless.buildDictionary().at("&sr"), std::nullopt);
    // A caller's null marker hides a computed value.
    model.set("&ul", std::nullopt);
    EXPECT_EQ(model.buildDictionary().at("&ul"), std::nullopt);
}

TEST_F(AnalyticsTrackerModel, CacheBusterCountsAndHitIdWraps)
{
    QRWTrackerModel model(m_store, config());
    u64 first = number(model.buildDictionary().at("&z"));
    u64 second = number(model.buildDictionary().at("&z"));
    // Each build takes the next cache-buster value, so two builds differ by exactly 1.
    EXPECT_EQ(second, first + 1);

    struct Case
    {
        u32 before;
        const char* after;
    };
    // willSendScreenView advances the hit id by one, and past 2147483647 it wraps to 1 rather than
    // 0.
    for (const Case& c : {Case{5, "6"}, Case{2147483646u, "2147483647"}, Case{2147483647u, "1"}})
    {
        QRWTrackerModel::setHitId(c.before);
        QRWTrackerModel::willSendScreenView();
        EXPECT_EQ(model.buildDictionary().at("&a"), QRWValue(c.after)) << c.before;
    }
}

TEST_F(AnalyticsTrackerModel, EmptyOrHiddenClientIdGivesTheStoredOne)
{
    struct Case
    {
        QRWValue set;
        std::string expected;
    };
    std::string stored = m_store->clientId();
    ASSERT_EQ(stored.size(), 36u);
    // An empty string or a null marker as "&cid" both fall back to the stored id; a non-empty
    // value is kept.
    for (const Case& c :
         {Case{std::string(), stored}, Case{std::nullopt, stored}, Case{std::string("abc"), "abc"}})
    {
        QRWTrackerModel model = QRWTrackerModel(m_store, config()).copyWithOverride({{"&cid", c.set}});
        EXPECT_EQ(model.buildDictionary().at("&cid"), QRWValue(c.expected));
    }
}

TEST_F(AnalyticsTrackerModel, ChangeCountRestartsAfterADay)
{
    QRWTrackerModel model(m_store, config());
    i64 now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    m_store->setIdfaChangeCount(5);
    m_store->setLastChangeTimeStamp(now - 60);
    // A change 60 seconds ago is within a day, so crc reports the stored count of 5. Two days ago
    // is past it: the count resets to 0 and the stamp moves to now.
    EXPECT_EQ(model.crc(), "5");
    m_store->setLastChangeTimeStamp(now - 2 * 86400);
    EXPECT_EQ(model.crc(), "0");
    EXPECT_EQ(m_store->idfaChangeCount(), 0);
    EXPECT_GE(m_store->lastChangeTimeStamp(), now);
}

TEST_F(AnalyticsTrackerModel, AModelWithoutAStoreMakesOneWithAWarning)
{
    ScopedRecordingLogger logger;
    // Given no store, the model makes its own, so a 36-character client id still appears, with one
    // warning.
    QRWTrackerModel model(nullptr, config());
    EXPECT_EQ(model.clientId().size(), 36u);
    EXPECT_EQ(logger->countWarnings("nil dataStore"), 1u);
}
