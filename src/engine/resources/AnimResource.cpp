/*
 * Reads and writes animations in a versioned binary layout: frame count, frame rate and a track
 * count come first. Each track then holds its name, a raw data block and channels whose keys point
 * into that block, and the first frame comes last. Reading goes through a CheckedStream, and any
 * failure leaves the resource with no tracks. refreshChecks then recomputes each channel's
 * sampleable, ascending and sameFramesAs flags from the keys, and write emits the same fields in
 * the same order.
 */
#include "engine/resources/AnimResource.h"

#include "core/FileSystemLocator.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "engine/resources/BinaryArrays.h"
#include "core/CheckedStream.h"

namespace ZORBEL
{
namespace
{
// Compares key frames only, not offsets: frames 0, 5, 10 in both channels match even when their
// data differs.
bool sameFrames(const AnimResource::Channel& a, const AnimResource::Channel& b)
{
    if (a.keys.count() != b.keys.count())
        return false;
    for (u32 k = 0; k < a.keys.count(); ++k)
    {
        if (a.keys[k].frame != b.keys[k].frame)
            return false;
    }
    return true;
}
} // namespace

void AnimResource::refreshChecks()
{
    for (Track& track : m_tracks)
    {
        for (u32 c = 0; c < track.channels.count(); ++c)
        {
            Channel& channel = track.channels[c];
            // Channels past the sampled four are never read; their values have no known size.
            const u32 size = c < SAMPLED_CHANNEL_COUNT ? VALUE_SIZES[c] : 0;
            // A channel is sampleable only when it is one of the first SAMPLED_CHANNEL_COUNT
            // channels, has keys, and every key's value fits inside the track's data. The sum is
            // taken in 64 bits so an offset near the u32 limit cannot wrap round to a small number
            // and pass.
            channel.sampleable = c < SAMPLED_CHANNEL_COUNT && !channel.keys.isEmpty();
            for (const Key& key : channel.keys)
                channel.sampleable = channel.sampleable && u64(key.offset) + size <= track.data.count();
            channel.ascending = true;
            // Frames must never decrease, but repeated frames are allowed. A channel of zero or
            // one key counts as ascending.
            for (u32 k = 1; k < channel.keys.count(); ++k)
                channel.ascending = channel.ascending && channel.keys[k - 1].frame <= channel.keys[k].frame;
            // Holds the index of the first earlier channel with the same frames, or the channel's
            // own index when there is none. With channels 0 and 2 sharing frames, channel 2 gets
            // 0.
            channel.sameFramesAs = c;
            for (u32 e = 0; e < c && channel.sameFramesAs == c; ++e)
            {
                if (sameFrames(track.channels[e], channel))
                    channel.sameFramesAs = e;
            }
        }
    }
}

bool AnimResource::onLoad(const char* path, u32 /*group*/)
{
    MemoryStream file;
    if (!file.load(FileSystemLocator::getDefault(), path))
        return false;
    file.setPosition(0);
    if (!read(&file))
    {
        Log::error("animation \"%s\" is damaged and was not loaded", path);
        return false;
    }
    return true;
}

void AnimResource::destroy()
{
    m_tracks.deallocate();
}

bool AnimResource::read(Stream* stream)
{
    // Old tracks and counters go first, so a failed read never mixes them with new data.
    destroy();
    m_frameCount = 0;
    m_frameRate = 0;
    m_firstFrame = 0;
    CheckedStream in(stream);
    readBinaryHeader(&in, FILE_VERSION, FILE_VERSION);
    u32 trackCount = 0;
    bool ok = !in.isShort() && BinaryArrays::readValue(&in, m_frameCount) &&
              BinaryArrays::readValue(&in, m_frameRate) && BinaryArrays::readValue(&in, trackCount);
    // Tracks are appended as they arrive, so a count larger than the file fails on the data.
    for (u32 i = 0; ok && i < trackCount; ++i)
    {
        m_tracks.pushBack(Track());
        // Indexes the new track only after checking that the push really added it.
        ok = m_tracks.count() == i + 1 && readTrack(&in, m_tracks[i]);
    }
    ok = ok && BinaryArrays::readValue(&in, m_firstFrame) && !in.isShort();
    if (!ok)
        destroy();
    // Runs on failure too, so the flags describe the tracks now held, even when there are none.
    refreshChecks();
    return ok;
}

bool AnimResource::readTrack(Stream* in, Track& track)
{
    // A name holding a zero byte would be cut there and not write back as it came.
    if (track.name.read(in) != track.name.length())
        return false;
    track.nameHash = hashstr(track.name.c_str());
    u32 dataSize = 0;
    u32 channelCount = 0;
    if (!BinaryArrays::readValue(in, dataSize) || !BinaryArrays::read(in, track.data, dataSize) ||
        !BinaryArrays::readValue(in, channelCount))
        return false;
    for (u32 c = 0; c < channelCount; ++c)
    {
        track.channels.pushBack(Channel());
        if (track.channels.count() != c + 1)
            return false;
        Channel& channel = track.channels[c];
        u32 keyCount = 0;
        if (!BinaryArrays::readValue(in, channel.word) || !BinaryArrays::readValue(in, keyCount) ||
            !BinaryArrays::read(in, channel.keys, keyCount))
            return false;
        for (const Key& key : channel.keys)
        {
            // An offset equal to the data size passes here. refreshChecks later marks such a key's
            // channel unsampleable when its value has a size.
            if (key.offset > dataSize)
                return false;
        }
    }
    return true;
}

bool AnimResource::write(Stream* stream) const
{
    CheckedStream out(stream);
    const u32 trackCount = m_tracks.count();
    bool ok = writeBinaryHeader(&out, FILE_VERSION) && BinaryArrays::writeValue(&out, m_frameCount) &&
              BinaryArrays::writeValue(&out, m_frameRate) && BinaryArrays::writeValue(&out, trackCount);
    for (u32 i = 0; ok && i < trackCount; ++i)
        ok = writeTrack(&out, m_tracks[i]);
    return ok && BinaryArrays::writeValue(&out, m_firstFrame) && !out.isShort();
}

bool AnimResource::writeTrack(Stream* out, const Track& track) const
{
    const u32 channelCount = track.channels.count();
    // The data size goes out before the data so readTrack can read exactly that many bytes.
    bool ok = track.name.write(out) == track.name.length() &&
              BinaryArrays::writeValue(out, track.data.count()) && BinaryArrays::write(out, track.data) &&
              BinaryArrays::writeValue(out, channelCount);
    for (u32 c = 0; ok && c < channelCount; ++c)
    {
        const Channel& channel = track.channels[c];
        // A key pointing past the block would not read back.
        for (const Key& key : channel.keys)
            ok = ok && key.offset <= track.data.count();
        ok = ok && BinaryArrays::writeValue(out, channel.word) &&
             BinaryArrays::writeValue(out, channel.keys.count()) && BinaryArrays::write(out, channel.keys);
    }
    return ok;
}
} // namespace ZORBEL
