#pragma once

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "sablo/quaternion.h"
#include "sablo/srt.h"

struct lua_State;

namespace ZORBEL
{
class SceneGraph;
}

// Process-wide state and hooks of the story layer. One story's Lua state is served at a time, on
// the main thread, so the statics here are not guarded; they outlive a story (a second story in
// the process finds them as the first left them).
namespace sablo
{
// The Lua-profiler switch; off at start. The profiler itself starts at the script's next
// call of sablo.init while the switch is on.
void enableLuaProfiler(bool on);
bool isLuaProfilerEnabled();

// Once per frame, before the script's update: hands the profiler the frame number, then counts
// the frame.
void frameBegin();
// When a script makes a segment current: the profiler notes its name.
void setSegmentName(const ZORBEL::String& name);
// Seconds as a single-precision float: the engine's clock while it runs at a fixed step,
// otherwise the monotonic clock counted from process start.
float hiresTime();
// The engine clock's seconds and its last frame's step (0 without a clock): the layers that run
// on the engine's time rather than the rig's.
float engineSeconds();
float engineFrameSeconds();

// The Lua state the layer code reads and writes, and its stack top, recorded by the camera rig.
extern lua_State* s_luaState;
extern ZORBEL::i32 s_luaTop;
// A stack of pop counts: a block of nested table reads pops what it pushed when it ends.
extern ZORBEL::TArray<ZORBEL::u32> s_localTableCount;
// The scene the layers search by name; null until a script sets one that resolves.
extern ZORBEL::SceneGraph* s_sceneGraph;
extern SRT s_camera;
extern Quaternion s_rollQuat;
extern float s_rollAngle;
extern ZORBEL::u32 s_frameID;
} // namespace sablo
