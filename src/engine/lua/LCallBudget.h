#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

#include <chrono>

struct lua_State;
struct lua_Debug;

namespace ZORBEL
{
class LMemoryLimit;

// Bounds how long one call from the engine into a state's scripts may run, so that an endless
// loop in a story callback fails that call instead of hanging the player. Scripts run in the
// interpreter only, so a count hook sees every loop; past the budget the hook raises an error,
// which takes the usual error path of the call (reported, and the engine goes on). One per state.
class LCallBudget
{
public:
    // Generous: a story callback runs for milliseconds.
    static constexpr double DEFAULT_SECONDS = 10.0;
    // Instructions between two looks at the clock.
    static constexpr int CHECK_INTERVAL = 10000;
    // The error of a call past its budget (the seconds), which the story player also reports as
    // the story's error state.
    static constexpr const char* EXPIRED_FORMAT = "script call ran past its time budget of %.1f s";

    // The state's budget, made with the state so that no call ever needs to allocate it.
    static LCallBudget* get(lua_State* L);

    // Seconds one outermost call may run; 0 or less turns the budget off.
    void setSeconds(double seconds) { m_seconds = seconds; }
    double getSeconds() const { return m_seconds; }
    // The state's memory limit, held strictly while a call runs (see LMemoryLimit).
    void setMemoryLimit(LMemoryLimit* limit) { m_memory = limit; }
    // Calls that ran out of time since the state was made.
    u32 getExpiredCount() const { return m_expired; }

    // Brackets one engine-to-script call. The outermost scope of a state starts the clock; the
    // calls a script makes back into the engine, and from there on into scripts, share it.
    class Scope : NonCopyable
    {
    public:
        explicit Scope(lua_State* L);
        ~Scope();

    private:
        lua_State* m_L;
        LCallBudget* m_budget;
    };

    // Brackets a binding that drives the renderer from inside a script call. The engine's own
    // allocations there may use the memory limit's reserve, so no "not enough memory" is raised
    // part-way through a frame; scripts the renderer calls back are still bounded by their own
    // protected calls.
    class EngineSection : NonCopyable
    {
    public:
        explicit EngineSection(lua_State* L);
        ~EngineSection();

    private:
        LMemoryLimit* m_memory;
        bool m_wasStrict;
    };

    // Sets a hook of the state's own (the story layer's profiler), in place of `lua_sethook`. While
    // a call runs, the budget keeps its bound beside that hook instead of being replaced by it.
    static void setScriptHook(lua_State* L, void (*hook)(lua_State*, lua_Debug*), int mask, int count);

private:
    // Line events between two looks at the clock while a call and return hook is in force.
    static constexpr u32 LINE_CHECK_INTERVAL = 1000;

    static void onHook(lua_State* L, lua_Debug* ar);
    static void onHookBeside(lua_State* L, lua_Debug* ar);
    // Installs the budget's hook for a running call, beside the state's own hook if it has one.
    void arm(lua_State* L);
    void expire(lua_State* L);

    double m_seconds = DEFAULT_SECONDS;
    LMemoryLimit* m_memory = nullptr;
    u32 m_depth = 0;
    u32 m_expired = 0;
    bool m_expiredThisCall = false;
    std::chrono::steady_clock::time_point m_deadline;
    void (*m_previousHook)(lua_State*, lua_Debug*) = nullptr;
    int m_previousMask = 0;
    int m_previousCount = 0;
    u32 m_lineTicks = 0;
    u32 m_lineInterval = LINE_CHECK_INTERVAL;
};
} // namespace ZORBEL
