/*
 * Tests StoryConfig, which parses an XML story configuration into an API level, exclusions and
 * manifests and then picks the manifests whose parameters the process's DeviceCapabilities
 * satisfy. The fixture rebuilds the capabilities singleton from a string of -cap overrides before
 * each case and destroys it after each test, so one parsed configuration is checked against
 * several devices. The last test checks the parameter kinds directly: exact strings, patterns and
 * integer ranges, each answering contains for a device's value.
 */
#include "capabilities/DeviceCapabilities.h"
#include "player/story/StoryConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// The process's device capabilities, made from a command line of "-cap" overrides.
class StoryConfigTest : public ::testing::Test
{
protected:
    void TearDown() override { DeviceCapabilities::destroy(); }

    // Destroys before creating so overrides from the previous case cannot linger.
    static void device(const char* overrides)
    {
        DeviceCapabilities::destroy();
        DeviceCapabilities::create();
        ASSERT_NE(DeviceCapabilities::get(), nullptr);
        DeviceCapabilities::get()->parse(overrides);
    }

    static std::vector<std::string> compatible(const StoryConfig& config)
    {
        std::vector<std::string> urls;
        for (const StoryConfig::Manifest* manifest : config.getCompatibleManifests())
            urls.emplace_back(manifest->url.c_str());
        return urls;
    }
};

// hd needs a model starting with iPad and a level of at least 21, its Value being ignored beside a
// Match; phone needs BOARD arm64; any has no parameters and fits every device that is not
// excluded; the one exclusion needs both model Broken1 and a level of at most 22.
const char* const CONFIG = R"(<?xml version="1.0"?>
<StoryConfig>
  <ZorbelAPI zorbelApiLevel="1"/>
  <Permitted><Permit><Param Name="pellux.os.Build.MODEL" Match=".*"/></Permit></Permitted>
  <Exclusions>
    <Exclusion>
      <Param Name="pellux.os.Build.MODEL" Value="Broken1"/>
      <Param Name="pellux.os.Build.VERSION.SDK_INT" Max="22"/>
    </Exclusion>
  </Exclusions>
  <Manifests>
    <Manifest URL="http://x/hd.xml">
      <Param Name="pellux.os.Build.MODEL" Match="^iPad" Value="ignored"/>
      <Param Name="pellux.os.Build.VERSION.SDK_INT" Min="21"/>
    </Manifest>
    <Manifest URL="http://x/phone.xml">
      <Param Name="pellux.os.Build.BOARD" Value="arm64"/>
    </Manifest>
    <Manifest URL="http://x/any.xml"/>
  </Manifests>
</StoryConfig>)";

TEST_F(StoryConfigTest, PicksManifestsByTheDevicesCapabilitiesInDocumentOrder)
{
    StoryConfig config;
    ASSERT_TRUE(config.parseConfig(CONFIG));
    EXPECT_TRUE(config.isValid());
    EXPECT_EQ(config.getApiLevel(), 1);
    EXPECT_EQ(config.getExclusionCount(), 1u);
    EXPECT_EQ(config.getManifestCount(), 3u);

    struct Case
    {
        const char* overrides;
        std::vector<std::string> urls;
    };
    // e.g. iPad with BOARD arm64 and level 22 meets all three manifests, which come back in
    // document order, while iPad with level 20 falls below hd's Min of 21.
    const Case cases[] = {
        // No capability: only the manifest without parameters.
        {"", {"http://x/any.xml"}},
        {"-cap pellux.os.Build.MODEL=iPad7,3 -cap pellux.os.Build.VERSION.SDK_INT=21",
         {"http://x/hd.xml", "http://x/any.xml"}},
        // The match is anchored: the pattern must start the model.
        {"-cap pellux.os.Build.MODEL=MyiPad -cap pellux.os.Build.VERSION.SDK_INT=30", {"http://x/any.xml"}},
        {"-cap pellux.os.Build.MODEL=iPad -cap pellux.os.Build.VERSION.SDK_INT=20", {"http://x/any.xml"}},
        {"-cap pellux.os.Build.MODEL=iPad -cap pellux.os.Build.BOARD=arm64 -cap "
         "pellux.os.Build.VERSION.SDK_INT=22",
         {"http://x/hd.xml", "http://x/phone.xml", "http://x/any.xml"}},
        // Excluded: the model and a level within the exclusion's bound.
        {"-cap pellux.os.Build.MODEL=Broken1 -cap pellux.os.Build.VERSION.SDK_INT=22", {}},
        // The same model with a level above the bound is not excluded.
        {"-cap pellux.os.Build.MODEL=Broken1 -cap pellux.os.Build.VERSION.SDK_INT=23", {"http://x/any.xml"}},
    };
    for (const Case& c : cases)
    {
        device(c.overrides);
        EXPECT_EQ(compatible(config), c.urls) << c.overrides;
        EXPECT_EQ(config.getCompatibleManifestCount(), c.urls.size()) << c.overrides;
        // With no compatible manifest, index 0 gives an empty URL.
        EXPECT_EQ(std::string(config.getCompatibleManifestURL(0).c_str()), c.urls.empty() ? "" : c.urls[0])
            << c.overrides;
    }
}

