#pragma once

#include "core/Types.h"

#include <memory>

// One decoded movie frame in NV12: a luma plane and an interleaved U, V plane of half the size in
// each direction, rounded up so that an odd width or height keeps its last column and row.
struct VideoImage
{
    ZORBEL::u32 width = 0;
    ZORBEL::u32 height = 0;
    float presentationTime = 0.0f;        // seconds of the movie
    std::unique_ptr<ZORBEL::u8[]> luma;   // width x height bytes
    std::unique_ptr<ZORBEL::u8[]> chroma; // getChromaWidth() x getChromaHeight() U, V pairs

    ZORBEL::u32 getChromaWidth() const { return (width + 1) / 2; }
    ZORBEL::u32 getChromaHeight() const { return (height + 1) / 2; }

    // Allocates both planes; false (and no planes) when the memory is not there.
    bool allocate(ZORBEL::u32 frameWidth, ZORBEL::u32 frameHeight);
};

// A decoded frame waiting to be shown, with its times in seconds of the movie.
struct DecodedFrame
{
    std::unique_ptr<VideoImage> image;
    float presentationTime = 0.0f;
    float duration = 0.0f;
};
