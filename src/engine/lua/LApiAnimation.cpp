/*
 * Exposes an animation to Lua. Each function pops an LApiAnimation carrier and its arguments with
 * LUtil::pop and resolves the carrier to a live Animation. It then either writes the animation's
 * fields directly or forwards the call to the animator that owns it. A handle that no longer
 * resolves makes setters and actions do nothing and makes getters push a fixed fallback. Time is
 * kept in seconds in m_time. Frame calls convert through m_framesPerSecond and m_startFrame, and
 * the time, frame and progress setters leave m_time within [0, duration) whenever the duration is
 * positive.
 */
#include "engine/lua/LApiAnimation.h"

#include "engine/lua/LBind.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Animator.h"

#include <cmath>

namespace ZORBEL
{
namespace
{
// The time of x seconds from the start: wrapped into the duration, a negative x counted back
// from the end. An animation of no duration stays at 0 (fmod by 0 would give NaN).
f32 wrapTime(const Animation& animation, f32 x)
{
    const f32 duration = animation.m_duration;
    // The negated test also catches a NaN duration; a NaN or infinite x gives 0 instead of a NaN
    // from fmod.
    if (!(duration > 0.0f) || !std::isfinite(x))
        return 0.0f;
    if (x < 0.0f)
        x = duration - x;
    // Example: duration 2 and x 5 give 1.
    return std::fmod(x, duration);
}

// The time of a frame number of the resource.
f32 frameTime(const Animation& animation, i32 frame)
{
    if (animation.m_framesPerSecond == 0)
        return 0.0f;
    // Example: start frame 10 at 24 frames per second puts frame 34 at (34 - 10) / 24 = 1 second,
    // before the wrap into the duration.
    return wrapTime(animation, f32(frame - animation.m_startFrame) / f32(animation.m_framesPerSecond));
}

// The time rounded to the nearest frame, counted from the start frame.
i32 currentFrame(const Animation& animation)
{
    const f32 fps = f32(animation.m_framesPerSecond);
    if (!(fps > 0.0f))
        return 0;
    // Adding half a frame before the floor rounds to the nearest frame: at 24 fps, 1.02 s is 24.48
    // frames and gives floor(24.98) = 24, while 1.03 s (24.72) gives 25.
    return i32(std::floor((animation.m_time + 0.5f / fps) * fps));
}

// Binds a setter: reads the animation and one value, and applies it when the handle resolves.
template <typename T, typename F> int setter(lua_State* L, F apply)
{
    LApiAnimation a;
    T value{};
    LUtil::pop(L, a, value);
    // A dead handle skips apply; the popped value is discarded either way.
    if (Animation* animation = a.resolveAs<Animation>())
        apply(*animation, value);
    return 0;
}

// Binds a getter: the value of a live animation, else the given default.
template <typename T, typename F> int getter(lua_State* L, F read, T fallback)
{
    LApiAnimation a;
    LUtil::pop(L, a);
    const Animation* animation = a.resolveAs<Animation>();
    // Exactly one value is pushed, so Lua always gets a result: the fallback for a dead handle.
    LUtil::pushType(L, animation ? read(*animation) : fallback);
    return 1;
}

template <typename F> int action(lua_State* L, F apply)
{
    LApiAnimation a;
    LUtil::pop(L, a);
    if (Animation* animation = a.resolveAs<Animation>())
        apply(*animation);
    return 0;
}

void step(Animation& animation, i32 frames)
{
    // Moves from the rounded current frame by whole frames and stores the time that frameTime
    // gives for the result.
    i32 frame = currentFrame(animation) + frames;
    if (frame < 0)
        frame = frame - animation.m_startFrame + animation.m_endFrame;
    animation.m_time = frameTime(animation, frame);
}

void fade(Animation& animation, f32 seconds, f32 from, f32 to)
{
    // The weight jumps to the starting value at once. The rate is per second, so 0.5 seconds gives
    // 2, and a fade of zero or fewer seconds gives rate 0.
    animation.m_weight = from;
    animation.m_targetWeight = to;
    animation.m_fadeRate = seconds > 0.0f ? 1.0f / seconds : 0.0f;
}

int setRate(lua_State* L)
{
    return setter<f32>(L, [](Animation& x, f32 v) { x.m_speed = v; });
}
int getRate(lua_State* L)
{
    return getter<f32>(
        L, [](const Animation& x) { return x.m_speed; }, 0.0f);
}
int setPaused(lua_State* L)
{
    return setter<bool>(L, [](Animation& x, bool v) { x.m_paused = v; });
}
int isPaused(lua_State* L)
{
    return getter<bool>(
        L, [](const Animation& x) { return x.m_paused; }, false);
}
int rewind(lua_State* L)
{
    return action(L, [](Animation& x) { x.m_time = 0.0f; });
}
int ffwd(lua_State* L)
{
    // Setting the time to the full duration makes isDone true and isPlaying false until the time
    // changes.
    return action(L, [](Animation& x) { x.m_time = x.m_duration; });
}
int setTime(lua_State* L)
{
    return setter<f32>(L, [](Animation& x, f32 t) { x.m_time = wrapTime(x, t); });
}
int getTime(lua_State* L)
{
    return getter<f32>(
        L, [](const Animation& x) { return x.m_time; }, 0.0f);
}

int setFrame(lua_State* L)
{
    return setter<int>(L,
                       [](Animation& x, int f)
                       {
                           if (f < 0)
                               f = x.m_endFrame + f - x.m_startFrame;
                           // A frame before the start counts back from the end, as a negative time does.
                           x.m_time = frameTime(x, f);
                       });
}

int getFrame(lua_State* L)
{
    // -1 marks a dead handle; a live animation with no positive frame rate reports 0.
    return getter<int>(
        L, [](const Animation& x) { return int(currentFrame(x)); }, -1);
}
int getStartFrame(lua_State* L)
{
    return getter<int>(
        L, [](const Animation& x) { return int(x.m_startFrame); }, 0);
}
int getStopFrame(lua_State* L)
{
    return getter<int>(
        L, [](const Animation& x) { return int(x.m_endFrame); }, 0);
}

int getNumFrames(lua_State* L)
{
    // The count is the difference of the two frames, so a range of 10 to 34 reports 24.
    return getter<int>(
        L, [](const Animation& x) { return int(x.m_endFrame - x.m_startFrame); }, 0);
}

int setProgress(lua_State* L)
{
    // Progress is a fraction of the duration: 1.5 with a 4-second duration gives 6 seconds, which
    // wraps to 2.
    return setter<f32>(L, [](Animation& x, f32 p) { x.m_time = wrapTime(x, p * x.m_duration); });
}

int getProgress(lua_State* L)
{
    // A duration of zero or less reports progress 0 instead of dividing by it.
    return getter<f32>(
        L, [](const Animation& x) { return x.m_duration > 0.0f ? x.m_time / x.m_duration : 0.0f; }, 0.0f);
}

int getDuration(lua_State* L)
{
    return getter<f32>(
        L, [](const Animation& x) { return x.m_duration; }, 0.0f);
}

int getFramesPerSecond(lua_State* L)
{
    return getter<unsigned>(
        L, [](const Animation& x) { return unsigned(x.m_framesPerSecond); }, 0u);
}

int setWeight(lua_State* L)
{
    return setter<f32>(L, [](Animation& x, f32 v) { x.m_weight = v; });
}
int getWeight(lua_State* L)
{
    return getter<f32>(
        L, [](const Animation& x) { return x.m_weight; }, 0.0f);
}
int fadeIn(lua_State* L)
{
    return setter<f32>(L, [](Animation& x, f32 t) { fade(x, t, 0.0f, 1.0f); });
}
int fadeOut(lua_State* L)
{
    return setter<f32>(L, [](Animation& x, f32 t) { fade(x, t, 1.0f, 0.0f); });
}
int setInterpolate(lua_State* L)
{
    return setter<bool>(L, [](Animation& x, bool v) { x.m_interpolate = v; });
}
int isInterpolated(lua_State* L)
{
    return getter<bool>(
        L, [](const Animation& x) { return x.m_interpolate; }, false);
}

int isPlaying(lua_State* L)
{
    // Playing needs both the flag and a time short of the duration, so an animation whose time has
    // reached its duration reads as not playing even with m_playing set.
    return getter<bool>(
        L, [](const Animation& x) { return x.m_playing && x.m_time < x.m_duration; }, false);
}

int isLooping(lua_State* L)
{
    return getter<bool>(
        L, [](const Animation& x) { return x.m_looping; }, false);
}
int isDone(lua_State* L)
{
    return getter<bool>(
        L, [](const Animation& x) { return x.m_time >= x.m_duration; }, false);
}
int setFixedTimeStep(lua_State* L)
{
    return setter<f32>(L, [](Animation& x, f32 v) { x.m_fixedTimeStep = v; });
}
int getFixedTimeStep(lua_State* L)
{
    return getter<f32>(
        L, [](const Animation& x) { return x.m_fixedTimeStep; }, 0.0f);
}

int setFixedFrameStep(lua_State* L)
{
    // A negative step would run the clock backwards; it is taken as no fixed step.
    return setter<int>(
        L, [](Animation& x, int n)
        { x.m_fixedTimeStep = n > 0 && x.m_framesPerSecond > 0 ? f32(n) / f32(x.m_framesPerSecond) : 0.0f; });
}

int getFixedFrameStep(lua_State* L)
{
    // Converts back by flooring seconds times frame rate, so a step of 0.1 s at 24 fps reports
    // floor(2.4) = 2.
    return getter<int>(
        L, [](const Animation& x) { return int(std::floor(x.m_fixedTimeStep * f32(x.m_framesPerSecond))); },
        0);
}

int stepForward(lua_State* L)
{
    return setter<int>(L, [](Animation& x, int n) { step(x, n); });
}
int stepBackward(lua_State* L)
{
    // The count is negated and passed to step, so stepBackward(3) equals stepForward(-3).
    return setter<int>(L, [](Animation& x, int n) { step(x, -n); });
}

int play(lua_State* L)
{
    bool restart = false;
    LApiAnimation a;
    // The restart flag is read only when a second argument is given; settop drops anything past
    // it, so the pop sees exactly two values.
    if (lua_gettop(L) >= 2)
    {
        lua_settop(L, 2);
        LUtil::pop(L, a, restart);
    }
    else
        LUtil::pop(L, a);
    Animation* animation = a.resolveAs<Animation>();
    // Playback goes through the owning animator by the animation's name, so an animation with no
    // owner ignores play.
    if (animation && animation->m_owner)
        animation->m_owner->play(animation->m_name.c_str(), restart);
    return 0;
}

int stop(lua_State* L)
{
    return action(L,
                  [](Animation& x)
                  {
                      // Stop clears both weights and the playing flag but keeps m_time.
                      x.m_weight = 0.0f;
                      x.m_targetWeight = 0.0f;
                      x.m_playing = false;
                  });
}

int crossfade(lua_State* L)
{
    LApiAnimation a;
    f32 seconds = 0.0f;
    bool sync = false;
    LUtil::pop(L, a, seconds, sync);
    Animation* animation = a.resolveAs<Animation>();
    // As with play, the crossfade is handed to the owner by name, with seconds and sync passed
    // through unchanged.
    if (animation && animation->m_owner)
        animation->m_owner->crossfade(animation->m_name.c_str(), seconds, sync);
    return 0;
}

} // namespace

// The table ends with a null pair, the end marker that Lua's registration functions expect;
// destroy frees the carrier's handle through LBind.
const luaL_Reg LApiAnimation::FUNCTIONS[] = {
    {"setRate", setRate},
    {"getRate", getRate},
    {"setPaused", setPaused},
    {"isPaused", isPaused},
    {"rewind", rewind},
    {"ffwd", ffwd},
    {"setTime", setTime},
    {"getTime", getTime},
    {"setFrame", setFrame},
    {"getFrame", getFrame},
    {"getStartFrame", getStartFrame},
    {"getStopFrame", getStopFrame},
    {"getNumFrames", getNumFrames},
    {"setProgress", setProgress},
    {"getProgress", getProgress},
    {"getDuration", getDuration},
    {"getFramesPerSecond", getFramesPerSecond},
    {"setWeight", setWeight},
    {"getWeight", getWeight},
    {"fadeIn", fadeIn},
    {"fadeOut", fadeOut},
    {"setInterpolate", setInterpolate},
    {"isInterpolated", isInterpolated},
    {"isPlaying", isPlaying},
    {"isLooping", isLooping},
    {"isDone", isDone},
    {"setFixedTimeStep", setFixedTimeStep},
    {"getFixedTimeStep", getFixedTimeStep},
    {"setFixedFrameStep", setFixedFrameStep},
    {"getFixedFrameStep", getFixedFrameStep},
    {"stepForward", stepForward},
    {"stepBackward", stepBackward},
    {"play", play},
    {"stop", stop},
    {"crossfade", crossfade},
    {"destroy", LBind::freeHandle<LApiAnimation>},
    {nullptr, nullptr},
};
} // namespace ZORBEL
