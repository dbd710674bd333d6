/*
 * Tests the About page's pure helpers with fixed inputs and expected results. aboutLinks picks the
 * terms and privacy addresses from a country and a language code. aboutPositions and
 * licensePositions stack the page's entries vertically and size the scrolling content, so no view
 * or context is needed.
 */
#include "shell/core/AboutPage.h"

#include <gtest/gtest.h>

using namespace ZORBEL;

// Country codes match in any letter case, so DE, de and De all give the same terms page. US keeps
// the language in its path, and any other country, the empty code included, gets the regional
// page.
TEST(ShellAboutPage, TermsAddressFollowsTheCountryAndPrivacyOnlyTheLanguage)
{
    const struct
    {
        const char* country;
        const char* language;
        const char* terms;
    } cases[] = {
        {"DE", "de", "https://www.glintway.example.de/policies/terms/"},
        {"de", "en", "https://www.glintway.example.de/policies/terms/"},
        {"De", "fr", "https://www.glintway.example.de/policies/terms/"},
        {"US", "en", "https://www.glintway.example/intl/en/policies/terms/"},
        {"us", "es", "https://www.glintway.example/intl/es/policies/terms/"},
        {"FR", "fr", "https://www.glintway.example/intl/fr/policies/terms/regional.html"},
        {"", "en", "https://www.glintway.example/intl/en/policies/terms/regional.html"},
    };
    for (const auto& c : cases)
    {
        const AboutLinks links = aboutLinks(c.country, c.language);
        EXPECT_EQ(links.terms, c.terms) << c.country << " " << c.language;
        EXPECT_EQ(links.privacy,
                  std::string("https://www.glintway.example/intl/") + c.language + "/policies/privacy/")
            << c.country;
    }
}

TEST(ShellAboutPage, EntriesStackInWholePointsAndTheContentCoversAtLeastThePage)
{
    // Introduction at 30, 95.7 high: the version line at 125, the divider 38 under it.
    const AboutPositions about = aboutPositions(30, 95.7, 40, 41, 42, 300, 603);
    // The version line sits at the introduction's top plus its height with the fraction dropped:
    // 30 + 95.7 = 125.7 gives 125.
    EXPECT_EQ(about.versionY, 125);
    EXPECT_EQ(about.dividerY, 163);
    EXPECT_EQ(about.websiteY, 179);
    // Each later entry starts at the one above plus that entry's height argument plus 15: 179 + 40
    // + 15 = 234, then 234 + 41 + 15 = 290, then 290 + 42 + 15 = 347.
    EXPECT_EQ(about.termsY, 163 + 40 + 31);
    EXPECT_EQ(about.privacyY, 234 + 41 + 15);
    EXPECT_EQ(about.openSourceY, 290 + 42 + 15);
    // The content ends 30 under the last entry's bottom, 677 here, and is never shorter than the
    // page height passed last.
    EXPECT_EQ(about.contentHeight, 347 + 300 + 30);
    // A short page still scrolls over the whole screen.
    EXPECT_EQ(aboutPositions(30, 20, 20, 20, 20, 0, 900).contentHeight, 900);

    const LicensePositions license = licensePositions(100, 50, 400, 603);
    EXPECT_EQ(license.termsY, 0);
    EXPECT_EQ(license.privacyY, 110);
    EXPECT_EQ(license.openSourceY, 170);
    EXPECT_EQ(license.contentHeight, 603); // 100 + 50 + 20 + 400 + 20 = 590 is less than the page
    EXPECT_EQ(licensePositions(100, 50, 600, 603).contentHeight, 790);
}
