/*
 * Checks the hit builder: the parameters each factory produces and the usage marks it records,
 * setting and reading single fields, campaign fields read from a URL, indexed field names, and how
 * product actions, products and impressions are numbered in a built hit. The test's own product
 * writes only its name, so each expected key shows exactly which index or list the builder passed
 * it.
 */
#include "libanalytics/QRWDictionaryBuilder.h"
#include "libanalytics/QRWUsageTracker.h"

#include <gtest/gtest.h>

using namespace ZORBEL;

namespace
{
// The empty value: expected for fields that a hit carries but leaves unset.
const QRWValue NUL = std::nullopt;

// A product of the test's own: its name under "&pr<i>nm" or "&il<l>pi<i>nm".
class TestProduct final : public QRWEcommerceObject
{
public:
    explicit TestProduct(std::string name) : m_name(std::move(name)) {}
    // The object given to setProductAction goes through build, so its name appears under "&pa" in
    // the built hit.
    QRWParameters build() const override { return {{"&pa", m_name}}; }
    QRWParameters buildWithIndex(unsigned long index) const override
    {
        return {{QRWEcommerceFields::productFieldForIndex(index, "&nm"), m_name}};
    }
    QRWParameters buildWithListIndex(unsigned long listIndex, unsigned long index) const override
    {
        // Here the field is passed without "&"; the next test shows that a leading "&" is dropped
        // anyway, so both forms give "&il1pi1nm" for list 1, item 1.
        return {{QRWEcommerceFields::productImpressionForList(
                     QRWEcommerceFields::impressionListForIndex(listIndex), index, "nm"),
                 m_name}};
    }

private:
    std::string m_name;
};
} // namespace

TEST(AnalyticsBuilder, EveryFactoryBuildsItsHit)
{
    struct Case
    {
        const char* name;
        QRWDictionaryBuilder builder;
        QRWParameters expected;
        const char* usage;
    };
    // The result is discarded; the final comparison expects only the marks added in this test, so
    // this read must leave no earlier marks in the sequence.
    QRWUsageTracker::getUsageSequence();
    std::vector<Case> cases;
    cases.push_back({"screen view", QRWDictionaryBuilder::createScreenView(), {{"&t", "screenview"}}, ".9"});
    cases.push_back({"app view", QRWDictionaryBuilder::createAppView(), {{"&t", "screenview"}}, ".-"});
    // Numbers are written without trailing zeros (3.0 becomes "3"), and the unset label still
    // appears as a key with the empty value.
    cases.push_back({"event",
                     QRWDictionaryBuilder::createEvent("Story", "Play", NUL, 3.0),
                     {{"&t", "event"}, {"&ec", "Story"}, {"&ea", "Play"}, {"&el", NUL}, {"&ev", "3"}},
                     ".y"});
    cases.push_back({"exception",
                     QRWDictionaryBuilder::createException("boom", 1.0),
                     {{"&t", "exception"}, {"&exf", "1"}, {"&exd", "boom"}},
                     ".h"});
    cases.push_back({"item",
                     QRWDictionaryBuilder::createItem("T1", "Name", "SKU", NUL, 1.5, 2.0, "EUR"),
                     {{"&t", "item"},
                      {"&ti", "T1"},
                      {"&in", "Name"},
                      {"&ic", "SKU"},
                      {"&iv", NUL},
                      {"&ip", "1.5"},
                      {"&iq", "2"},
                      {"&cu", "EUR"}},
                     ".z"});
    cases.push_back({"social",
                     QRWDictionaryBuilder::createSocial("net", "like", "x"),
                     {{"&t", "social"}, {"&sn", "net"}, {"&sa", "like"}, {"&st", "x"}},
                     ".k"});
    cases.push_back(
        {"timing",
         QRWDictionaryBuilder::createTiming("load", 250.0, "scene", "first"),
         {{"&t", "timing"}, {"&utc", "load"}, {"&utt", "250"}, {"&utv", "scene"}, {"&utl", "first"}},
         ".j"});
    // A zero shipping value is written as "0", while the missing tax is kept as a key with the
    // empty value.
    cases.push_back({"transaction",
                     QRWDictionaryBuilder::createTransaction("T1", "shop", 10.25, std::nullopt, 0.0, "USD"),
                     {{"&t", "transaction"},
                      {"&ti", "T1"},
                      {"&ta", "shop"},
                      {"&tr", "10.25"},
                      {"&tt", NUL},
                      {"&ts", "0"},
                      {"&cu", "USD"}},
                     ".g"});
    std::string usage;
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.builder.build(), c.expected) << c.name;
        // Pointer arithmetic on the C string skips each mark's leading "."; ".9" then ".-" add
        // "9-", so the eight cases expect the sequence ".9-yhzkjg".
        usage += c.usage + 1;
    }
    EXPECT_EQ(QRWUsageTracker::getUsageSequence(), "." + usage);
}