TEST_F(StoryConfigTest, AnEmptyExclusionLeavesEveryDeviceWithoutAManifest)
{
    StoryConfig config;
    // An exclusion without parameters matches every device, so no manifest is ever compatible.
    ASSERT_TRUE(config.parseConfig("<StoryConfig><Exclusions><Exclusion/></Exclusions>"
                                   "<Manifests><Manifest URL=\"a\"/></Manifests></StoryConfig>"));
    device("-cap pellux.os.Build.MODEL=x");
    EXPECT_EQ(config.getCompatibleManifestCount(), 0u);
    EXPECT_EQ(config.getCompatibleManifestURL(0), "");
}

TEST_F(StoryConfigTest, DocumentsThatAreNotConfigurationsAreInvalid)
{
    StoryConfig config;
    ASSERT_TRUE(config.parseConfig(CONFIG));
    for (const char* text : {"", "<Other/>", "<StoryConfig>", "not xml"})
    {
        // A failed parse clears what the earlier successful one left: the configuration becomes
        // invalid with no manifests.
        EXPECT_FALSE(config.parseConfig(text)) << text;
        EXPECT_FALSE(config.isValid()) << text;
        EXPECT_EQ(config.getManifestCount(), 0u) << text;
    }
    EXPECT_FALSE(config.parseConfig(nullptr));
    // A bare root is a valid configuration without manifests.
    EXPECT_TRUE(config.parseConfig("<StoryConfig/>"));
    // Without a ZorbelAPI element the API level is 0.
    EXPECT_EQ(config.getApiLevel(), 0);
}

TEST_F(StoryConfigTest, ParametersByKind)
{
    StoryConfig config;
    ASSERT_TRUE(config.parseConfig(R"(<StoryConfig><Manifests><Manifest URL="m">
        <Param Name="both" Match="^a" Value="b"/>
        <Param Name="text" Value="v"/>
        <Param Name="range" Min="21" Max="23"/>
        <Param Name="low" Min="5"/>
        <Param Name="none"/>
        <Param Name="text" Value="w"/>
      </Manifest></Manifests></StoryConfig>)"));
    const StoryConfig::Manifest* manifest = config.getManifest(0);
    ASSERT_NE(manifest, nullptr);
    const StoryConfig::ParameterBundle& parsed = manifest->parameters;
    // "none" has no value of any kind; the second "text" replaces the first.
    EXPECT_EQ(parsed.count(), 4u);
    EXPECT_EQ(parsed.find("none"), nullptr);
    ASSERT_NE(parsed.find("both"), nullptr);
    EXPECT_EQ(parsed.find("both")->m_kind, StoryConfig::IParameter::KIND_MATCH);
    EXPECT_EQ(static_cast<const StoryConfig::MatchParameter*>(parsed.find("both"))->m_pattern, "^a");
    EXPECT_EQ(static_cast<const StoryConfig::StringParameter*>(parsed.find("text"))->m_value, "w");
    const auto* low = static_cast<const StoryConfig::ApiParameter*>(parsed.find("low"));
    ASSERT_EQ(low->m_kind, StoryConfig::IParameter::KIND_API);
    EXPECT_EQ(low->m_min, 5);
    EXPECT_EQ(low->m_max, -1);

    // -1 leaves that side of the range open.
    StoryConfig::ApiParameter range("range", 21, 23);
    StoryConfig::ApiParameter onlyMin("range", 21, -1);
    StoryConfig::ApiParameter onlyMax("range", -1, 23);
    struct LevelCase
    {
        i32 level;
        bool range;
        bool min;
        bool max;
    };
    // e.g. 24 lies in onlyMin but outside range and onlyMax; a device level of -1 is contained by
    // all three.
    const LevelCase levels[] = {{20, false, false, true},
                                {21, true, true, true},
                                {23, true, true, true},
                                {24, false, true, false},
                                {-1, true, true, true}};
    for (const LevelCase& c : levels)
    {
        // A device's level is given as a range whose two ends are that level.
        const StoryConfig::ApiParameter level("range", c.level, c.level);
        EXPECT_EQ(range.contains(&level), c.range) << c.level;
        EXPECT_EQ(onlyMin.contains(&level), c.min) << c.level;
        EXPECT_EQ(onlyMax.contains(&level), c.max) << c.level;
    }

    const StoryConfig::StringParameter value("m", "iPad");
    const StoryConfig::StringParameter other("m", "iPhone");
    // The pattern is not anchored here, so Pa matches inside iPad but not iPhone.
    const StoryConfig::MatchParameter anywhere("m", "Pa");
    const StoryConfig::MatchParameter invalid("m", "(");
    const StoryConfig::MatchParameter samePattern("m", "Pa");
    const StoryConfig::MatchParameter otherName("n", "Pa");
    EXPECT_TRUE(value.contains(&value));
    EXPECT_FALSE(value.contains(&other));
    EXPECT_FALSE(value.contains(&range)); // another kind
    EXPECT_TRUE(anywhere.contains(&value));
    EXPECT_FALSE(anywhere.contains(&other));
    // A pattern that does not compile matches nothing.
    EXPECT_FALSE(invalid.contains(&value));
    // A match parameter contains another match parameter with the same pattern.
    EXPECT_TRUE(anywhere.contains(&samePattern));
    EXPECT_FALSE(otherName.contains(&value)); // names must agree
    EXPECT_FALSE(anywhere.contains(&range));
}
} // namespace
