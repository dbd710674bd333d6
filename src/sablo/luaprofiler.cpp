#include "sablo/luaprofiler.h"

#include "core/Locator.h"
#include "core/THashTable.h"
#include "core/Time.h"
#include "engine/lua/LAllocator.h"
#include "engine/lua/LCallBudget.h"
#include "engine/lua/LEnvironment.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/lua/ScriptManager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace sablo
{
namespace
{
constexpr ZORBEL::u32 NO_FRAME_YET = 0xFFFFFFFFu;
constexpr ZORBEL::u32 BUCKETS = 257;
constexpr const char* ROOT_PREFIX = "shell";
constexpr size_t ROOT_PREFIX_LENGTH = 5;
constexpr const char* ROOT_KEY = "root";
// The registry key of the sentinel whose collection tells that the hooked state closed.
constexpr const char* SENTINEL_KEY = "sablo.luaProfiler.sentinel";
// The registry key of the table that keeps every function the frame cache has seen (and the
// caller its name came from) alive while the profiler runs: the cache is keyed by the addresses
// of their source and name strings, which must not be reused by other strings meanwhile.
constexpr const char* ANCHORS_KEY = "sablo.luaProfiler.anchors";
// Seeds of the path hashes: a trace, an error at its first frame, an error further up.
constexpr ZORBEL::u64 TRACE_SEED = 0x6a09e667f3bcc908ull;
constexpr ZORBEL::u64 FIRST_FRAME_ERROR_SEED = 0xbb67ae8584caa73bull;
constexpr ZORBEL::u64 REJECTED_MARK = 0x3c6ef372fe94f82bull;

const char* const RESOLVE_ROWS[][2] = {
    {"inputlayer:36", "onUpdate"},         {"proxylayer:24", "onUpdate"},
    {"actorclamplayer:26", "onUpdate"},    {"actorglow:131", "update"},
    {"actormoverlayer:32", "onUpdate"},    {"actorslayer:360", "onUpdate"},
    {"boomlayer:27", "onUpdate"},          {"boundslayer:113", "onUpdate"},
    {"headingclamplayer:42", "onUpdate"},  {"lookatlayer:24", "onUpdate"},
    {"squashlayer:44", "onUpdate"},        {"starblendlayer:24", "onUpdate"},
    {"tiltdampeninglayer:22", "onUpdate"}, {"trackinglayer:41", "onUpdate"},
};

using funcCall = luaProfiler::funcCall;
using ErrorFrameObj = luaProfiler::ErrorFrameObj;

// A stack frame's key as the trace spells it, worked out once per function: identified by the
// addresses getinfo "nS" gives (anchored, so that they stay those strings) and its first line.
struct FrameInfo
{
    const char* source = nullptr;
    const char* name = nullptr;
    const char* what = nullptr;
    int line = 0;
    bool used = false;
    bool rejected = false; // a C function the profiler does not follow
    bool resolved = false; // named, or named by the resolve table
    bool root = false;
    ZORBEL::u64 id = 0; // the key text's hash (for a rejected function, its name's)
};

// 64-bit FNV-1a.
ZORBEL::u64 textHash(const char* text)
{
    ZORBEL::u64 h = 0xcbf29ce484222325ull;
    for (; *text; ++text)
        h = (h ^ static_cast<unsigned char>(*text)) * 0x100000001b3ull;
    return h;
}

// Order matters: a trace's hash is its keys' ids folded in turn.
ZORBEL::u64 mix(ZORBEL::u64 h, ZORBEL::u64 v)
{
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    return h;
}

// Records by a trace's hash: a cache in front of the text-keyed tables, so that a known call path
// is found without spelling its trace. Open addressing; it grows only when a path is new.
template <typename T> class PathCache
{
public:
    T* find(ZORBEL::u64 hash) const
    {
        if (m_slots.empty())
            return nullptr;
        hash = hash ? hash : 1;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask)
        {
            if (m_slots[i].hash == hash)
                return m_slots[i].record;
            if (m_slots[i].hash == 0)
                return nullptr;
        }
    }
    void insert(ZORBEL::u64 hash, T* record)
    {
        hash = hash ? hash : 1;
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        place(hash, record);
    }
    void clear()
    {
        m_slots.clear();
        m_count = 0;
    }

private:
    struct Slot
    {
        ZORBEL::u64 hash = 0;
        T* record = nullptr;
    };
    void place(ZORBEL::u64 hash, T* record)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = hash & mask;
        while (m_slots[i].hash != 0 && m_slots[i].hash != hash)
            i = (i + 1) & mask;
        if (m_slots[i].hash == 0)
            ++m_count;
        m_slots[i] = Slot{hash, record};
    }
    void grow()
    {
        std::vector<Slot> old(m_slots.empty() ? 64 : 2 * m_slots.size());
        old.swap(m_slots);
        m_count = 0;
        for (const Slot& slot : old)
        {
            if (slot.hash != 0)
                place(slot.hash, slot.record);
        }
    }
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

struct State
{
    bool running = false;
    ZORBEL::u32 currentFrame = 0;
    ZORBEL::u32 frameStartID = NO_FRAME_YET;
    lua_State* hooked = nullptr;
    const void* sentinel = nullptr;                // the hooked state's sentinel userdata
    bool closing = false;                          // the hooked state is being closed
    const ZORBEL::LAllocator* allocator = nullptr; // the hooked environment's; valid while hooked
    ZORBEL::THashTable<funcCall*> functions{BUCKETS};
    ZORBEL::THashTable<ErrorFrameObj*> errors{BUCKETS};
    std::vector<std::unique_ptr<funcCall>> ownedFunctions;
    std::vector<std::unique_ptr<ErrorFrameObj>> ownedErrors;
    ZORBEL::TArray<float> frameTimes;
    ZORBEL::TArray<luaProfiler::Event> events;
    ZORBEL::THashTable<ZORBEL::String> resolve{BUCKETS};
    luaProfiler::Clock clock = &ZORBEL::Time::now;
    // The frame cache (open addressing, a power of two long) and the path caches.
    std::vector<FrameInfo> frameCache;
    size_t frameCacheCount = 0;
    PathCache<funcCall> functionPaths;
    PathCache<ErrorFrameObj> errorPaths;
    // Reused by every hook event, so that a known call path allocates nothing.
    ZORBEL::String key;
    ZORBEL::String trace;
    ZORBEL::String parentTrace;
    ZORBEL::String parentKey;
    ZORBEL::String part;
};

State& state()
{
    static State s_state;
    return s_state;
}

float seconds(ZORBEL::u64 us)
{
    return static_cast<float>(us) / 1e6f;
}

// The source's file: after the last "/" or "\", up to the first ".", without Lua's "@" or "=".
void fileOf(const char* source, char* out, size_t size)
{
    if (!source)
        source = "";
    if (*source == '@' || *source == '=')
        ++source;
    const char* file = source;
    for (const char* c = source; *c; ++c)
    {
        if (*c == '/' || *c == '\\')
            file = c + 1;
    }
    size_t n = 0;
    while (file[n] && file[n] != '.' && n + 1 < size)
    {
        out[n] = file[n];
        ++n;
    }
    out[n] = '\0';
}

void blockCounts(ZORBEL::u32& blocks, ZORBEL::u32& bytes)
{
    const ZORBEL::LAllocator* allocator = state().allocator;
    blocks = allocator ? allocator->getCurrentBlocksAllocated() : 0;
    bytes = allocator ? allocator->getCurrentBytesAllocated() : 0;
}

ErrorFrameObj* errorRecord(const ZORBEL::String& trace)
{
    State& s = state();
    const ZORBEL::u32 hash = ZORBEL::hashstr(trace.c_str());
    ErrorFrameObj* record = nullptr;
    if (!s.errors.find(hash, &record))
    {
        s.ownedErrors.push_back(std::make_unique<ErrorFrameObj>());
        record = s.ownedErrors.back().get();
        record->name = trace;
        s.errors.insert(hash, record);
    }
    return record;
}

void trackError(ZORBEL::u64 hookStart, ErrorFrameObj* record)
{
    State& s = state();
    const float spent = seconds(s.clock() - hookStart);
    const ZORBEL::u32 n = record->frames.count();
    if (n > 0 && record->frames[n - 1].frame == s.currentFrame)
        record->frames[n - 1].time += spent;
    else
        record->frames.pushBack(luaProfiler::ErrorFrame{s.currentFrame, spent});
}

funcCall* createFunction(const ZORBEL::String& name, const ZORBEL::String& trace, int line, ZORBEL::u32 hash)
{
    State& s = state();
    s.ownedFunctions.push_back(std::make_unique<funcCall>());
    funcCall* record = s.ownedFunctions.back().get();
    record->name = name;
    record->trace = trace;
    record->line = line;
    s.functions.insert(hash, record);
    return record;
}

// What a walk up the stack found: a trace, an error frame (a C function the profiler does not
// follow), or nothing it can tell (no frame at all: left to the spelled trace).
enum EWalk : ZORBEL::u8
{
    WALK_TRACE,
    WALK_ERROR,
    WALK_UNKNOWN,
};
EWalk walkStack(lua_State* L, ZORBEL::u64& hash);

// The error record of the current stack, through the cache when the walk found one.
ErrorFrameObj* currentError(lua_State* L, lua_Debug* ar, EWalk walk, ZORBEL::u64 hash)
{
    State& s = state();
    ErrorFrameObj* record = walk == WALK_ERROR ? s.errorPaths.find(hash) : nullptr;
    if (!record)
    {
        luaProfiler::buildStackTrace(L, ar, s.key, s.trace);
        record = errorRecord(s.trace);
        if (walk == WALK_ERROR)
            s.errorPaths.insert(hash, record);
    }
    return record;
}

void onCall(lua_State* L, lua_Debug* ar, ZORBEL::u64 t0)
{
    State& s = state();
    ZORBEL::u64 hash = 0;
    const EWalk walk = walkStack(L, hash);
    if (walk != WALK_TRACE)
    {
        trackError(t0, currentError(L, ar, walk, hash));
        return;
    }
    funcCall* record = s.functionPaths.find(hash);
    if (!record)
    {
        // A path not met before: its trace is spelled once, and its record found or made by it.
        if (!luaProfiler::buildStackTrace(L, ar, s.key, s.trace))
        {
            trackError(t0, errorRecord(s.trace));
            return;
        }
        const ZORBEL::u32 textHash = ZORBEL::hashstr(s.trace.c_str());
        if (!s.functions.find(textHash, &record))
        {
            record = createFunction(s.key, s.trace, ar->linedefined, textHash);
            luaProfiler::extractParent(s.trace, s.parentTrace, s.parentKey);
            const ZORBEL::u32 parentHash = ZORBEL::hashstr(s.parentTrace.c_str());
            funcCall* parent = nullptr;
            // A path without parents has none to make.
            if (!s.functions.find(parentHash, &parent) && s.parentKey.c_str()[0] != '\0' &&
                std::strcmp(s.parentKey.c_str(), ROOT_KEY) != 0)
                createFunction(s.parentKey, s.parentTrace, ar->linedefined, parentHash);
        }
        s.functionPaths.insert(hash, record);
    }
    blockCounts(record->startBlocks, record->startBytes);
    const ZORBEL::u64 t = s.clock();
    record->startTime = t;
    const ZORBEL::u32 n = record->frames.count();
    if (n > 0 && record->frames[n - 1].frame == s.currentFrame)
    {
        record->frames[n - 1].hookTime += seconds(t - t0);
        return;
    }
    luaProfiler::Frame frame;
    frame.frame = s.currentFrame;
    frame.hookTime = seconds(t - t0);
    ZORBEL::u32 blocks = 0;
    ZORBEL::u32 bytes = 0;
    blockCounts(blocks, bytes);
    frame.blocks = blocks - record->startBlocks;
    frame.bytes = bytes - record->startBytes;
    record->frames.pushBack(frame);
}

void onReturn(lua_State* L, lua_Debug* ar, ZORBEL::u64 t0)
{
    State& s = state();
    // The hook's first reading ends the call: a second one a moment later would only add the
    // clock's own cost to every return.
    const ZORBEL::u64 t1 = t0;
    ZORBEL::u64 hash = 0;
    const EWalk walk = walkStack(L, hash);
    if (walk != WALK_TRACE)
    {
        trackError(t0, currentError(L, ar, walk, hash));
        return;
    }
    funcCall* record = s.functionPaths.find(hash);
    if (!record)
    {
        // Only a call seen before the path was cached (or never seen) gets here: spelled once.
        if (!luaProfiler::buildStackTrace(L, ar, s.key, s.trace) ||
            !s.functions.find(ZORBEL::hashstr(s.trace.c_str()), &record))
        {
            trackError(t0, errorRecord(s.trace));
            return;
        }
        s.functionPaths.insert(hash, record);
    }
    if (record->frames.count() == 0)
    {
        luaProfiler::buildStackTrace(L, ar, s.key, s.trace);
        trackError(t0, errorRecord(s.trace));
        return;
    }
    luaProfiler::Frame& frame = record->frames[record->frames.count() - 1];
    frame.time += seconds(t1 - record->startTime);
    if (s.allocator)
    {
        ZORBEL::u32 blocks = 0;
        ZORBEL::u32 bytes = 0;
        blockCounts(blocks, bytes);
        frame.blocks += blocks - record->startBlocks;
        frame.bytes += bytes - record->startBytes;
    }
    record->startTime = t1;
    frame.hookTime += seconds(s.clock() - t0);
}

void callhook(lua_State* L, lua_Debug* ar)
{
    State& s = state();
    const ZORBEL::u64 t0 = s.clock();
    if (s.frameStartID == NO_FRAME_YET || ar->event == LUA_HOOKTAILRET)
        return;
    if (!lua_getinfo(L, "n", ar) || !ar->name)
        return;
    if (ar->event == LUA_HOOKCALL)
        onCall(L, ar, t0);
    else if (ar->event == LUA_HOOKRET)
        onReturn(L, ar, t0);
}

// The hooked state is closing: its hook goes with it.
int onStateClosed(lua_State* L)
{
    State& s = state();
    if (s.hooked == L && lua_touserdata(L, 1) == s.sentinel)
    {
        s.closing = true;
        luaProfiler::stop(L);
        s.closing = false;
        s.hooked = nullptr;
        s.allocator = nullptr;
    }
    return 0;
}

void addSentinel(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, SENTINEL_KEY);
    if (lua_isuserdata(L, -1))
    {
        state().sentinel = lua_touserdata(L, -1);
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 1);
    state().sentinel = lua_newuserdata(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &onStateClosed);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, SENTINEL_KEY);
}