TEST(AnalyticsBuilder, SetGetAndCampaign)
{
    QRWDictionaryBuilder builder = QRWDictionaryBuilder::createScreenView();
    // set takes the value first and the key second; the next check shows that kQRWScreenName is
    // stored under "&cd".
    builder.set("Home", kQRWScreenName).set(NUL, "&aip").setAll({{"&cd2", "x"}, {"&cm1", NUL}});
    EXPECT_EQ(builder.get("&cd"), QRWValue("Home"));
    // get returns the empty value both for a key set to it and for a key never set, so these two
    // checks cannot tell those cases apart.
    EXPECT_EQ(builder.get("&aip"), NUL);
    EXPECT_EQ(builder.get("&absent"), NUL);

    // rvk_source maps to "&cs", rvk_campaign to "&cn", and vclid is kept under its own name; "+"
    // decodes to a space, as "winter sale" shows.
    builder.setCampaignParametersFromUrl("https://x/?rvk_source=mail&rvk_campaign=winter+sale&vclid=7");
    QRWParameters built = builder.build();
    EXPECT_EQ(built.at("&cs"), QRWValue("mail"));
    EXPECT_EQ(built.at("&cn"), QRWValue("winter sale"));
    EXPECT_EQ(built.at("&vclid"), QRWValue("7"));
    // Keys the URL lacks hide the tracker's values for this hit.
    for (const char* hidden : {"&cm", "&ck", "&cc", "&ci", "&rclid", "&qzob_t"})
    {
        // count is checked first, so an empty value here means the key is present and blank, not
        // missing.
        ASSERT_EQ(built.count(hidden), 1u) << hidden;
        EXPECT_EQ(built.at(hidden), NUL) << hidden;
    }
    // Without "?" the whole text is the query.
    EXPECT_EQ(QRWDictionaryBuilder().setCampaignParametersFromUrl("rvk_medium=cpc").build().at("&cm"),
              QRWValue("cpc"));
}

TEST(AnalyticsBuilder, IndexedNamesAndEcommerceObjects)
{
    EXPECT_EQ(QRWFields::customDimensionForIndex(2), "&cd2");
    EXPECT_EQ(QRWFields::customMetricForIndex(12), "&cm12");
    EXPECT_EQ(QRWFields::contentGroupForIndex(1), "&cg1");
    EXPECT_EQ(QRWEcommerceFields::productFieldForIndex(3, "&nm"), "&pr3nm");
    EXPECT_EQ(QRWEcommerceFields::productFieldForIndex(3), "&pr3");
    EXPECT_EQ(QRWEcommerceFields::promotionForIndex(2, "id"), "&promo2id");
    EXPECT_EQ(QRWEcommerceFields::productImpressionForList("&il1", 4, "&va"), "&il1pi4va");

    QRWDictionaryBuilder builder = QRWDictionaryBuilder::createEvent("c", "a", NUL, std::nullopt);
    // Products are numbered from 1 in the order they are added. Impression lists are numbered by
    // the first appearance of their name: "search" is 1 and "related" is 2. Each list's name goes
    // under "&il<l>nm". A source is written under "&il<l>ls" only for "related"; "search" gets
    // none, because its first source was empty and the later one is not used. The null impression
    // adds nothing, not even a "none" list.
    builder.setProductAction(std::make_shared<TestProduct>("purchase"))
        .addProduct(std::make_shared<TestProduct>("first"))
        .addProduct(std::make_shared<TestProduct>("second"))
        .addProductImpression(std::make_shared<TestProduct>("i1"), "search", "")
        .addProductImpression(std::make_shared<TestProduct>("i2"), "search", "ignored later source")
        .addProductImpression(std::make_shared<TestProduct>("j1"), "related", "home")
        .addProductImpression(nullptr, "none", "x");
    QRWParameters built = builder.build();
    QRWParameters expected = {{"&t", "event"},     {"&ec", "c"},         {"&ea", "a"},
                              {"&el", NUL},        {"&ev", NUL},         {"&pa", "purchase"},
                              {"&pr1nm", "first"}, {"&pr2nm", "second"}, {"&il1nm", "search"},
                              {"&il1pi1nm", "i1"}, {"&il1pi2nm", "i2"},  {"&il2nm", "related"},
                              {"&il2ls", "home"},  {"&il2pi1nm", "j1"}};
    EXPECT_EQ(built, expected);
    // Numbers are printed in their shortest decimal form: 0.1 stays "0.1" and -12.0 becomes "-12".
    EXPECT_EQ(QRWDictionaryBuilder::valueForNumber(0.1), QRWValue("0.1"));
    EXPECT_EQ(QRWDictionaryBuilder::valueForNumber(-12.0), QRWValue("-12"));
}
