#pragma once

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "engine/resources/ResourceHandle.h"

namespace ZORBEL
{
class AnimResource;
class Animator;

// One playing instance of an animation resource inside an animator. Scripts set speed, pause,
// weight, fades, interpolation and fixed steps directly on these fields.
struct Animation
{
    static constexpr u32 UNBOUND = 0xFFFFFFFFu;
    // Channels per track in the frame cache: position, rotation, scale, visibility.
    static constexpr u32 CACHED_CHANNELS = 4;

    ResourceHandle m_resource;
    String m_name;
    i32 m_startFrame = 0; // inclusive, in the resource's frame numbers
    i32 m_endFrame = 0;
    u32 m_framesPerSecond = 0;
    f32 m_duration = 0.0f; // seconds; 0 when the resource has no frame rate
    bool m_looping = false;
    f32 m_speed = 1.0f;
    f32 m_weight = 0.0f;
    f32 m_targetWeight = 0.0f;
    f32 m_fadeRate = 0.0f; // weight per second; 0 jumps to the target at the next step
    f32 m_time = 0.0f;     // seconds since the start frame
    bool m_playing = false;
    // Per track of the resource: the bone it drives or UNBOUND. Empty until the first play.
    TArray<u32> m_boneMap;
    // Per track and cached channel: the key used last, so sampling moves on from it.
    TArray<u32> m_frameCache;
    u32 m_frameCacheCount = 0;
    u32 m_sampleIndex = 0;
    f32 m_fixedTimeStep = 0.0f; // above 0 it replaces the frame's elapsed time
    bool m_paused = false;
    bool m_interpolate = true;
    Animator* m_owner = nullptr; // not owned
    // The loaded resource the bone map was built for; the handle keeps it alive.
    const AnimResource* m_boundResource = nullptr;

    // The loaded resource, or null.
    const AnimResource* getResource() const;
    bool isBound() const { return m_boundResource != nullptr && m_boundResource == getResource(); }
};
} // namespace ZORBEL