const ZORBEL::LAllocator* allocatorOf(lua_State* L)
{
    ZORBEL::ScriptManager* scripts = ZORBEL::Locator::find<ZORBEL::ScriptManager>();
    ZORBEL::LEnvironment* environment = scripts ? scripts->getEnvironment() : nullptr;
    return environment && environment->getState() == L ? environment->getAllocator() : nullptr;
}

// The resolve table's key of a function: its file, ":" and its first line.
ZORBEL::u32 resolveHash(const char* file, int line)
{
    char key[160];
    size_t n = 0;
    while (file[n] && n < sizeof(key) - 16)
    {
        key[n] = file[n];
        ++n;
    }
    key[n++] = ':';
    // The line, written by hand: this runs for every unnamed frame of every hook event.
    char digits[12];
    int count = 0;
    unsigned value = line < 0 ? 0u - static_cast<unsigned>(line) : static_cast<unsigned>(line);
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    if (line < 0)
        key[n++] = '-';
    while (count > 0)
        key[n++] = digits[--count];
    key[n] = '\0';
    return ZORBEL::hashstr(key);
}

// The name of a stack frame: its debug name, the resolve table's, or "unknown<line N>" (only
// spelt out when spelled is set: an unresolved frame that is not the first is left out of
// every trace, so its name is never read).
bool frameName(const lua_Debug& ar, const char* file, ZORBEL::String& out, bool spelled)
{
    if (ar.name)
    {
        out.copy(ar.name);
        return true;
    }
    if (const ZORBEL::String* name = state().resolve.get(resolveHash(file, ar.linedefined)))
    {
        out.copy(*name);
        return true;
    }
    if (spelled)
        out.format("unknown<line %d>", ar.linedefined);
    else
        out.copy("unknown");
    return false;
}

