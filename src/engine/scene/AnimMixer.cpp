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

// Finds the keys around the animation's current frame, moving from the key cached in the
// animation's current sample slot, and stores the new one there. False when the slot or the keys
// are out of range (reported, nothing sampled).
bool computeFrameInterval(Animation* anim, const AnimResource::Channel& keyed, f32 frame, Interval& out)
{
    const ChannelKeys channel{keyed.keys.count()};
    ZORBEL_ASSERT(anim->m_sampleIndex < anim->m_frameCacheCount, "");
    if (anim->m_sampleIndex >= anim->m_frameCacheCount || anim->m_sampleIndex >= anim->m_frameCache.count() ||
        channel.m_numKeyframes == 0)
        return false;
    const AnimResource::Key* keys = keyed.keys.data();
    u32 kf0 = anim->m_frameCache[anim->m_sampleIndex];
    if (kf0 >= channel.m_numKeyframes)
        kf0 = 0;
    u32 kf1 = kf0 + 1 < channel.m_numKeyframes ? kf0 + 1 : 0;
    // A constant channel: its one key holds at every frame.
    if (channel.m_numKeyframes == 1)
    {
        out = Interval{0, 0, 0.0f};
        return true;
    }

    if (kf0 > 0 && frame < f32(keys[kf0].frame))
    {
        do
        {
            kf1 = kf0;
            --kf0;
        } while (!(frame > f32(keys[kf0].frame)) && kf0 != 0);
    }
    else if (frame > f32(keys[kf1].frame))
    {
        // Forward until the next key lies ahead, or past the last key (kf1 back to 0).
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
        }
    }
    ZORBEL_ASSERT(kf0 < channel.m_numKeyframes, "");
    ZORBEL_ASSERT(kf1 < channel.m_numKeyframes, "");
    // One key, equal frames and the wrap past the last key have no span: the earlier key holds.
    const f32 span = f32(keys[kf1].frame) - f32(keys[kf0].frame);
    out.k0 = kf0;
    out.k1 = kf1;
    out.fraction = span > 0.0f ? clamp01(finiteOr0((frame - f32(keys[kf0].frame)) / span)) : 0.0f;
    anim->m_frameCache[anim->m_sampleIndex] = kf0;
    return true;
}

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

// Samples a Vector3 channel into out; out stays as it is when the channel cannot be sampled.
void sampleVector3(Animation* anim, const AnimResource::Track& track, u32 c, f32 frame, Vector3& out)
{
    Interval at;
    if (!track.hasValues(c) || !computeFrameInterval(anim, track.channels[c], frame, at))
        return;
    const Vector3 a = readVector3(track.value(c, at.k0));
    const Vector3 b = readVector3(track.value(c, at.k1));
    if (at.fraction == 0.0f)
        out = a;
    else if (anim->m_interpolate)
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
        const AnimResource::Track& track = *resource->getTrack(t);
        // A channel that cannot be sampled leaves the bone's current value in the row, which
        // blends to no change.
        Transform sample = current[b];
        const u32 slot = t * Animation::CACHED_CHANNELS;
        anim->m_sampleIndex = slot + AnimResource::CHANNEL_POSITION;
        sampleVector3(anim, track, AnimResource::CHANNEL_POSITION, frame, sample.position);

        anim->m_sampleIndex = slot + AnimResource::CHANNEL_ROTATION;
        Interval at;
        if (track.hasValues(AnimResource::CHANNEL_ROTATION) &&
            computeFrameInterval(anim, track.channels[AnimResource::CHANNEL_ROTATION], frame, at))
        {
            const Quaternion a = readQuaternion(track.value(AnimResource::CHANNEL_ROTATION, at.k0));
            const Quaternion q = readQuaternion(track.value(AnimResource::CHANNEL_ROTATION, at.k1));
            if (at.fraction == 0.0f)
                sample.rotation = a;
            else if (anim->m_interpolate)
                sample.rotation.setSlerp(at.fraction, a, q);
            else
                sample.rotation = at.fraction < 1.0f ? a : q;
        }

        anim->m_sampleIndex = slot + AnimResource::CHANNEL_SCALE;
        sampleVector3(anim, track, AnimResource::CHANNEL_SCALE, frame, sample.scale);

        anim->m_sampleIndex = slot + AnimResource::CHANNEL_VISIBILITY;
        bool shown = true;
        if (track.hasValues(AnimResource::CHANNEL_VISIBILITY) &&
            computeFrameInterval(anim, track.channels[AnimResource::CHANNEL_VISIBILITY], frame, at))
        {
            const u32 k = anim->m_interpolate || at.fraction < 1.0f ? at.k0 : at.k1;
            shown = *track.value(AnimResource::CHANNEL_VISIBILITY, k) != 0;
        }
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
        const u32 tracks = resource ? (anim->m_boneMap.count() < resource->getTrackCount() ? anim->m_boneMap.count()
                                                                                           : resource->getTrackCount())
                                    : 0;
        for (u32 t = 0; t < tracks; ++t)
        {
            const u32 transformIndex = anim->m_boneMap[t];
            if (transformIndex == Animator::INVALID_BONE)
                continue;
            ZORBEL_ASSERT(transformIndex < animator->getPose()->getSkeleton()->getNumBones(), "");
            ZORBEL_ASSERT(transformIndex < MAX_BLEND_TRANSFORMS, "");
            if (transformIndex >= bones || transformIndex >= MAX_BLEND_TRANSFORMS || transformIndex >= flags.count())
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
