// The animation reader over untrusted files: whatever it accepts has every key inside its track's
// block, writes back byte for byte after the header, and samples through the default mixer
// without reading outside it (the values themselves are the input's, finite or not). Whatever it
// refuses leaves no tracks.

#include "FuzzSupport.h"

#include "core/MemoryStream.h"
#include "engine/resources/AnimResource.h"
#include "engine/scene/AnimMixer.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Animator.h"

#include <memory>
#include <vector>

#include <cstdint>
#include <cstring>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    MemoryStream in;
    if (size > 0)
        in.writeBuffer(data, 1, u32(size));
    in.setPosition(0);
    AnimResource anim;
    if (!anim.read(&in))
    {
        FUZZ_CHECK(anim.getTrackCount() == 0);
        return 0;
    }
    for (u32 t = 0; t < anim.getTrackCount(); ++t)
    {
        const AnimResource::Track* track = anim.getTrack(t);
        FUZZ_CHECK(track->nameHash == hashstr(track->name.c_str()));
        for (u32 c = 0; c < track->channels.count(); ++c)
        {
            for (const AnimResource::Key& key : track->channels[c].keys)
                FUZZ_CHECK(key.offset <= track->data.count());
            if (track->hasValues(c))
            {
                FUZZ_CHECK(c < AnimResource::SAMPLED_CHANNEL_COUNT);
                // Touch every value a sampler may read, so a value past the block shows.
                unsigned sum = 0;
                for (u32 k = 0; k < track->channels[c].keys.count(); ++k)
                {
                    const u8* value = track->value(c, k);
                    for (u32 b = 0; b < AnimResource::VALUE_SIZES[c]; ++b)
                        sum += value[b];
                }
                (void)sum;
            }
        }
    }
    // Everything read was in the input, so writing reproduces its bytes; the header's words are
    // not checked on reading and are written as this engine's.
    MemoryStream out;
    FUZZ_CHECK(anim.write(&out));
    FUZZ_CHECK(out.size() == in.getPosition());
    FUZZ_CHECK(std::memcmp(out.data() + Resource::ASSET_HEADER_SIZE, data + Resource::ASSET_HEADER_SIZE,
                           out.size() - Resource::ASSET_HEADER_SIZE) == 0);

    // A skeleton named after the first tracks, one bone short so that a track stays unbound.
    const u32 bones = anim.getTrackCount() < 64 ? anim.getTrackCount() : 64;
    std::vector<String> names;
    for (u32 t = 0; t + 1 < bones; ++t)
        names.push_back(anim.getTrack(t)->name);
    Animator animator;
    animator.setSkeleton(std::make_unique<Animator::Skeleton>(u32(names.size()), names.data(), nullptr),
                         nullptr);
    Animation animation;
    animation.m_boundResource = &anim;
    animation.m_framesPerSecond = anim.getFrameRate();
    animation.m_endFrame = anim.getFrameCount() > 0 ? i32(anim.getFrameCount() & 0x7FFFFFFF) - 1 : 0;
    animation.m_duration =
        anim.getFrameRate() > 0 ? f32(anim.getFrameCount()) / f32(anim.getFrameRate()) : 0.0f;
    animation.m_looping = (size & 1) != 0;
    animation.m_interpolate = (size & 2) != 0;
    animation.m_fixedTimeStep = 0.37f;
    animation.m_weight = animation.m_targetWeight = 1.0f;
    animation.m_playing = true;
    for (u32 t = 0; t < anim.getTrackCount(); ++t)
    {
        const AnimResource::Track* track = anim.getTrack(t);
        animation.m_boneMap.pushBack(track->channels.count() >= AnimResource::SAMPLED_CHANNEL_COUNT
                                         ? animator.getSkeleton()->getBoneIndex(track->nameHash)
                                         : Animation::UNBOUND);
        for (u32 c = 0; c < Animation::CACHED_CHANNELS; ++c)
            animation.m_frameCache.pushBack(0);
    }
    animation.m_frameCacheCount = animation.m_frameCache.count();
    Animation* playing[2] = {&animation, &animation};
    for (int frame = 0; frame < 4; ++frame)
        DefaultAnimMixer::getInstance()->update(&animator, playing, frame < 2 ? 1 : 2);
    return 0;
}