// Whether text begins with the root prefix in any letter case (ASCII: the locale's comparison
// costs more than the rest of the key on every hook event).
bool hasRootPrefix(const char* text)
{
    for (size_t i = 0; i < ROOT_PREFIX_LENGTH; ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != ROOT_PREFIX[i])
            return false;
    }
    return true;
}

// The frame's key into out; false when it is a C function the profiler does not follow. Without
// spelled, an unresolved frame's key is cut short after "unknown": enough to tell a root key.
bool frameKey(const lua_Debug& ar, ZORBEL::String& name, ZORBEL::String& out, bool& resolved,
              bool spelled = true)
{
    char file[128];
    const bool isC = ar.what && ar.what[0] == 'C' && ar.what[1] == '\0';
    if (isC)
    {
        if (!ar.name ||
            (std::strcmp(ar.name, "update") != 0 && std::strcmp(ar.name, "updateLayersNative") != 0))
            return false;
        std::memcpy(file, "native", sizeof("native"));
    }
    else
    {
        fileOf(ar.source, file, sizeof(file));
    }
    resolved = frameName(ar, file, name, spelled);
    out.copy(file);
    out.append(":");
    out.append(name);
    if (hasRootPrefix(out.c_str()))
        out.copy(ROOT_KEY);
    return true;
}

