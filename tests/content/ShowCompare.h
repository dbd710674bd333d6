#pragma once

// Field-by-field comparison of shows for the provider manifest's tests and fuzz target. Uris
// compare by validity and text; doubles that are both not a number count as equal.

#include "libcontent/ContentRecords.h"

#include <cmath>
#include <cstring>

namespace ZORBEL::test
{
inline bool sameUri(const Uri& a, const Uri& b)
{
    return a.isValid() == b.isValid() && std::strcmp(a.text(), b.text()) == 0;
}

inline bool sameDouble(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Invalid package Uris are not written, so they are left out of the comparison.
inline bool samePackages(const TArray<Uri>& a, const TArray<Uri>& b)
{
    u32 i = 0;
    u32 j = 0;
    for (;;)
    {
        while (i < a.count() && !a[i].isValid())
            ++i;
        while (j < b.count() && !b[j].isValid())
            ++j;
        if (i == a.count() || j == b.count())
            return i == a.count() && j == b.count();
        if (!sameUri(a[i++], b[j++]))
            return false;
    }
}

inline bool sameShow(const glintway_show& a, const glintway_show& b)
{
    if (!(a.id == b.id) || !(a.name == b.name) || !(a.version == b.version) || !sameDouble(a.date, b.date) ||
        a.flags != b.flags || !sameDouble(a.price, b.price) || a.size != b.size ||
        a.downloadSize != b.downloadSize || !(a.style == b.style) || !samePackages(a.packages, b.packages) ||
        !sameUri(a.poster, b.poster) || !sameUri(a.resumeBanner, b.resumeBanner) ||
        !sameUri(a.strings, b.strings) || a.bonusItems.count() != b.bonusItems.count())
        return false;
    for (u32 i = 0; i < a.bonusItems.count(); ++i)
    {
        const bonus_item& x = a.bonusItems[i];
        const bonus_item& y = b.bonusItems[i];
        if (x.kind != y.kind || !sameUri(x.preview, y.preview) || !sameUri(x.media, y.media) ||
            !(x.version == y.version))
            return false;
    }
    return true;
}
} // namespace ZORBEL::test
