/*
 * Builds the about and licence pages' terms and privacy addresses from the user's country and
 * language, and stacks each page's entries top to bottom with fixed gaps. Both layouts stretch the
 * scrollable content to at least the page's own height, so a short page still fills the screen.
 */
#include "shell/core/AboutPage.h"

#include <algorithm>
#include <cctype>

namespace ZORBEL
{

namespace
{
constexpr const char* INTERNATIONAL_HOST = "https://www.glintway.example";
constexpr const char* GERMAN_TERMS = "https://www.glintway.example.de/policies/terms/";
} // namespace

AboutLinks aboutLinks(const std::string& country, const std::string& language)
{
    // The country is lower-cased so that "DE" and "de" pick the same case; the language goes into
    // the path exactly as given.
    std::string lowerCountry = country;
    std::transform(lowerCountry.begin(), lowerCountry.end(), lowerCountry.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string intl = std::string(INTERNATIONAL_HOST) + "/intl/" + language;
    AboutLinks links;
    // Three cases for the terms: "de" takes its own fixed address, "us" the international terms
    // under the language path, and any other country the regional page. Privacy is the
    // international address in every case.
    if (lowerCountry == "de")
    {
        links.terms = GERMAN_TERMS;
    }
    else if (lowerCountry == "us")
    {
        links.terms = intl + "/policies/terms/";
    }
    else
    {
        links.terms = intl + "/policies/terms/regional.html";
    }
    links.privacy = intl + "/policies/privacy/";
    return links;
}

AboutPositions aboutPositions(double introY, double introHeight, int websiteHeight, int termsHeight,
                              int privacyHeight, int openSourceHeight, double pageHeight)
{
    AboutPositions at;
    // Truncates toward zero. For example, introY 100.4 and introHeight 50 give versionY 150,
    // dividerY 188 and websiteY 204; with websiteHeight 20, termsY is 188 + 20 + 31 = 239, which
    // is 15 below the website entry's bottom.
    at.versionY = static_cast<int>(introY + introHeight);
    at.dividerY = at.versionY + 38;
    at.websiteY = at.dividerY + 16;
    at.termsY = at.dividerY + websiteHeight + 31;
    at.privacyY = at.termsY + termsHeight + 15;
    at.openSourceY = at.privacyY + privacyHeight + 15;
    // 30 is the margin under the last entry.
    at.contentHeight = std::max(pageHeight, static_cast<double>(at.openSourceY + openSourceHeight + 30));
    return at;
}

LicensePositions licensePositions(int termsHeight, int privacyHeight, int openSourceHeight, double pageHeight)
{
    LicensePositions at;
    at.termsY = 0;
    // Entries are 10 apart. With termsHeight 100 and privacyHeight 50, privacyY is 110 and
    // openSourceY is 170.
    at.privacyY = termsHeight + 10;
    at.openSourceY = termsHeight + privacyHeight + 20;
    at.contentHeight =
        std::max(pageHeight, static_cast<double>(termsHeight + privacyHeight + 20 + openSourceHeight + 20));
    return at;
}

} // namespace ZORBEL