// Keeps the frame's function alive in the registry's anchor table.
void anchorFunction(lua_State* L, const lua_Debug& frame)
{
    lua_Debug copy = frame;
    if (!lua_getinfo(L, "f", &copy))
        return;
    lua_getfield(L, LUA_REGISTRYINDEX, ANCHORS_KEY);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, -2);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_pop(L, 2);
}

size_t frameSlot(const lua_Debug& ar, size_t mask)
{
    ZORBEL::u64 h = reinterpret_cast<uintptr_t>(ar.source) * 0x9e3779b97f4a7c15ull;
    h ^= reinterpret_cast<uintptr_t>(ar.name) * 0xc2b2ae3d27d4eb4full;
    h ^= static_cast<ZORBEL::u64>(static_cast<unsigned>(ar.linedefined)) * 0x165667b19e3779f9ull;
    return static_cast<size_t>(h ^ (h >> 29)) & mask;
}

bool sameFrame(const FrameInfo& info, const lua_Debug& ar)
{
    return info.source == ar.source && info.name == ar.name && info.what == ar.what &&
           info.line == ar.linedefined;
}

void growFrameCache()
{
    State& s = state();
    std::vector<FrameInfo> old(s.frameCache.empty() ? 256 : 2 * s.frameCache.size());
    old.swap(s.frameCache);
    const size_t mask = s.frameCache.size() - 1;
    for (const FrameInfo& info : old)
    {
        if (!info.used)
            continue;
        lua_Debug ar{};
        ar.source = info.source;
        ar.name = info.name;
        ar.what = info.what;
        ar.linedefined = info.line;
        size_t i = frameSlot(ar, mask);
        while (s.frameCache[i].used)
            i = (i + 1) & mask;
        s.frameCache[i] = info;
    }
}

