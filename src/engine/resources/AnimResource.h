#pragma once

#include "core/RTTI.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "engine/resources/Resource.h"

namespace ZORBEL
{
class Stream;

// One baked skeletal animation: per animated transform a track of keyed channels whose key values
// live in one byte block per track. The animator binds tracks to bones by the hash of their name.
// The engine writes the format as well as reads it.
//
// Keys keep the offset of their value inside the track's block. Reading refuses offsets past the
// block; whether a channel's values fit their type is asked when sampling (hasValues), since the
// file may hold channels nothing samples.
class AnimResource : public Resource
{
    ZORBEL_RTTI(AnimResource, Resource)

public:
    static constexpr u32 FILE_VERSION = 1;

    // Channels the animator samples, by position in a track, and the bytes of one value of each.
    enum EChannel : u32
    {
        CHANNEL_POSITION = 0,   // Vector3
        CHANNEL_ROTATION = 1,   // Quaternion x, y, z, w
        CHANNEL_SCALE = 2,      // Vector3
        CHANNEL_VISIBILITY = 3, // one byte, non-zero visible
        SAMPLED_CHANNEL_COUNT = 4,
    };
    static constexpr u32 VALUE_SIZES[SAMPLED_CHANNEL_COUNT] = {12, 16, 12, 1};

    struct Key
    {
        u32 frame = 0;
        u32 offset = 0; // of the value from the start of the track's data block
    };

    struct Channel
    {
        u32 word = 0; // kept and written back; the animator does not read it
        TArray<Key> keys;
        // Whether the channel has keys and each key's value (of its channel's type) lies in the
        // block; set by read and refreshChecks.
        bool sampleable = false;
        // Whether the key frames never decrease, so that sampling may search them by halves; set
        // with sampleable.
        bool ascending = false;
        // The first channel of the track whose key frames equal these (its own index when none),
        // so that sampling finds the keys of both in one search; set with sampleable.
        u32 sameFramesAs = 0;
    };

    struct Track
    {
        String name;
        u32 nameHash = 0;
        TArray<Channel> channels;
        TArray<u8> data;

        // Whether channel c may be sampled (see Channel::sampleable).
        bool hasValues(u32 c) const { return c < channels.count() && channels[c].sampleable; }
        // The value of key k of channel c; the caller checked hasValues.
        const u8* value(u32 c, u32 k) const { return data.data() + channels[c].keys[k].offset; }
    };

    AnimResource() = default;
    ~AnimResource() override = default;

    bool onLoad(const char* path, u32 group) override;
    void onUnload() override { destroy(); }
    void destroy();

    // Replaces the contents; false (left empty) for a stream that ends early or a key offset past
    // its track's block.
    bool read(Stream* stream);
    // False when a write comes up short.
    bool write(Stream* stream) const;

    u32 getFrameCount() const { return m_frameCount; }
    u32 getFrameRate() const { return m_frameRate; }
    u32 getFirstFrame() const { return m_firstFrame; }
    u32 getTrackCount() const { return m_tracks.count(); }
    const Track* getTrack(u32 i) const { return i < m_tracks.count() ? &m_tracks[i] : nullptr; }

    // For writers.
    void setFrameCount(u32 count) { m_frameCount = count; }
    void setFrameRate(u32 rate) { m_frameRate = rate; }
    void setFirstFrame(u32 frame) { m_firstFrame = frame; }
    TArray<Track>& getTracks() { return m_tracks; }
    // Recomputes every channel's sampleable, ascending and sameFramesAs after the tracks were changed in
    // memory.
    void refreshChecks();

private:
    bool readTrack(Stream* stream, Track& track);
    bool writeTrack(Stream* stream, const Track& track) const;

    u32 m_frameCount = 0;
    u32 m_frameRate = 0;
    TArray<Track> m_tracks;
    u32 m_firstFrame = 0;
};
} // namespace ZORBEL
