#pragma once

// Field-by-field comparison of shows for the provider manifest's tests and fuzz target. Valid Uris
// compare by text; doubles that are both not a number count as equal.

#include "libcontent/ContentRecords.h"

#include <cmath>
#include <cstring>

namespace ZORBEL::test
{
inline bool sameUri(const Uri& a, const Uri& b)
{
    // An invalid Uri means none, whatever text it kept.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return std::strcmp(a.text(), b.text()) == 0;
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

// Bonus items of other kinds or without both Uris are not written either.
inline bool writable(const bonus_item& item)
{
    return (item.kind == bonus_item::KIND_IMAGE || item.kind == bonus_item::KIND_VIDEO) &&
           item.preview.isValid() && item.media.isValid();
}

inline TArray<bonus_item> writableItems(const TArray<bonus_item>& items)
{
    TArray<bonus_item> out;
    for (const bonus_item& item : items)
    {
        if (writable(item))
            out.pushBack(item);
    }
    return out;
}

inline bool sameShow(const glintway_show& a, const glintway_show& b)
{
    if (!(a.id == b.id) || !(a.name == b.name) || !(a.version == b.version) || !sameDouble(a.date, b.date) ||
        a.flags != b.flags || !sameDouble(a.price, b.price) || a.size != b.size ||
        a.downloadSize != b.downloadSize || !(a.style == b.style) || !samePackages(a.packages, b.packages) ||
        !sameUri(a.poster, b.poster) || !sameUri(a.resumeBanner, b.resumeBanner) ||
        !sameUri(a.strings, b.strings))
        return false;
    const TArray<bonus_item> left = writableItems(a.bonusItems);
    const TArray<bonus_item> right = writableItems(b.bonusItems);
    if (left.count() != right.count())
        return false;
    for (u32 i = 0; i < left.count(); ++i)
    {
        const bonus_item& x = left[i];
        const bonus_item& y = right[i];
        if (x.kind != y.kind || !sameUri(x.preview, y.preview) || !sameUri(x.media, y.media) ||
            !(x.version == y.version))
            return false;
    }
    return true;
}
} // namespace ZORBEL::test