// The frame's key, from the cache; a function met for the first time is keyed once and anchored
// with its caller (whose code its name comes from).
const FrameInfo& frameInfo(lua_State* L, int level, const lua_Debug& ar)
{
    State& s = state();
    if (!s.frameCache.empty())
    {
        const size_t mask = s.frameCache.size() - 1;
        for (size_t i = frameSlot(ar, mask); s.frameCache[i].used; i = (i + 1) & mask)
        {
            if (sameFrame(s.frameCache[i], ar))
                return s.frameCache[i];
        }
    }
    FrameInfo info;
    info.source = ar.source;
    info.name = ar.name;
    info.what = ar.what;
    info.line = ar.linedefined;
    info.used = true;
    bool resolved = false;
    if (frameKey(ar, s.part, s.parentKey, resolved))
    {
        info.resolved = resolved;
        info.root = std::strcmp(s.parentKey.c_str(), ROOT_KEY) == 0;
        info.id = textHash(s.parentKey.c_str());
    }
    else
    {
        info.rejected = true;
        info.id = textHash(ar.name ? ar.name : "?");
    }
    anchorFunction(L, ar);
    lua_Debug caller;
    if (lua_getstack(L, level + 1, &caller))
        anchorFunction(L, caller);
    if (2 * (s.frameCacheCount + 1) > s.frameCache.size())
        growFrameCache();
    const size_t mask = s.frameCache.size() - 1;
    size_t i = frameSlot(ar, mask);
    while (s.frameCache[i].used)
        i = (i + 1) & mask;
    s.frameCache[i] = info;
    ++s.frameCacheCount;
    return s.frameCache[i];
}

