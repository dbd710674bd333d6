#pragma once

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"

struct lua_State;
struct lua_Debug;

namespace sablo
{
// A call-hook profiler of the story's Lua code. While it runs it sums, per frame, the time spent
// in each Lua function (keyed by its call path), the hook's own time and the allocator's change,
// and keeps a timeline of events (start, end, segments). Events it cannot attribute are kept as
// error frames. Everything stays in memory; report() gives a text read-out. Main thread only.
class luaProfiler
{
public:
    struct Frame
    {
        ZORBEL::u32 frame = 0;
        float time = 0.0f;     // seconds inside the function in that frame
        float hookTime = 0.0f; // seconds the hook spent on its calls
        ZORBEL::u32 blocks = 0;
        ZORBEL::u32 bytes = 0;
    };
    struct funcCall
    {
        ZORBEL::String name;  // the function's key
        ZORBEL::String trace; // the call trace
        int line = 0;
        ZORBEL::u64 startTime = 0; // the hook clock's microseconds when the last call began
        ZORBEL::u32 startBlocks = 0;
        ZORBEL::u32 startBytes = 0;
        ZORBEL::TArray<Frame> frames;
    };
    struct ErrorFrame
    {
        ZORBEL::u32 frame = 0;
        float time = 0.0f;
    };
    struct ErrorFrameObj
    {
        ZORBEL::String name;
        ZORBEL::TArray<ErrorFrame> frames;
    };
    struct Event
    {
        ZORBEL::String name;
        float time = 0.0f;
    };
    // The hook's clock in microseconds; tests inject their own.
    using Clock = ZORBEL::u64 (*)();

    static void start(lua_State* L);
    static void stop(lua_State* L);
    static bool canStop(lua_State* L);
    static bool isRunning();
    static void setFrame(ZORBEL::u32 frame, float time);
    static void setSegment(const ZORBEL::String& name, float time);

    static void addResolveName(const char* key, const char* name);
    static bool resolveName(int line, const char* source, ZORBEL::String& out, int);
    static ZORBEL::String buildKeyString(const char* name, const char* source);
    static bool buildStackTrace(lua_State* L, lua_Debug* ar, ZORBEL::String& key, ZORBEL::String& trace);
    static void extractParent(const ZORBEL::String& trace, ZORBEL::String& parentTrace,
                              ZORBEL::String& parentKey);

    // Read-out.
    static const funcCall* findFunction(const char* trace);
    static const ErrorFrameObj* findError(const char* trace);
    static ZORBEL::u32 getFunctionCount();
    static ZORBEL::u32 getErrorCount();
    static const ZORBEL::TArray<Event>& getEvents();
    static const ZORBEL::TArray<float>& getFrameTimes();
    // The call traces with the most time over all frames, one line each ("%9.3f ms  trace"),
    // at most top of them.
    static ZORBEL::String report(ZORBEL::u32 top);

    static void setClock(Clock clock);
    // Stops and frees every record.
    static void reset();
};
} // namespace sablo
