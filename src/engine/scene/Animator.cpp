/*
 * Builds skeletons and poses, creates animation instances from animation resources and drives
 * their play, crossfade and per-frame mixing. addAnimation() loads the resource, clamps the
 * requested frame range and sizes the per-track key cache. bindAnimation() maps each track to a
 * bone by name hash. play() and crossfade() set weights, fade rates and start times.
 * updateAnimation() gathers the playing animations, rebinds any whose resource has changed, and
 * hands them to the mixer, which writes the pose. The animator deletes its animations in its
 * destructor and holds its skeleton, which the pose points to.
 */
#include "engine/scene/Animator.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/resources/AnimResource.h"
#include "engine/scene/AnimMixer.h"
#include "engine/scene/Animation.h"

#include <cmath>
#include <cstring>

namespace ZORBEL
{
const AnimResource* Animation::getResource() const
{
    Resource* resource = m_resource.getResource();
    return resource ? rtti_cast<AnimResource>(resource) : nullptr;
}

// ---- Skeleton and pose ----------------------------------------------------------------------

Animator::Skeleton::Skeleton(u32 count, const String* names, const i16* parents)
{
    for (u32 i = 0; i < count; ++i)
    {
        Bone bone;
        if (names)
            bone.name = names[i];
        // Without names the bones are unnamed; without parents every bone is a root (-1).
        bone.parent = parents ? parents[i] : i16(-1);
        m_bones.pushBack(bone);
        // Maps the name hash to the index of the bone just pushed.
        m_indices.insert(hashstr(bone.name.c_str()), m_bones.count() - 1);
    }
}

u32 Animator::Skeleton::getBoneIndex(u32 nameHash) const
{
    u32 index = INVALID_BONE;
    return m_indices.find(nameHash, &index) ? index : INVALID_BONE;
}

u32 Animator::Skeleton::getBoneIndexByLeafName(const char* name) const
{
    if (!name)
        return INVALID_BONE;
    const size_t length = std::strlen(name);
    for (u32 i = 0; i < m_bones.count(); ++i)
    {
        // Only the first strlen(name) characters are compared, so the first bone whose name starts
        // with name is returned.
        if (std::strncmp(m_bones[i].name.c_str(), name, length) == 0)
            return i;
    }
    return INVALID_BONE;
}

Animator::Pose::Pose(const Skeleton* skeleton) : m_skeleton(skeleton)
{
    const u32 count = skeleton ? skeleton->getNumBones() : 0;
    // There is one transform and one visibility flag per bone; every bone starts at the default
    // transform and shown.
    m_transforms.reserve(count, false);
    m_transforms.setCount(count);
    m_boneFlags.reserve(count, false);
    m_boneFlags.setCount(count);
    for (u32 i = 0; i < m_transforms.count(); ++i)
        m_transforms[i] = Transform();
    for (u32 i = 0; i < m_boneFlags.count(); ++i)
        m_boneFlags[i] = true;
}

// ---- Animator -------------------------------------------------------------------------------

Animator::Animator() : m_mixer(DefaultAnimMixer::getInstance())
{
    m_animations.reserve(16, false);
}

Animator::~Animator()
{
    for (Animation* animation : m_animations)
        delete animation;
}

void Animator::setMixer(AnimMixer* mixer)
{
    // A null mixer brings back the default one, so m_mixer is never null after this call.
    m_mixer = mixer ? mixer : DefaultAnimMixer::getInstance();
}

void Animator::setSkeleton(std::unique_ptr<Skeleton> skeleton, const Transform* initial)
{
    // The pose points to the current skeleton, so it is released before that skeleton is replaced.
    m_pose.reset();
    m_skeleton = std::move(skeleton);
    if (!m_skeleton)
        return;
    m_pose = std::make_unique<Pose>(m_skeleton.get());
    if (initial)
    {
        // initial must hold at least one transform per bone of the new skeleton.
        for (u32 i = 0; i < m_pose->getNumTransforms(); ++i)
            m_pose->getTransforms()[i] = initial[i];
    }
    // Animations bound to an earlier skeleton bind again at their next play.
    for (Animation* animation : m_animations)
        animation->m_boundResource = nullptr;
}

f32 Animator::getFrameSeconds() const
{
    const Time* clock = m_clock;
    if (!clock)
    {
        const GlobalTime* clocks = Locator::m_cachedGlobalTime;
        // Without a clock of its own, the animator uses global clock 0; with neither, the frame
        // takes 0 seconds.
        clock = clocks ? clocks->getTime(0) : nullptr;
    }
    const f32 seconds = clock ? clock->getElapsedSeconds() : 0.0f;
    return std::isfinite(seconds) ? seconds : 0.0f;
}

Animation* Animator::addAnimation(const char* name, const Uri& uri, int startFrame, int endFrame,
                                  bool looping, bool relative)
{
    ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
    if (!manager)
        return nullptr;
    ResourceHandle handle = manager->make(uri, AnimResource::_RTTI()->hash);
    Resource* loaded = handle.getResource();
    const AnimResource* resource = loaded ? rtti_cast<AnimResource>(loaded) : nullptr;
    // Fails when the handle has no loaded resource or the resource is not an animation.
    if (!resource)
        return nullptr;

    // Frame arithmetic in 64 bits: counts from a file may be anything up to 2^32 - 1.
    const i64 frameCount = resource->getFrameCount();
    const i64 firstFrame = resource->getFirstFrame();
    i64 start = startFrame;
    i64 end = endFrame;
    if (relative)
    {
        start -= firstFrame;
        // A relative end is shifted only when it is not negative and not before the first frame.
        if (!(end < 0 || firstFrame > end))
            end -= firstFrame;
    }
    const i64 last = frameCount - 1;
    // A negative end means through the last frame.
    if (end < 0)
        end = last;
    // A start below 0 or a range longer than the clip is clamped: with 100 frames, start -5 and
    // end 200 give 0 to 99, and start 10 and end 500 give 10 to 99.
    if (start < 0 || end - start > frameCount)
    {
        const i64 e = end < last ? end : last;
        const i64 d = e - (start > 0 ? start : 0);
        if (d < 0 || start < 0)
            start = 0;
        end = d < 0 ? last : e;
    }

    Animation* animation = new (std::nothrow) Animation();
    if (!animation)
        return nullptr;
    animation->m_resource = handle;
    animation->m_name = name ? name : "";
    animation->m_startFrame = i32(start);
    animation->m_endFrame = i32(end);
    animation->m_looping = looping;
    animation->m_speed = 1.0f;
    animation->m_weight = 1.0f;
    animation->m_targetWeight = 1.0f;
    // The range is inclusive: frames 0 to 59 at 30 per second last 2 seconds.
    animation->m_framesPerSecond = resource->getFrameRate();
    // A resource without a frame rate has no duration; its time never advances.
    animation->m_duration = animation->m_framesPerSecond > 0
                                ? f32(f64(end - start + 1) / f64(animation->m_framesPerSecond))
                                : 0.0f;
    animation->m_owner = this;
    // Each track has four cache slots, one for each cached channel, all starting at key 0.
    const u32 cacheCount = resource->getTrackCount() * Animation::CACHED_CHANNELS;
    animation->m_frameCache.reserve(cacheCount, false);
    animation->m_frameCache.setCount(cacheCount);
    for (u32 i = 0; i < animation->m_frameCache.count(); ++i)
        animation->m_frameCache[i] = 0;
    animation->m_frameCacheCount = animation->m_frameCache.count();

    m_animations.pushBack(animation);
    m_names.insert(hashstr(animation->m_name.c_str()), m_animations.count() - 1);
    return animation;
}

u32 Animator::bindAnimation(Animation* animation)
{
    if (!animation)
        return 0;
    const AnimResource* resource = animation->getResource();
    animation->m_boneMap.clear();
    // Stored even when null; isBound() needs a non-null resource, so an animation without one
    // tries to bind again on its next play or update.
    animation->m_boundResource = resource;
    if (!resource)
        return 0;
    const u32 tracks = resource->getTrackCount();
    animation->m_boneMap.reserve(tracks, false);
    animation->m_boneMap.setCount(tracks);
    // The frame cache follows the resource it samples.
    if (animation->m_frameCache.count() != tracks * Animation::CACHED_CHANNELS)
    {
        animation->m_frameCache.clear();
        animation->m_frameCache.reserve(tracks * Animation::CACHED_CHANNELS, false);
        animation->m_frameCache.setCount(tracks * Animation::CACHED_CHANNELS);
    }
    // The cached keys index into the previous resource's channels, so every slot starts over at
    // key 0.
    for (u32 i = 0; i < animation->m_frameCache.count(); ++i)
        animation->m_frameCache[i] = 0;
    animation->m_frameCacheCount = animation->m_frameCache.count();
    u32 bound = 0;
    for (u32 t = 0; t < animation->m_boneMap.count(); ++t)
    {
        const AnimResource::Track* track = resource->getTrack(t);
        u32 bone = INVALID_BONE;
        // A track with fewer channels than the sampled ones, or an animator without a skeleton,
        // leaves the track at INVALID_BONE, which the mixer skips.
        if (m_skeleton && track->channels.count() >= AnimResource::SAMPLED_CHANNEL_COUNT)
            bone = m_skeleton->getBoneIndex(track->nameHash);
        animation->m_boneMap[t] = bone;
        if (bone != INVALID_BONE)
            ++bound;
    }
    return bound;
}

Animation* Animator::findAnimation(const char* name) const
{
    u32 index = 0;
    // The stored index is checked against the list before it is used.
    if (!name || !m_names.find(hashstr(name), &index) || index >= m_animations.count())
        return nullptr;
    return m_animations[index];
}

bool Animator::play(const char* name, bool /*restart*/)
{
    Animation* animation = findAnimation(name);
    if (!animation)
        return false;
    // Every playing animation, the named one included, is cut to zero weight at once; there is no
    // fade.
    for (Animation* other : m_animations)
    {
        if (!other->m_playing)
            continue;
        other->m_weight = 0.0f;
        other->m_targetWeight = 0.0f;
        other->m_fadeRate = 0.0f;
        other->m_playing = false;
    }
    if (!animation->isBound())
        bindAnimation(animation);
    animation->m_weight = 1.0f;
    animation->m_targetWeight = 1.0f;
    animation->m_fadeRate = 0.0f;
    animation->m_time = 0.0f;
    animation->m_playing = true;
    return true;
}

bool Animator::crossfade(const char* name, f32 seconds, bool sync)
{
    // The fade rate is weight per second: 0.5 seconds gives 2, so a weight going from 0 reaches 1
    // in half a second. A non-positive or non-finite time gives 0, which switches at once.
    const f32 rate = seconds > 0.0f && std::isfinite(seconds) ? 1.0f / seconds : 0.0f;
    Animation* animation = findAnimation(name);
    if (!animation)
        return false;
    f32 phase = 0.0f;
    for (Animation* other : m_animations)
    {
        if (other->m_playing)
        {
            other->m_targetWeight = 0.0f;
            if (rate == 0.0f)
                other->m_weight = 0.0f;
            other->m_fadeRate = rate;
            // With sync, the last playing animation's time times the rate becomes a fraction of
            // the new one's duration: fading over 2 seconds from one at 1 second gives 0.5, so the
            // new one starts halfway.
            phase = sync ? rate * other->m_time : 0.0f;
        }
        // Any animation without weight stops here, including those just cut to 0 because the rate
        // is 0.
        if (other->m_weight <= 0.0f)
            other->m_playing = false;
    }
    if (!animation->isBound())
        bindAnimation(animation);
    if (animation->m_playing)
        return false;
    animation->m_targetWeight = 1.0f;
    // A fading-in animation starts at weight 0 and rises at the same rate as the others fall.
    animation->m_weight = rate > 0.0f ? 0.0f : 1.0f;
    animation->m_fadeRate = rate;
    animation->m_time = phase * animation->m_duration;
    animation->m_playing = true;
    return true;
}

void Animator::updateAnimation()
{
    m_poseChanged = false;
    // The list of playing animations is rebuilt on every call.
    m_playing.clear();
    for (Animation* animation : m_animations)
    {
        if (animation->m_playing)
        {
            // A resource reloaded or unloaded since binding has other tracks.
            if (!animation->isBound())
                bindAnimation(animation);
            m_playing.pushBack(animation);
        }
    }
    if (m_playing.isEmpty() || !m_mixer)
        return;
    m_mixer->update(this, m_playing.data(), m_playing.count());
    // Set only when the mixer ran, so a frame with nothing playing reports an unchanged pose.
    m_poseChanged = true;
}
} // namespace ZORBEL