// The walk buildStackTrace makes, folding each frame's cached key into a hash instead of
// spelling the trace: the same frames count, so equal hashes mean equal traces.
EWalk walkStack(lua_State* L, ZORBEL::u64& hash)
{
    lua_Debug frame;
    if (!lua_getstack(L, 0, &frame) || !lua_getinfo(L, "nS", &frame))
        return WALK_UNKNOWN;
    const FrameInfo& first = frameInfo(L, 0, frame);
    if (first.rejected)
    {
        hash = mix(FIRST_FRAME_ERROR_SEED, first.id);
        return WALK_ERROR;
    }
    hash = mix(TRACE_SEED, first.id);
    bool atRoot = first.root;
    for (int level = 1; !atRoot && lua_getstack(L, level, &frame); ++level)
    {
        if (!lua_getinfo(L, "nS", &frame))
            break;
        const FrameInfo& info = frameInfo(L, level, frame);
        if (info.rejected)
        {
            hash = mix(hash, REJECTED_MARK);
            return WALK_ERROR;
        }
        atRoot = info.root;
        if (info.resolved || atRoot)
            hash = mix(hash, info.id);
    }
    return WALK_TRACE;
}

void clearCaches()
{
    State& s = state();
    s.frameCache.clear();
    s.frameCacheCount = 0;
    s.functionPaths.clear();
    s.errorPaths.clear();
}
} // namespace

void luaProfiler::start(lua_State* L)
{
    State& s = state();
    if (s.running || !L)
        return;
    s.functions.clear();
    s.errors.clear();
    s.ownedFunctions.clear();
    s.ownedErrors.clear();
    s.frameTimes.clear();
    s.events.clear();
    s.frameStartID = NO_FRAME_YET;
    s.currentFrame = 0;
    for (const auto& row : RESOLVE_ROWS)
        addResolveName(row[0], row[1]);
    s.running = true;
    s.hooked = L;
    s.allocator = allocatorOf(L);
    addSentinel(L);
    clearCaches();
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, ANCHORS_KEY);
    // Through the call budget, so that a call running now keeps its time bound beside the profiler.
    ZORBEL::LCallBudget::setScriptHook(L, &callhook, LUA_MASKCALL | LUA_MASKRET, 0);
}

