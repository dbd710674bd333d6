#pragma once

// Process-wide switches of the story layer. One story's Lua state is served at a time, on the
// main thread, so the statics here are not guarded.
namespace sablo
{
// The Lua-profiler switch; off at start. The profiler itself starts at the script's next
// call of sablo.init while the switch is on.
void enableLuaProfiler(bool on);
bool isLuaProfilerEnabled();
} // namespace sablo
