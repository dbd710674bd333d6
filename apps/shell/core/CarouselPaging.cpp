/*
 * Turns the end of a carousel drag into a resting page and offset. projectedOffset adds the glide
 * to the let-go offset, and pagingTarget rounds the result to a page bounded by the drag's
 * starting page and by the list.
 */
#include "shell/core/CarouselPaging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ZORBEL
{

namespace
{

// round() halves away from zero; the range keeps the page inside a 32-bit integer.
std::int64_t nearestPage(double offset, double step)
{
    const double page = std::round(offset / step);
    return static_cast<std::int64_t>(std::clamp(page, -2147483648.0, 2147483647.0));
}

} // namespace

double projectedOffset(double offset, double velocityPerSecond)
{
    // Example: 1000 points per second, let go at offset 200, projects to 299.
    const double secondsOfGlide = PAGING_DECELERATION_RATE / (1.0 - PAGING_DECELERATION_RATE) / 1000.0;
    return offset + velocityPerSecond * secondsOfGlide;
}

PagingTarget pagingTarget(const CarouselPaging& paging, double startOffset, double proposedOffset)
{
    // Gives page 0 at offset 0 for an empty list, a zero, negative or NaN step, or a non-finite
    // offset.
    if (paging.itemCount == 0 || !(paging.step > 0) || !std::isfinite(proposedOffset) ||
        !std::isfinite(startOffset))
    {
        return {};
    }
    const std::int64_t lastPage = static_cast<std::int64_t>(paging.itemCount) - 1;
    const std::int64_t startPage =
        std::clamp<std::int64_t>(nearestPage(startOffset, paging.step), 0, lastPage);
    std::int64_t page = nearestPage(proposedOffset, paging.step);
    // The neighbour clamp comes before the list clamp. With step 300 and five posters, a drag from
    // 300 that proposes 1500 rounds to page 5, is held to page 2 and rests at 600.
    page = std::clamp<std::int64_t>(page, startPage - 1, startPage + 1);
    page = std::clamp<std::int64_t>(page, 0, lastPage);

    const double maxOffset = std::max(0.0, paging.contentWidth - paging.viewWidth);
    const double offset =
        page == lastPage ? paging.contentWidth - paging.viewWidth : paging.step * static_cast<double>(page);
    return {static_cast<std::size_t>(page), std::clamp(offset, 0.0, maxOffset)};
}

} // namespace ZORBEL
