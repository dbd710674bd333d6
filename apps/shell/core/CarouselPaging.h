#pragma once

// Where the carousel comes to rest after a drag. A let-go drag first proposes the offset a
// scroll view would glide to from its speed; the carousel then snaps to the poster nearest that
// offset, at most one poster away from the one the drag began on, and the last poster rests
// against the right edge.

#include <cstddef>

namespace ZORBEL
{

// The glide of a scroll view let go at the fast deceleration rate (0.99 per millisecond): it
// travels the speed times 0.099 s.
inline constexpr double PAGING_DECELERATION_RATE = 0.99;
double projectedOffset(double offset, double velocityPerSecond);

struct CarouselPaging
{
    double step = 0; // poster width plus the spacing between posters
    std::size_t itemCount = 0;
    double contentWidth = 0;
    double viewWidth = 0;
};

struct PagingTarget
{
    std::size_t page = 0;
    double offset = 0;
};

// The page nearest proposedOffset (halves away from zero) within one page of the page at
// startOffset and within the list. A page's offset is step x page; the last page's is the content
// width less the view width. Offsets never leave 0 .. content width less view width, as a scroll
// view brings an offset outside its content back.
PagingTarget pagingTarget(const CarouselPaging& paging, double startOffset, double proposedOffset);

} // namespace ZORBEL