void luaProfiler::stop(lua_State* L)
{
    State& s = state();
    if (!s.running)
        return;
    const float now = seconds(s.clock());
    bool found = false;
    for (ZORBEL::u32 i = 0; i < s.events.count(); ++i)
    {
        if (std::strcmp(s.events[i].name.c_str(), "end") == 0)
        {
            s.events[i].time = now;
            found = true;
            break;
        }
    }
    if (!found)
        s.events.pushBack(Event{ZORBEL::String("end"), now});
    s.running = false;
    lua_State* hooked = L ? L : s.hooked;
    clearCaches();
    if (hooked)
    {
        // A closing state frees its registry itself, and runs no more calls to bound.
        if (s.closing)
            lua_sethook(hooked, nullptr, 0, 0);
        else
        {
            ZORBEL::LCallBudget::setScriptHook(hooked, nullptr, 0, 0);
            lua_pushnil(hooked);
            lua_setfield(hooked, LUA_REGISTRYINDEX, ANCHORS_KEY);
        }
    }
}

bool luaProfiler::canStop(lua_State*)
{
    return state().frameTimes.count() > 0 && state().events.count() > 0;
}

bool luaProfiler::isRunning()
{
    return state().running;
}

void luaProfiler::setFrame(ZORBEL::u32 frame, float time)
{
    State& s = state();
    if (!s.running)
        return;
    if (s.frameStartID == NO_FRAME_YET)
    {
        s.frameStartID = frame;
        s.events.pushBack(Event{ZORBEL::String("start"), time});
    }
    s.currentFrame = frame - s.frameStartID;
    s.frameTimes.pushBack(time);
}

void luaProfiler::setSegment(const ZORBEL::String& name, float time)
{
    if (state().running)
        state().events.pushBack(Event{name, time});
}

void luaProfiler::addResolveName(const char* key, const char* name)
{
    const ZORBEL::u32 hash = ZORBEL::hashstr(key);
    State& s = state();
    // Cached keys may carry the old name.
    s.frameCache.clear();
    s.frameCacheCount = 0;
    if (ZORBEL::String* existing = s.resolve.get(hash))
        existing->copy(name);
    else
        s.resolve.insert(hash, ZORBEL::String(name));
}

bool luaProfiler::resolveName(int line, const char* source, ZORBEL::String& out, int)
{
    char file[128];
    fileOf(source, file, sizeof(file));
    char key[256];
    std::snprintf(key, sizeof(key), "%s:%d", file, line);
    const ZORBEL::String* name = state().resolve.get(ZORBEL::hashstr(key));
    if (!name)
        return false;
    out.copy(*name);
    return true;
}

ZORBEL::String luaProfiler::buildKeyString(const char* name, const char* source)
{
    char file[128];
    fileOf(source, file, sizeof(file));
    ZORBEL::String key(file);
    key.append(":");
    key.append(name ? name : "");
    return key;
}

bool luaProfiler::buildStackTrace(lua_State* L, lua_Debug* ar, ZORBEL::String& key, ZORBEL::String& trace)
{
    State& s = state();
    lua_Debug frame;
    if (!lua_getstack(L, 0, &frame) || !lua_getinfo(L, "nS", &frame))
    {
        trace.copy("?");
        return false;
    }
    bool resolved = false;
    if (!frameKey(frame, s.part, key, resolved))
    {
        trace.copy(frame.name ? frame.name : "?");
        return false;
    }
    (void)ar;
    trace.copy(key);
    trace.append("[");
    bool first = true;
    bool atRoot = std::strcmp(key.c_str(), ROOT_KEY) == 0;
    ZORBEL::String& frameKeyText = s.parentKey;
    for (int level = 1; !atRoot && lua_getstack(L, level, &frame); ++level)
    {
        if (!lua_getinfo(L, "nS", &frame))
            break;
        if (!frameKey(frame, s.part, frameKeyText, resolved, false))
        {
            trace.append("]");
            return false;
        }
        atRoot = std::strcmp(frameKeyText.c_str(), ROOT_KEY) == 0;
        if (resolved || atRoot)
        {
            if (!first)
                trace.append(";");
            trace.append(frameKeyText);
            first = false;
        }
    }
    trace.append("]");
    return true;
}

