/*
 * Runs the script application: it parses command-line options, starts a story package in a Lua
 * environment and passes engine callbacks on to same-named functions of the script's global
 * Application table. Each callback goes through beginCall, which pushes that table, then pops one
 * value after its call, and it does nothing when no environment exists. onInitialize prepares the
 * file roots, a streamed start-up, the allocator and environment, the persisted state and app.lua
 * in that order, and only then calls Application.onInitialize. Frame statistics are created at
 * start, updated each frame and dropped at terminate, after the state is flushed.
 */
#include "engine/lua/LApplication.h"

#include "graphics/osd/OSDWrapper.h"
#include "audio/AudioDevice.h"

#include "core/FileSystemLocator.h"
#include "core/GlobalTime.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/NetworkFileSystem.h"
#include "core/Time.h"
#include "engine/EngineLocator.h"
#include "engine/InputManager.h"
#include "engine/resources/ResourceManager.h"
#include "engine/videocube/VideoCubeManager.h"
#include "engine/lua/CrashDump.h"
#include "engine/lua/LBlockAllocator.h"
#include "engine/lua/LCallBudget.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LPersistState.h"
#include "engine/lua/LStackChecker.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LuaHooks.h"
#include "engine/lua/ScriptManager.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderState.h"
#include "stattracker/Stat.h"
#include "stattracker/StatTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace ZORBEL
{

namespace
{
// Bounds of the time scale from -timescale and the speed keys, 1/16 to 16: halving at 0.0625 or
// doubling at 16 leaves the scale where it is.
constexpr f32 MIN_TIME_SCALE = 0.0625f;
constexpr f32 MAX_TIME_SCALE = 16.0f;
// Used by a bare -fixedtimestep, a sixtieth of a second in milliseconds; any given value is raised
// to at least 1 ms.
constexpr f32 DEFAULT_FIXED_STEP_MS = 16.666666f;
constexpr f32 MIN_FIXED_STEP_MS = 1.0f;

// Block counts of the Lua allocator's size classes, smallest first.
constexpr size_t LUA_BLOCK_COUNTS[] = {25000, 10000, 8192, 8192, 1024, 1024, 256, 64, 32, 10, 4, 3, 1};

// The time-scale keys of the input manager.
constexpr EKey KEY_SLOWER = static_cast<EKey>(46);
constexpr EKey KEY_FASTER = static_cast<EKey>(48);
constexpr EKey KEY_NORMAL_SPEED = static_cast<EKey>(49);

// One statistic's name and whether it starts as an unsigned value rather than a float.
struct StatRow
{
    const char* name;
    bool isUnsigned;
};

// The frame statistics in creation order; the index is the slot of the application's table.
constexpr StatRow STAT_ROWS[LApplication::STAT_COUNT] = {
    {"rawfps", false},      {"avgfps", false},      {"minfps", false},   {"maxfps", false},
    {"rawms", false},       {"avgms", false},       {"minms", false},    {"maxms", false},
    {"fcount", true},       {"tsecs", false},       {"memusage", false}, {"memblocks", true},
    {"dltmemusage", false}, {"dltmemblocks", true},
};

// Slots that updateStats writes by index; they must follow the order of STAT_ROWS, and slots 0 to
// 7 follow the order of the FPS values read there.
enum EStatSlot : u32
{
    STAT_RAW_FPS = 0,
    STAT_AVG_FPS = 1,
    STAT_MIN_FPS = 2,
    STAT_MAX_FPS = 3,
    STAT_RAW_MS = 4,
    STAT_AVG_MS = 5,
    STAT_MIN_MS = 6,
    STAT_MAX_MS = 7,
    STAT_FRAME_COUNT = 8,
    STAT_SECONDS = 9,
};

bool isOn(const String& value)
{
    // Case-insensitive, so On and ON count; any other text, off and 1 included, gives false.
    return ::strcasecmp(value.c_str(), "on") == 0;
}

Time* globalClock()
{
    GlobalTime* global = Locator::m_cachedGlobalTime;
    return global ? global->getTime(0) : nullptr;
}

// With no shared directory the bare name is used; with shared set to /data, persist.lua becomes
// /data/persist.lua.
String stateFilePath(const String& shared, const char* name)
{
    String path;
    if (!shared.hasText())
        path = name;
    else
        path.format("%s/%s", shared.c_str(), name);
    return path;
}
} // namespace

// Set only when the object under construction is already Application::s_instance, and cleared only
// by that object's destructor; get() returns it.
LApplication* LApplication::s_running = nullptr;

LApplication::LApplication()
{
    if (Application::s_instance == this)
        s_running = this;
}

LApplication::~LApplication()
{
    if (s_running == this)
        s_running = nullptr;
}

LApplication* LApplication::get()
{
    return s_running;
}

bool LApplication::onParseCommandLine(const String* args, u32 count)
{
    // The whole command line, joined with spaces, goes to the crash record before any option is
    // read.
    String joined;
    for (u32 i = 0; i < count; ++i)
    {
        if (i != 0)
            joined.append(" ");
        joined.append(args[i]);
    }
    CrashDump::get().setCommandLine(joined.c_str());

    // Each parse starts again from the defaults: -zip off, -persist on, scale 1 and a fixed step
    // of 0.
    m_options = LPlatformOptions();
    m_zip = false;
    m_persist = true;
    m_timeScale = 1.0f;
    m_fixedTimeStep = 0.0f;
    struct TextOption
    {
        const char* name;
        String* value;
    };
    const TextOption texts[] = {
        {"-package", &m_options.package}, {"-scene", &m_options.scene},   {"-segment", &m_options.segment},
        {"-config", &m_options.config},   {"-root", &m_options.root},     {"-shared", &m_options.shared},
        {"-reason", &m_options.reason},   {"-record", &m_options.record}, {"-replay", &m_options.replay},
    };
    // Arguments that match no option are skipped one at a time; a text option at the end with no
    // value following is consumed and changes nothing.
    for (u32 i = 0; i < count; ++i)
    {
        const String& arg = args[i];
        const bool hasValue = i + 1 < count;
        bool matched = false;
        for (const TextOption& option : texts)
        {
            if (arg == option.name)
            {
                matched = true;
                // The next argument is taken even when it starts with a dash: -scene -zip makes
                // -zip the scene.
                if (hasValue)
                    *option.value = args[++i];
                break;
            }
        }
        if (matched)
            continue;
        // These read on or off from the next argument; any text but on turns the option off, and
        // with no next argument the option keeps its default.
        if (arg == "-zip" || arg == "-persist" || arg == "-primetime")
        {
            if (!hasValue)
                continue;
            const bool on = isOn(args[++i]);
            if (arg == "-zip")
                m_zip = on;
            else if (arg == "-persist")
                m_persist = on;
            else
                m_options.primeTime = on;
        }
        else if (arg == "-timescale")
        {
            m_timeScale = 1.0f;
            // A value is taken only when it does not start with a dash, so a negative number is
            // never read: -timescale 100 gives 16, and -timescale abc reads 0 through atof and
            // clamps it to 0.0625.
            if (hasValue && args[i + 1].c_str()[0] != '-')
                m_timeScale = std::clamp(static_cast<f32>(std::atof(args[++i].c_str())), MIN_TIME_SCALE,
                                         MAX_TIME_SCALE);
        }
        else if (arg == "-luabudget" && hasValue)
        {
            // Not a number leaves the default; a negative one turns the bound off like 0.
            char* end = nullptr;
            const double seconds = std::strtod(args[i + 1].c_str(), &end);
            // Accepted only when the whole text parses: 2.5 is taken, while 2.5s or an empty text
            // is refused.
            if (end != args[i + 1].c_str() && *end == '\0' && std::isfinite(seconds))
                m_options.callBudgetSeconds = seconds;
            else
                Log::warning("LApplication: -luabudget '%s' is not a number of seconds", args[i + 1].c_str());
            // The value is consumed whether it was accepted or refused.
            ++i;
        }
        else if (arg == "-luamemory" && hasValue)
        {
            char* end = nullptr;
            const double megabytes = std::strtod(args[i + 1].c_str(), &end);
            // Negative, non-finite or huge values are refused; 64 becomes 64 * 1024 * 1024 =
            // 67108864 bytes.
            if (end != args[i + 1].c_str() && *end == '\0' && std::isfinite(megabytes) && megabytes >= 0.0 &&
                megabytes < 1.0e9)
                m_options.memoryLimitBytes = static_cast<size_t>(megabytes * 1024.0 * 1024.0);
            else
                Log::warning("LApplication: -luamemory '%s' is not a number of megabytes",
                             args[i + 1].c_str());
            ++i;
        }
        else if (arg == "-fixedtimestep")
        {
            // A bare -fixedtimestep, or one followed by another option, uses the default;
            // -fixedtimestep 0.5 is raised to 1 ms.
            m_fixedTimeStep = DEFAULT_FIXED_STEP_MS;
            if (hasValue && args[i + 1].c_str()[0] != '-')
                m_fixedTimeStep = std::max(static_cast<f32>(std::atof(args[++i].c_str())), MIN_FIXED_STEP_MS);
        }
    }
    // The base class still sees every argument, including those consumed here.
    return Application::onParseCommandLine(args, count);
}

bool LApplication::onInitialize()
{
    m_quit = false;
    // The root directory is created through the local file system and becomes its working
    // directory.
    if (m_options.root.hasText())
    {
        if (FileSystem* local = FileSystemLocator::getSpecific<LocalFileSystem>())
        {
            local->createPath(m_options.root.c_str());
            local->setcwd(m_options.root.c_str());
        }
        // Sound files reach the device as native paths; the root is passed on all the same.
        if (AudioDevice* audio = EngineLocator::m_cachedAudioDevice)
            audio->setMediaRoot(m_options.root);
    }

    FileSystem* fs = FileSystemLocator::getDefault();
    if (fs && fs->castTo<NetworkFileSystem>())
    {
        const LuaHooks& hooks = LuaHooks::registered();
        if (!hooks.streamedStart)
        {
            Log::error("LApplication: a streamed story without a streamed start-up");
            return false;
        }
        if (!hooks.streamedStart(m_manifestPath, m_firstChunkLimit))
            return false;
    }

    ScriptManager* scripts = Locator::find<ScriptManager>();
    // Start-up needs both a package and a script manager; with a manager but no package, its
    // environment is set to null before failing.
    if (!m_options.package.hasText() || !scripts)
    {
        if (scripts)
            scripts->setEnvironment(nullptr);
        Log::error("LApplication: no story package to run");
        return false;
    }
    if (ResourceManager* resources = EngineLocator::m_cachedResourceMgr)
        resources->addSearchPackage(m_options.package);
    createStats();

    // The allocator is built before the environment and passed to it through release(); the
    // environment also gets the parsed options.
    auto allocator = std::make_unique<LBlockAllocator>(LUA_BLOCK_COUNTS, std::size(LUA_BLOCK_COUNTS));
    scripts->setEnvironment(std::make_unique<LEnvZorbel>("Application", allocator.release(), &m_options));
    LEnvironment* env = scripts->getEnvironment();
    // The hook for adding bindings before any script runs; this class adds none.
    onRegisterLuaEnv(env);
    lua_State* L = env->getState();

    // The persisted state loads before app.lua runs; a failed load ends start-up, and without a
    // local file system loading is skipped.
    if (m_persist)
    {
        FileSystem* local = FileSystemLocator::getSpecific<LocalFileSystem>();
        if (local &&
            !LPersistState::load(L, local, getPersistFilename().c_str(), getChecksumFilename().c_str()))
            return false;
    }

    String appScript;
    appScript.format("%s/scripts/app.lua", m_options.package.c_str());
    if (!env->runFile(appScript.c_str()))
        return false;
    lua_gc(L, LUA_GCCOLLECT, 0);

    // onReshape with the window size runs only when Application.onInitialize returned true;
    // start-up succeeds either way.
    bool started = false;
    if (lua_State* state = beginCall())
    {
        started = LUtil::call<bool>(state, "onInitialize");
        lua_pop(state, 1);
    }
    if (started)
        onReshape(m_windowSize.width, m_windowSize.height);

    if (Time* clock = globalClock())
    {
        clock->setScale(m_timeScale);
        // Milliseconds to thousandths: the default 16.666666 ms becomes 16666, and no
        // -fixedtimestep option gives 0.
        clock->setFixedStep(static_cast<u32>(m_fixedTimeStep * 1000.0f));
    }
    return true;
}

void LApplication::onPause() {}

void LApplication::onResume() {}

void LApplication::onTerminate()
{
    // The script's onTerminate runs before flushPersist asks it for the state to save.
    if (lua_State* L = beginCall())
    {
        LUtil::call<void>(L, "onTerminate");
        lua_pop(L, 1);
    }
    flushPersist();
    destroyStats();
}

void LApplication::onReshape(u32 width, u32 height)
{
    // The base handler runs first, then the script is told the new size.
    Application::onReshape(width, height);
    if (lua_State* L = beginCall())
    {
        LUtil::call<void>(L, "onReshape", width, height);
        lua_pop(L, 1);
    }
}

void LApplication::onRotation(EDeviceRotation rotation)
{
    if (lua_State* L = beginCall())
    {
        LUtil::call<void>(L, "onRotation", static_cast<int>(rotation));
        lua_pop(L, 1);
    }
}

void LApplication::onUpdate()
{
    if (LuaHooks::registered().frameBegin)
        LuaHooks::registered().frameBegin();
    // Statistics are updated and reported before the script's onUpdate runs.
    updateStats();
    StatTracker::report();

    lua_State* L = beginCall();
    if (!L)
        return;
    LUtil::call<void>(L, "onUpdate");
    lua_pop(L, 1);
    // After the script update the speed keys halve, double or reset the clock's scale within its
    // bounds, and the input is cleared even when there is no clock.
    if (InputManager* input = Locator::find<InputManager>())
    {
        if (Time* clock = globalClock())
        {
            if (input->getKeyDown(KEY_SLOWER, 0))
                clock->setScale(std::max(clock->getScale() * 0.5f, MIN_TIME_SCALE));
            if (input->getKeyDown(KEY_FASTER, 0))
                clock->setScale(std::min(clock->getScale() * 2.0f, MAX_TIME_SCALE));
            if (input->getKeyDown(KEY_NORMAL_SPEED, 0))
                clock->setScale(1.0f);
        }
        input->clear();
    }
}

void LApplication::onRender()
{
    lua_State* L = beginCall();
    if (!L)
        return;
    // Subdivision meshes refine while their instances render, so their batch step has nothing
    // to do; movie frames are uploaded in their players' late update, so this upload does nothing.
    OSDWrapper::processBatches();
    VideoCubeManager* videoCubes = Locator::find<VideoCubeManager>();
    if (videoCubes)
        videoCubes->uploadTextures();
    if (RenderDevice* device = EngineLocator::m_cachedRenderDevice)
    {
        // The device is reset to its default state and cleared to transparent black before the
        // script draws.
        device->setRenderState(RenderState::DEFAULT, false);
        device->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        device->clear(3);
    }
    LUtil::call<void>(L, "onRender");
    lua_pop(L, 1);
    // The profile stats are drawn after the script's onRender.
    if (videoCubes)
        videoCubes->displayProfileStats(10, 120);
}

bool LApplication::forwardTouch(const char* name, u32 id, f32 x, f32 y, i64 timeMs, i32 detail)
{
    lua_State* L = beginCall();
    if (!L)
        return false;
    // The time is cut to 32 bits before it reaches Lua as an int: 4294967396 ms arrives as 100.
    const bool result = LUtil::call<bool>(L, name, id, x, y, static_cast<int>(static_cast<i32>(timeMs)),
                                          static_cast<int>(detail));
    lua_pop(L, 1);
    return result;
}

bool LApplication::onTouchDown(u32 id, f32 x, f32 y, i64 timeMs, i32 detail)
{
    return forwardTouch("onTouchDown", id, x, y, timeMs, detail);
}

bool LApplication::onTouchUp(u32 id, f32 x, f32 y, i64 timeMs, i32 detail)
{
    return forwardTouch("onTouchUp", id, x, y, timeMs, detail);
}

bool LApplication::onTouchMove(u32 id, f32 x, f32 y, i64 timeMs, i32 detail)
{
    return forwardTouch("onTouchMove", id, x, y, timeMs, detail);
}

bool LApplication::onTextInput(u32)
{
    return false;
}

void LApplication::endTrailer()
{
    if (lua_State* L = beginCall())
    {
        LUtil::call<void>(L, "endTrailer");
        lua_pop(L, 1);
    }
}

void LApplication::startShow(int a, int b, int c, int d, int e, int f, int g, int h)
{
    if (lua_State* L = beginCall())
    {
        LUtil::call<void>(L, "startShow", a, b, c, d, e, f, g, h);
        lua_pop(L, 1);
    }
}

void LApplication::onRegisterLuaEnv(LEnvironment*) {}

LEnvironment* LApplication::environment() const
{
    ScriptManager* scripts = Locator::find<ScriptManager>();
    return scripts ? scripts->getEnvironment() : nullptr;
}

// On success the Application global is left pushed, and each caller pops it after its call.
lua_State* LApplication::beginCall() const
{
    LEnvironment* env = environment();
    if (!env)
        return nullptr;
    lua_State* L = env->getState();
    LUtil::getGlobal(L, "Application");
    return L;
}

// One Stat per STAT_ROWS entry, the unsigned rows starting at 0u and the rest at 0.0f; the segment
// stats are found later by updateStats.
void LApplication::createStats()
{
    for (u32 i = 0; i < STAT_COUNT; ++i)
    {
        const CSV::Variant initial = STAT_ROWS[i].isUnsigned ? CSV::Variant(0u) : CSV::Variant(0.0f);
        m_stats[i] = std::make_unique<Stat>(STAT_ROWS[i].name, initial, false);
    }
    m_segmentStat = nullptr;
    m_segmentTimeStat = nullptr;
}

void LApplication::destroyStats()
{
    for (auto& stat : m_stats)
        stat.reset();
    m_segmentStat = nullptr;
    m_segmentTimeStat = nullptr;
}

void LApplication::updateStats()
{
    // Nothing to update before createStats or after destroyStats, both of which leave the first
    // slot empty.
    if (!m_stats[0])
        return;
    ++*m_stats[STAT_FRAME_COUNT]->get();
    Time* clock = globalClock();
    *m_stats[STAT_SECONDS]->get() = CSV::Variant(clock ? clock->getSeconds() : 0.0f);

    m_fps.sample();
    const f32 values[] = {m_fps.getRawFps(), m_fps.getAverageFps(), m_fps.getMinFps(), m_fps.getMaxFps(),
                          m_fps.getRawMs(),  m_fps.getAverageMs(),  m_fps.getMinMs(),  m_fps.getMaxMs()};
    // Fills slots 0 to 7 from values in the same order as the slot numbers.
    for (u32 i = STAT_RAW_FPS; i <= STAT_MAX_MS; ++i)
        *m_stats[i]->get() = CSV::Variant(values[i]);

    // Copied from the frame after each first exists, so the record names the segment being
    // played.
    CrashDump& record = CrashDump::get();
    // A stat not yet found is looked up again each frame; once it is found, its value is copied
    // from the following frame on.
    if (m_segmentStat)
        record.setSegment(m_segmentStat->peek().getText());
    else
        m_segmentStat = StatTracker::findStat("segment");
    if (m_segmentTimeStat)
        record.segmentTime = m_segmentTimeStat->peek().getFloat();
    else
        m_segmentTimeStat = StatTracker::findStat("segmentTime");
}

String LApplication::getPersistFilename() const
{
    return stateFilePath(m_options.shared, "persist.lua");
}

String LApplication::getChecksumFilename() const
{
    return stateFilePath(m_options.shared, "persist.chk");
}

void LApplication::flushPersist()
{
    LEnvironment* env = environment();
    FileSystem* local = FileSystemLocator::getSpecific<LocalFileSystem>();
    if (!env || !local)
        return;
    lua_State* L = env->getState();
    ZORBEL_LUA_STACK_CHECK(L);
    LUtil::getGlobal(L, "Serialize");
    // Without a Serialize table or a savePersist function the saved state stays as it was.
    if (!lua_istable(L, -1))
        return;
    LUtil::getField(L, -1, "savePersist");
    if (!lua_isfunction(L, -1))
        return;
    // Called by hand rather than through LUtil::call: a result that is not a string must keep
    // the earlier state, where a conversion would store an empty one.
    LUtil::pushMessageHandler(L);
    // Moves the message handler below the function, so pcall finds it at top minus one.
    lua_insert(L, -2);
    const int handler = lua_gettop(L) - 1;
    int status = 0;
    {
        // The call runs inside the Lua call budget's scope, which closes before the result is
        // read.
        LCallBudget::Scope budget(L);
        status = lua_pcall(L, 0, 1, handler);
    }
    if (status != 0 || lua_type(L, -1) != LUA_TSTRING)
    {
        Log::error("LApplication: Serialize.savePersist gave no state; the earlier state stays");
        return;
    }
    const String state(lua_tostring(L, -1));
    // Both the state file name and the checksum file name go to LPersistState, with the local file
    // system.
    LPersistState::save(local, getPersistFilename().c_str(), getChecksumFilename().c_str(), state);
}
} // namespace ZORBEL
