#include "engine/scene/AnimMixer.h"

#include "core/Log.h"
#include "engine/resources/AnimResource.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Animator.h"

#include <cmath>
#include <cstring>
#include <new>

namespace ZORBEL
{
namespace
{
f32 finiteOr0(f32 value)
{
    return std::isfinite(value) ? value : 0.0f;
}

f32 clamp01(f32 value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// What the assertions name: the key count of the channel being sampled.
struct ChannelKeys
{
    u32 m_numKeyframes;
};

struct Interval
{
    u32 k0 = 0;
    u32 k1 = 0;
    f32 fraction = 0.0f;
};

// Linear steps forward before a channel whose keys ascend halves the rest instead: a frame's time
// step usually moves one or two keys, a jump or a long clip many.
constexpr u32 LINEAR_STEPS = 3;

// Of the ascending keys [first, last), the first whose frame lies after frame; last when none.
[[gnu::noinline]] u32 firstKeyAfter(const AnimResource::Key* keys, u32 first, u32 last, f32 frame)
{
    while (first < last)
    {
        const u32 mid = first + (last - first) / 2;
        if (frame < f32(keys[mid].frame))
            last = mid;
        else
            first = mid + 1;
    }
    return first;
}

// How many of the ascending keys [0, last) lie before frame.
[[gnu::noinline]] u32 countKeysBefore(const AnimResource::Key* keys, u32 last, f32 frame)
{
    u32 first = 0;
    while (first < last)
    {
        const u32 mid = first + (last - first) / 2;
        if (f32(keys[mid].frame) < frame)
            first = mid + 1;
        else
            last = mid;
    }
    return first;
}

// The keys around frame in a channel of two keys or more, moving from the cached key kf0 (below
// the key count).
//
// The walk: back one key at a time while the frame lies before k0, else forward while it does not
// lie before k1. Where it stops depends on where it started only for a frame on a key or keys out
// of order, so ascending channels find the same stop by halving and the others walk.
[[gnu::always_inline]] inline Interval findKeys(const AnimResource::Channel& keyed, u32 kf0, f32 frame)
{
    const ChannelKeys channel{keyed.keys.count()};
    const AnimResource::Key* keys = keyed.keys.data();
    u32 kf1 = kf0 + 1 < channel.m_numKeyframes ? kf0 + 1 : 0;
    if (kf0 > 0 && frame < f32(keys[kf0].frame))
    {
        if (keyed.ascending)
        {
            // The walk stops on the last earlier key before the frame, or on key 0.
            const u32 before = countKeysBefore(keys, kf0, frame);
            kf0 = before > 0 ? before - 1 : 0;
            kf1 = kf0 + 1;
        }
        else
        {
            do
            {
                kf1 = kf0;
                --kf0;
            } while (!(frame > f32(keys[kf0].frame)) && kf0 != 0);
        }
    }
    else if (frame > f32(keys[kf1].frame))
    {
        // Forward until the next key lies ahead, or past the last key (kf1 back to 0).
        u32 steps = 0;
        for (;;)
        {
            kf0 = kf1;
            if (kf1 + 1 >= channel.m_numKeyframes)
            {
                kf1 = 0;
                break;
            }
            ++kf1;
            if (frame < f32(keys[kf1].frame))
                break;
            if (keyed.ascending && ++steps >= LINEAR_STEPS)
            {
                // The walk would stop on the first later key after the frame.
                const u32 after = firstKeyAfter(keys, kf1 + 1, channel.m_numKeyframes, frame);
                kf0 = after - 1;
                kf1 = after < channel.m_numKeyframes ? after : 0;
                break;
            }
        }
    }
    ZORBEL_ASSERT(kf0 < channel.m_numKeyframes, "");
    ZORBEL_ASSERT(kf1 < channel.m_numKeyframes, "");
    // Equal frames and the wrap past the last key have no span: the earlier key holds.
    const f32 span = f32(keys[kf1].frame) - f32(keys[kf0].frame);
    Interval out;
    out.k0 = kf0;
    out.k1 = kf1;
    out.fraction = span > 0.0f ? clamp01(finiteOr0((frame - f32(keys[kf0].frame)) / span)) : 0.0f;
    return out;
}

// The key intervals of one track's sampled channels at one frame. Channels whose key frames equal
// an earlier channel's, and whose cached key is that channel's, share its search.
class TrackSampler
{
public:
    TrackSampler(Animation* anim, const AnimResource::Track& track, f32 frame, u32 slot)
        : m_anim(anim), m_track(track), m_frame(frame), m_slot(slot),
          m_cacheCount(anim->m_frameCache.count() < anim->m_frameCacheCount ? anim->m_frameCache.count()
                                                                            : anim->m_frameCacheCount)
    {
    }

    // The interval of channel c; false when the channel cannot be sampled or its cache slot is out
    // of range (reported). Updates the channel's cached key.
    [[gnu::always_inline]] bool interval(u32 c, Interval& out)
    {
        if (!m_track.hasValues(c))
            return false;
        const u32 index = m_slot + c;
        if (index >= m_anim->m_frameCacheCount)
        {
            // Reported as the sampling slot against the cache's count.
            Animation* anim = m_anim;
            anim->m_sampleIndex = index;
            ZORBEL_ASSERT(anim->m_sampleIndex < anim->m_frameCacheCount, "");
        }
        if (index >= m_cacheCount)
            return false;
        const AnimResource::Channel& channel = m_track.channels[c];
        const u32 keyCount = channel.keys.count();
        // A constant channel: its one key holds at every frame.
        if (keyCount == 1)
        {
            out = Interval{0, 0, 0.0f};
            return true;
        }
        u32* cache = m_anim->m_frameCache.data();
        const u32 start = cache[index] < keyCount ? cache[index] : 0;
        const u32 same = channel.sameFramesAs;
        if (same < c && m_searched[same] && m_start[same] == start)
            out = m_found[same];
        else
            out = findKeys(channel, start, m_frame);
        cache[index] = out.k0;
        m_searched[c] = true;
        m_start[c] = start;
        m_found[c] = out;
        return true;
    }

    const u8* value(u32 c, u32 k) const { return m_track.value(c, k); }

private:
    Animation* m_anim;
    const AnimResource::Track& m_track;
    f32 m_frame;
    u32 m_slot;
    u32 m_cacheCount;
    bool m_searched[AnimResource::SAMPLED_CHANNEL_COUNT] = {};
    u32 m_start[AnimResource::SAMPLED_CHANNEL_COUNT] = {};
    Interval m_found[AnimResource::SAMPLED_CHANNEL_COUNT];
};

Vector3 readVector3(const u8* p)
{
    f32 v[3];
    std::memcpy(v, p, sizeof(v));
    return {v[0], v[1], v[2]};
}

Quaternion readQuaternion(const u8* p)
{
    f32 q[4];
    std::memcpy(q, p, sizeof(q));
    return {q[0], q[1], q[2], q[3]};
}

// Samples the Vector3 channel c into out; out stays as it is when the channel cannot be sampled.
[[gnu::always_inline]] inline void sampleVector3(TrackSampler& sampler, bool interpolate, u32 c, Vector3& out)
{
    Interval at;
    if (!sampler.interval(c, at))
        return;
    const Vector3 a = readVector3(sampler.value(c, at.k0));
    if (at.fraction == 0.0f)
    {
        out = a;
        return;
    }
    const Vector3 b = readVector3(sampler.value(c, at.k1));
    if (interpolate)
        out = a + (b - a) * at.fraction;
    else
        out = at.fraction < 1.0f ? a : b;
}
} // namespace

void AnimMixer::stepAnimation(Animation* a, f32 dt)
{
    if (!a)
        return;
    dt = finiteOr0(dt);
    a->m_time = finiteOr0(a->m_time);
    const f32 speed = finiteOr0(a->m_speed);
    const f32 fixedStep = finiteOr0(a->m_fixedTimeStep);
    const f32 duration = finiteOr0(a->m_duration);
    if (!a->m_paused && duration != 0.0f)
        a->m_time = finiteOr0(a->m_time + (fixedStep > 0.0f ? fixedStep : dt) * speed);

    const f32 fadeRate = finiteOr0(a->m_fadeRate);
    if (fadeRate > 0.0f)
    {
        if (a->m_weight != a->m_targetWeight)
        {
            const f32 step = dt * fadeRate;
            if (a->m_weight < a->m_targetWeight)
                a->m_weight = a->m_weight + step < a->m_targetWeight ? a->m_weight + step : a->m_targetWeight;
            else
                a->m_weight = a->m_weight - step > a->m_targetWeight ? a->m_weight - step : a->m_targetWeight;
            if (a->m_weight == 0.0f)
                a->m_playing = false;
        }
    }
    else
        a->m_weight = a->m_targetWeight;

    if (duration > 0.0f)
    {
        if (a->m_looping)
        {
            // fmod ends for any time, however many durations away.
            if (a->m_time > duration)
                a->m_time = std::fmod(a->m_time, duration);
            else if (a->m_time < 0.0f)
                a->m_time = std::fmod(a->m_time, duration) + duration;
        }
        else
            a->m_time = a->m_time < 0.0f ? 0.0f : (a->m_time > duration ? duration : a->m_time);
    }
}

DefaultAnimMixer* DefaultAnimMixer::getInstance()
{
    // Holds only scratch, no state of a story: it may outlive an engine and serve the next.
    static DefaultAnimMixer s_instance;
    return &s_instance;
}

DefaultAnimMixer::DefaultAnimMixer()
    : m_scratch(new Transform[MAX_BLEND_CHANNELS * MAX_BLEND_TRANSFORMS]),
      m_visible(new bool[MAX_BLEND_CHANNELS * MAX_BLEND_TRANSFORMS])
{
}

DefaultAnimMixer::~DefaultAnimMixer() = default;

void DefaultAnimMixer::sampleAnimation(Animation* anim, const Animator* animator, u32 row)
{
    const AnimResource* resource = anim->m_boundResource;
    const Animator::Pose* pose = animator->getPose();
    if (!resource || !pose)
        return;
    const u32 bones = pose->getNumTransforms();
    const Transform* current = pose->getTransforms();
    Transform* scratch = m_scratch.get() + row * MAX_BLEND_TRANSFORMS;
    bool* visible = m_visible.get() + row * MAX_BLEND_TRANSFORMS;
    const u32 tracks = anim->m_boneMap.count() < resource->getTrackCount() ? anim->m_boneMap.count()
                                                                           : resource->getTrackCount();
    const f32 frame = anim->m_time * f32(anim->m_framesPerSecond) + f32(anim->m_startFrame);
    for (u32 t = 0; t < tracks; ++t)
    {
        const u32 b = anim->m_boneMap[t];
        if (b >= bones || b >= MAX_BLEND_TRANSFORMS)
            continue;
        // Tracks, channels, keys and values are separate blocks: fetch the channels of the track
        // after next and the cached keys and values of the next one while this one is sampled.
        if (t + 2 < tracks)
            __builtin_prefetch(resource->getTrack(t + 2)->channels.data());
        if (t + 1 < tracks)
        {
            const AnimResource::Track& coming = *resource->getTrack(t + 1);
            const u32 slot = (t + 1) * Animation::CACHED_CHANNELS;
            for (u32 c = 0; c < 2 && c < coming.channels.count(); ++c)
            {
                const TArray<AnimResource::Key>& keys = coming.channels[c].keys;
                const u32 k = slot + c < anim->m_frameCache.count() ? anim->m_frameCache[slot + c] : 0;
                if (k < keys.count())
                {
                    __builtin_prefetch(&keys[k]);
                    __builtin_prefetch(coming.data.data() + keys[k].offset);
                }
            }
        }
        TrackSampler sampler(anim, *resource->getTrack(t), frame, t * Animation::CACHED_CHANNELS);
        // A channel that cannot be sampled leaves the bone's current value in the row, which
        // blends to no change.
        Transform sample = current[b];
        sampleVector3(sampler, anim->m_interpolate, AnimResource::CHANNEL_POSITION, sample.position);
        Interval at;
        if (sampler.interval(AnimResource::CHANNEL_ROTATION, at))
        {
            const Quaternion a = readQuaternion(sampler.value(AnimResource::CHANNEL_ROTATION, at.k0));
            if (at.fraction == 0.0f)
                sample.rotation = a;
            else
            {
                const Quaternion q = readQuaternion(sampler.value(AnimResource::CHANNEL_ROTATION, at.k1));
                if (anim->m_interpolate)
                    sample.rotation.setSlerp(at.fraction, a, q);
                else
                    sample.rotation = at.fraction < 1.0f ? a : q;
            }
        }
        sampleVector3(sampler, anim->m_interpolate, AnimResource::CHANNEL_SCALE, sample.scale);
        bool shown = true;
        if (sampler.interval(AnimResource::CHANNEL_VISIBILITY, at))
        {
            const u32 k = anim->m_interpolate || at.fraction < 1.0f ? at.k0 : at.k1;
            shown = *sampler.value(AnimResource::CHANNEL_VISIBILITY, k) != 0;
        }
        anim->m_sampleIndex = t * Animation::CACHED_CHANNELS + AnimResource::CHANNEL_VISIBILITY;
        scratch[b] = sample;
        visible[b] = shown;
    }
}

void DefaultAnimMixer::update(Animator* animator, Animation** animations, u32 count)
{
    if (!animator || !animations)
        return;
    const f32 dt = animator->getFrameSeconds();
    const u32 numAnims = count;
    ZORBEL_ASSERT(numAnims < MAX_BLEND_CHANNELS, "");
    // Rows beyond the scratch are stepped but not mixed.
    const u32 mixed = numAnims < MAX_BLEND_CHANNELS ? numAnims : MAX_BLEND_CHANNELS - 1;
    f32 weightSum = 0.0f;
    for (u32 i = 0; i < numAnims; ++i)
    {
        Animation* anim = animations[i];
        stepAnimation(anim, dt);
        if (i >= mixed)
            continue;
        anim->m_sampleIndex = 0;
        weightSum += finiteOr0(anim->m_weight);
        sampleAnimation(anim, animator, i);
    }

    ZORBEL_ASSERT(animator->getPose() && animator->getPose()->getSkeleton(), "");
    Animator::Pose* pose = animator->getPose();
    if (!pose || !pose->getSkeleton())
        return;
    Transform* transforms = pose->getTransforms();
    TArray<bool>& flags = pose->getBoneFlags();
    const u32 bones = pose->getNumTransforms();
    f32 remaining = 1.0f;
    for (u32 i = 0; i < mixed; ++i)
    {
        Animation* anim = animations[i];
        const AnimResource* resource = anim->m_boundResource;
        // A zero (or unusable) weight sum gives every animation after the first no share.
        const f32 share = weightSum > 0.0f ? finiteOr0(anim->m_weight) / weightSum : 0.0f;
        const f32 f = finiteOr0(remaining * share);
        const Transform* scratch = m_scratch.get() + i * MAX_BLEND_TRANSFORMS;
        const bool* visible = m_visible.get() + i * MAX_BLEND_TRANSFORMS;
        const u32 tracks =
            resource ? (anim->m_boneMap.count() < resource->getTrackCount() ? anim->m_boneMap.count()
                                                                            : resource->getTrackCount())
                     : 0;
        for (u32 t = 0; t < tracks; ++t)
        {
            const u32 transformIndex = anim->m_boneMap[t];
            if (transformIndex == Animator::INVALID_BONE)
                continue;
            ZORBEL_ASSERT(transformIndex < animator->getPose()->getSkeleton()->getNumBones(), "");
            ZORBEL_ASSERT(transformIndex < MAX_BLEND_TRANSFORMS, "");
            if (transformIndex >= bones || transformIndex >= MAX_BLEND_TRANSFORMS ||
                transformIndex >= flags.count())
                continue;
            const Transform& sample = scratch[transformIndex];
            Transform& target = transforms[transformIndex];
            if (i == 0)
            {
                target = sample;
                flags[transformIndex] = visible[transformIndex];
                continue;
            }
            target.position = target.position + (sample.position - target.position) * f;
            target.scale = target.scale + (sample.scale - target.scale) * f;
            Quaternion blended;
            blended.setSlerp(f, target.rotation, sample.rotation);
            target.rotation = blended;
        }
        remaining -= f;
    }
}
} // namespace ZORBEL