void luaProfiler::extractParent(const ZORBEL::String& trace, ZORBEL::String& parentTrace,
                                ZORBEL::String& parentKey)
{
    const char* text = trace.c_str();
    const char* open = std::strchr(text, '[');
    parentTrace.clear();
    parentKey.clear();
    if (!open)
        return;
    const char* keyStart = open + 1;
    const char* keyEnd = keyStart;
    while (*keyEnd && *keyEnd != ';' && *keyEnd != ']')
        ++keyEnd;
    char buffer[1024];
    const size_t keyLength = std::min(static_cast<size_t>(keyEnd - keyStart), sizeof(buffer) - 1);
    std::memcpy(buffer, keyStart, keyLength);
    buffer[keyLength] = '\0';
    parentKey.copy(buffer);
    parentTrace.copy(buffer);
    if (*keyEnd == ';')
    {
        parentTrace.append("[");
        parentTrace.append(keyEnd + 1);
    }
}

const luaProfiler::funcCall* luaProfiler::findFunction(const char* trace)
{
    funcCall* record = nullptr;
    state().functions.find(ZORBEL::hashstr(trace), &record);
    return record;
}

const luaProfiler::ErrorFrameObj* luaProfiler::findError(const char* trace)
{
    ErrorFrameObj* record = nullptr;
    state().errors.find(ZORBEL::hashstr(trace), &record);
    return record;
}

ZORBEL::u32 luaProfiler::getFunctionCount()
{
    return static_cast<ZORBEL::u32>(state().ownedFunctions.size());
}

ZORBEL::u32 luaProfiler::getErrorCount()
{
    return static_cast<ZORBEL::u32>(state().ownedErrors.size());
}

const ZORBEL::TArray<luaProfiler::Event>& luaProfiler::getEvents()
{
    return state().events;
}

const ZORBEL::TArray<float>& luaProfiler::getFrameTimes()
{
    return state().frameTimes;
}

ZORBEL::String luaProfiler::report(ZORBEL::u32 top)
{
    std::vector<std::pair<double, const funcCall*>> totals;
    for (const std::unique_ptr<funcCall>& record : state().ownedFunctions)
    {
        double total = 0.0;
        for (ZORBEL::u32 i = 0; i < record->frames.count(); ++i)
            total += record->frames[i].time;
        totals.emplace_back(total, record.get());
    }
    std::stable_sort(totals.begin(), totals.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    ZORBEL::String out;
    char line[64];
    for (size_t i = 0; i < totals.size() && i < top; ++i)
    {
        std::snprintf(line, sizeof(line), "%9.3f ms  ", totals[i].first * 1000.0);
        out.append(line);
        out.append(totals[i].second->trace);
        out.append("\n");
    }
    return out;
}

void luaProfiler::setClock(Clock clock)
{
    state().clock = clock ? clock : &ZORBEL::Time::now;
}

void luaProfiler::reset()
{
    State& s = state();
    if (s.running && s.hooked)
        stop(s.hooked);
    s.running = false;
    s.hooked = nullptr;
    s.allocator = nullptr;
    s.functions.clear();
    s.errors.clear();
    s.ownedFunctions.clear();
    s.ownedErrors.clear();
    s.frameTimes.clear();
    s.events.clear();
    s.frameStartID = NO_FRAME_YET;
    clearCaches();
}
} // namespace sablo
