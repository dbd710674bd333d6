#pragma once

// The about and licence pages as numbers and addresses: the terms and privacy addresses for the
// user's country and language, and where each entry of the two pages goes once the heights of
// the entries above it are known.

#include <string>

namespace ZORBEL
{

struct AboutLinks
{
    std::string terms;
    std::string privacy;
};

// country and language as the locale gives them ("DE", "de"); the country in any case.
AboutLinks aboutLinks(const std::string& country, const std::string& language);

struct AboutPositions
{
    int versionY = 0; // under the introduction
    int dividerY = 0; // under the version line
    int websiteY = 0; // the entries, one under the other
    int termsY = 0;
    int privacyY = 0;
    int openSourceY = 0;
    double contentHeight = 0; // never less than the page's own height
};

// From the introduction's fitted top and height, the heights of the website, terms, privacy and
// open-source entries, and the page's height.
AboutPositions aboutPositions(double introY, double introHeight, int websiteHeight, int termsHeight,
                              int privacyHeight, int openSourceHeight, double pageHeight);

struct LicensePositions
{
    int termsY = 0;
    int privacyY = 0;
    int openSourceY = 0;
    double contentHeight = 0;
};

LicensePositions licensePositions(int termsHeight, int privacyHeight, int openSourceHeight,
                                  double pageHeight);

} // namespace ZORBEL
