/*
 * Opens an LEnvZorbel over a temporary story tree and checks, from scripts, what the environment
 * allows. That covers module loading, the Platform table, __status, the binding of the engine
 * types, the removed library functions, the confinement of file access, the refusal of bytecode,
 * and how runFile and runString report failure. SetUp builds the tree, makes the story directory
 * the working directory and registers a local file system before opening the environment. TearDown
 * undoes these in reverse, closing the environment before the file systems are terminated.
 */
#include "LuaTestSupport.h"

#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/TObjectManager.h"
#include "engine/lua/LApiObject.h"
#include "engine/lua/LEngineTypes.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LUtil.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace ZORBEL::test
{
namespace
{
// A story root with scripts, its shared directory beside it, and a file outside both; the root is
// the working directory and the local file system the default, as when a story plays.
class LuaEnvironment : public LuaFixture<>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The package is story/show, with story/common beside it and shared outside the root.
        // outside.lua, the sibling story/other and the stray story/evil.lua are there to be
        // refused, and broken.lua fails to parse.
        std::filesystem::create_directories(m_dir.file("story/show/scripts/a"));
        std::filesystem::create_directories(m_dir.file("story/common/scripts"));
        std::filesystem::create_directories(m_dir.file("shared"));
        TempDir::write(m_dir.file("story/show/scripts/a/b.lua"), "return 'module b'");
        TempDir::write(m_dir.file("story/show/scripts/broken.lua"), "return (");
        TempDir::write(m_dir.file("story/common/scripts/zorbel.lua"), "return 'common'");
        TempDir::write(m_dir.file("story/show/data.txt"), "line one\nline two\n");
        TempDir::write(m_dir.file("shared/persist.lua"), "return 42");
        TempDir::write(m_dir.file("outside.lua"), "escaped = true return 'outside'");
        // Beside the story under the same root: another story and a stray script.
        std::filesystem::create_directories(m_dir.file("story/other/scripts"));
        TempDir::write(m_dir.file("story/other/scripts/app.lua"), "escaped = true return 'other'");
        TempDir::write(m_dir.file("story/evil.lua"), "escaped = true return 'evil'");
        // Relative paths such as 'show/scripts/a/b' resolve against this directory, the story
        // root.
        m_cwd = std::make_unique<WorkingDirectory>(m_dir.file("story"));
        ASSERT_TRUE(FileSystemLocator::addFileSystem(new LocalFileSystem()));
        m_options.root = m_dir.file("story").c_str();
        m_options.shared = m_dir.file("shared").c_str();
        m_options.reason = "browser_play";
        m_options.package = "show";
        openEnvironment(&m_options);
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        // The environment closes first, while the file systems it may read through are still
        // registered.
        closeEnvironment();
        FileSystemLocator::terminate();
        m_cwd.reset();
    }

    TempDir m_dir;
    std::unique_ptr<WorkingDirectory> m_cwd;
    LPlatformOptions m_options;
};

TEST_F(LuaEnvironment, RequireReadsNameDotLuaAndNamesTheChunkAfterTheModule)
{
    // A module name maps to name.lua under the root, and the prefix "common:" reaches the common
    // scripts directory.
    EXPECT_TRUE(check("require('show/scripts/a/b') == 'module b'"));
    EXPECT_TRUE(check("require('common:scripts/zorbel') == 'common'"));
    ASSERT_EQ(run("f = loadfile('show/scripts/a/b.lua')"), "");
    // The chunk name is '@' followed by the path, so tracebacks name the file.
    EXPECT_TRUE(check("f() == 'module b' and debug.getinfo(f).source == '@show/scripts/a/b.lua'"));
    EXPECT_EQ(run("package.loaded['show/scripts/a/b'] = nil; info = nil\n"
                  "local m = require('show/scripts/a/b')"),
              "");
    // The sandbox drops the third and fourth loaders, leaving two.
    EXPECT_TRUE(check("package.loaders[1] ~= nil and #package.loaders == 2"));
}

TEST_F(LuaEnvironment, MissingAndBrokenFilesRaiseTheLoaderText)
{
    // A missing module reports its own name after the tab. A broken one reports the parse message,
    // which starts with the module name and line.
    EXPECT_EQ(run("require('show/scripts/none')"),
              "error loading module 'show/scripts/none':\n\tshow/scripts/none");
    // loadfile raises instead of returning nil, so the message carries the calling chunk's
    // position.
    EXPECT_EQ(run("loadfile('show/scripts/none.lua')"),
              "test:1: error loading module 'show/scripts/none.lua':\n\tshow/scripts/none.lua");
    const std::string broken = run("require('show/scripts/broken')");
    EXPECT_EQ(broken.rfind("error loading module 'show/scripts/broken':\n\tshow/scripts/broken:1:", 0), 0u)
        << broken;
    // The engine loader answers first, so a module that is only preloaded is never reached (a bare
    // name lies in the root, outside the story's own directory).
    EXPECT_EQ(run("require('ffi')"),
              "error loading module 'ffi':\n\taccess outside the story's directories refused: 'ffi.lua'");
    EXPECT_EQ(run("package.preload.extra = function() return 1 end require('extra')"),
              "error loading module 'extra':\n\taccess outside the story's directories refused: 'extra.lua'");
    EXPECT_EQ(run("require('show/ffi')"), "error loading module 'show/ffi':\n\tshow/ffi");
    // A module already in package.loaded is returned without asking any loader.
    EXPECT_TRUE(check("require('string') == string")); // already loaded: no loader asked
}

TEST_F(LuaEnvironment, PlatformDescribesTheEngineAndTheOptions)
{
    EXPECT_TRUE(
        check("Platform.iOS == true and Platform.win32 == false and Platform.candidate == true"
              " and Platform.primeTime == true and Platform.videoSplitYUV == true and Platform.branch == 'M'"
              " and Platform.reason == 'browser_play' and Platform.package == 'show' and Platform.scene == ''"
              " and Platform.version == '(M) v1.0b1 C' and Platform.versionApi == '1'"
              " and Platform.versionPatch == '' and Platform.description == ''"));
    EXPECT_TRUE(check("Platform.root == '" + m_dir.file("story") + "' and Platform.shared == '" +
                      m_dir.file("shared") + "'"));
    // A second environment reads the options when it is created, so Platform.primeTime follows the
    // change.
    m_options.primeTime = false;
    LEnvZorbel other("Other", new LAllocator(), &m_options);
    evalLua(other.getState(), "Platform.primeTime");
    EXPECT_TRUE(lua_isboolean(other.getState(), -1) && !lua_toboolean(other.getState(), -1));
}

TEST_F(LuaEnvironment, StatusAnswersOnlyForLiveEngineObjects)
{
    TObjectManager<void> handles;
    int object = 0;
    LApiObject carrier;
    carrier.newHandle(&object, TObjectHandle<void>::INVALID);
    ASSERT_TRUE(carrier.isAlive());
    // __status checks only that the handle is alive: the int behind this handle is not a
    // transform.
    LUtil::pushNativeType_(L, carrier.getHandle().getValue(), "LApiTransform");
    lua_setglobal(L, "t");
    EXPECT_TRUE(check("__status(t) == t"));
    // A table, a number or no argument gives zero values, not nil.
    EXPECT_TRUE(check("select('#', __status({})) == 0 and select('#', __status(5)) == 0"
                      " and select('#', __status()) == 0"));
    carrier.freeHandle();
    EXPECT_TRUE(check("select('#', __status(t)) == 0"));
}

TEST_F(LuaEnvironment, TheEngineTypesAreBoundInOrderWithTheirBases)
{
    const LEngineTypes::Row* rows = LEngineTypes::getRows();
    const char* const expectedOrder[LEngineTypes::COUNT] = {"Object",
                                                            "Memory",
                                                            "Stat",
                                                            "StatLogger",
                                                            "System",
                                                            "Log",
                                                            "FPS",
                                                            "Time",
                                                            "HitchProfiler",
                                                            "ResourceGroup",
                                                            "FileSystem",
                                                            "StoryManager",
                                                            "StoryFSM",
                                                            "Scene",
                                                            "Transform",
                                                            "Actor",
                                                            "Camera",
                                                            "Animation",
                                                            "Material",
                                                            "Light",
                                                            "VideoCubePlayer",
                                                            "TrackingCamera",
                                                            "ParticleEmitter",
                                                            "Texture",
                                                            "RenderTarget",
                                                            "PostEffect",
                                                            "RenderView",
                                                            "Renderer",
                                                            "RenderDebug",
                                                            "FlipbookSampler",
                                                            "AudioEmitter",
                                                            "Sound",
                                                            "Input",
                                                            "Sensor",
                                                            "Replay"};
    for (u32 i = 0; i < LEngineTypes::COUNT; ++i)
    {
        // The order is fixed: each row must have a global table under its Lua name and a class
        // table in the registry.
        EXPECT_STREQ(rows[i].luaName, expectedOrder[i]) << i;
        const std::string name = rows[i].luaName;
        EXPECT_TRUE(check("type(" + name + ") == 'table' and debug.getinfo ~= nil")) << name;
        lua_getfield(L, LUA_REGISTRYINDEX, rows[i].className);
        EXPECT_TRUE(lua_istable(L, -1)) << rows[i].className;
        lua_pop(L, 1);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, "LApiTransform");
    lua_setglobal(L, "transformClass");
    lua_getfield(L, LUA_REGISTRYINDEX, "LApiObject");
    lua_setglobal(L, "objectClass");
    // Transform subclasses share LApiTransform as their base, other objects use LApiObject
    // directly, and modules without a carrier class have no base.
    EXPECT_TRUE(check("Actor.__base == transformClass and Camera.__base == transformClass"
                      " and Light.__base == transformClass and ParticleEmitter.__base == transformClass"
                      " and Transform.__base == objectClass and Scene.__base == objectClass"
                      " and Sound.__base == objectClass and Memory.__base == nil and Log.__base == nil"));
    // The written modules bind their functions; every other row names its gap, or is filled by the
    // story player's registration from above.
    const std::set<std::string> written = {
        "Memory",      "Stat",           "StatLogger",      "System",          "Log",
        "FPS",         "Time",           "HitchProfiler",   "ResourceGroup",   "Replay",
        "Input",       "Sensor",         "FileSystem",      "Scene",           "Transform",
        "Actor",       "Camera",         "Animation",       "Material",        "Light",
        "Texture",     "RenderTarget",   "PostEffect",      "RenderView",      "Renderer",
        "RenderDebug", "TrackingCamera", "ParticleEmitter", "FlipbookSampler", "AudioEmitter",
        "Sound",       "VideoCubePlayer"};
    // With 35 rows and 32 written modules, 3 rows have no functions: Object, StoryManager and
    // StoryFSM. Requiring every written row to have functions, together with the equality below,
    // means exactly the written rows have them.
    u32 unwritten = 0;
    for (u32 i = 0; i < LEngineTypes::COUNT; ++i)
    {
        unwritten += rows[i].functions == nullptr ? 1 : 0;
        if (written.count(rows[i].luaName))
        {
            EXPECT_NE(rows[i].functions, nullptr) << rows[i].luaName;
        }
    }
    // Rows filled in by the story player from above may count as unbound less often than they lack
    // functions, hence the bound.
    EXPECT_LE(LEngineTypes::getUnboundCount(), unwritten);
    EXPECT_EQ(unwritten, LEngineTypes::COUNT - static_cast<u32>(written.size()));
}

TEST_F(LuaEnvironment, TheSandboxRemovesWhatEscapesTheStory)
{
    // Each of these either reaches outside the story (processes, files by name, native code) or
    // reaches Lua internals that can bypass the sandbox.
    const char* const removed[] = {"os.execute",
                                   "os.exit",
                                   "os.remove",
                                   "os.rename",
                                   "os.tmpname",
                                   "io.popen",
                                   "package.loadlib",
                                   "package.preload.ffi",
                                   "debug.sethook",
                                   "debug.setupvalue",
                                   "debug.setlocal",
                                   "debug.getregistry",
                                   "debug.setmetatable",
                                   "debug.upvaluejoin",
                                   "package.loaders[3]",
                                   "package.loaders[4]",
                                   "debug.getmetatable",
                                   "jit.attach",
                                   "newproxy"};
    for (const char* name : removed)
        EXPECT_TRUE(check(std::string(name) + " == nil")) << name;
    // Each removal is per function: the same libraries keep their harmless members.
    const char* const kept[] = {"debug.traceback", "debug.getinfo", "os.time",       "os.clock",
                                "io.open",         "io.lines",      "string.format", "bit.band",
                                "jit.version",     "math.floor",    "table.insert"};
    for (const char* name : kept)
        EXPECT_TRUE(check(std::string(name) + " ~= nil")) << name;
}

TEST_F(LuaEnvironment, PathsOutsideTheStoryAreRefusedNamingThePath)
{
    const std::string outside = m_dir.file("outside.lua");
    // The path is normalised before the check, so '..' cannot climb out, and the message names the
    // path as the script wrote it.
    EXPECT_EQ(run("require('../outside')"),
              "error loading module '../outside':\n\taccess outside the story's directories refused: "
              "'../outside.lua'");
    EXPECT_NE(run("loadfile('" + outside + "')").find("refused: '" + outside + "'"), std::string::npos);
    EXPECT_NE(run("dofile('scripts/../../outside.lua')").find("refused"), std::string::npos);
    // No refused chunk ran any of its code.
    EXPECT_TRUE(check("escaped == nil"));
    // io.open reports refusal the Lua way, as nil plus a message, while io.lines, io.input and
    // io.output raise.
    EXPECT_TRUE(check("select(2, io.open('/etc/passwd')):find(\"refused: '/etc/passwd'\") ~= nil"));
    EXPECT_NE(run("io.lines('../outside.lua')"), "");
    EXPECT_NE(run("io.input('/etc/hostname')"), "");
    EXPECT_NE(run("io.output('../written.txt')"), "");
    // The refused io.output created no file.
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("written.txt")));
    // A link inside the story that points out of it is followed before the check.
    std::filesystem::create_symlink(m_dir.path(), m_dir.file("story/show/link"));
    EXPECT_NE(run("loadfile('link/outside.lua')").find("refused"), std::string::npos);

    // Inside the root and the shared directory, built from Platform as scripts do.
    EXPECT_TRUE(check("dofile(Platform.shared .. '/persist.lua') == 42"));
    EXPECT_TRUE(check("io.open(Platform.root .. '/show/data.txt'):read('*l') == 'line one'"));
    EXPECT_EQ(run("n = 0 for line in io.lines('show/data.txt') do n = n + 1 end assert(n == 2)"), "");
    EXPECT_EQ(run("local f = assert(io.open(Platform.shared .. '/new.txt', 'w')) f:write('x') f:close()"),
              "");
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("shared/new.txt")));
    // './' and '..' that stay inside the package are accepted after normalisation.
    EXPECT_TRUE(check("require('show/scripts/./a/../a/b') == 'module b'"));
}

// A root may hold more than the story (a folder of stories on a desktop): the story reaches its own
// package directory, the root's "common" directory and its shared directory, nothing else there.
TEST_F(LuaEnvironment, ASiblingStoryAndStrayFilesUnderTheRootAreRefused)
{
    // A bare module name resolves to the root itself, which is outside the package.
    EXPECT_EQ(run("require('evil')"),
              "error loading module 'evil':\n\taccess outside the story's directories refused: 'evil.lua'");
    const struct
    {
        const char* script;
        const char* refusedPath;
    } cases[] = {
        {"loadfile('other/scripts/app.lua')", "other/scripts/app.lua"},
        {"dofile('show/../other/scripts/app.lua')", "show/../other/scripts/app.lua"},
        {"require('other/scripts/app')", "other/scripts/app.lua"},
        {"io.lines('evil.lua')", "evil.lua"},
        {"io.output('other/written.txt')", "other/written.txt"},
        {"io.output(Platform.root .. '/written.txt')", "/written.txt"},
    };
    for (const auto& c : cases)
    {
        const std::string message = run(c.script);
        EXPECT_NE(message.find("access outside the story's directories refused: '"), std::string::npos)
            << c.script << ": " << message;
        EXPECT_NE(message.find(c.refusedPath), std::string::npos) << c.script << ": " << message;
    }
    EXPECT_TRUE(check("select(2, io.open('other/scripts/app.lua')):find('refused') ~= nil"));
    EXPECT_TRUE(check("escaped == nil"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("story/other/written.txt")));
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("story/written.txt")));
    // What the story may reach stays reachable.
    EXPECT_TRUE(check("require('show/scripts/a/b') == 'module b'"));
    EXPECT_TRUE(check("require('common:scripts/zorbel') == 'common'"));
    EXPECT_TRUE(check("dofile(Platform.shared .. '/persist.lua') == 42"));
}

TEST_F(LuaEnvironment, PrecompiledChunksAreRefusedEverywhere)
{
    ASSERT_EQ(run("bytecode = string.dump(function() return 1 end)"), "");
    // string.dump makes bytecode. loadstring and load both return nil plus the refusal.
    EXPECT_TRUE(check("select(2, loadstring(bytecode)):find('precompiled chunk refused') ~= nil"));
    EXPECT_TRUE(check("select(2, load(bytecode)):find('precompiled chunk refused') ~= nil"));
    // Asking for binary mode explicitly does not get past the refusal either.
    EXPECT_TRUE(check("select(2, load(bytecode, 'x', 'b')) ~= nil"));
    // A reader function that hands over the bytecode in a single piece is refused too.
    EXPECT_TRUE(check("select(2, load(function() local b = bytecode bytecode = nil return b end)) ~= nil"));
    // A package file that starts like LuaJIT bytecode.
    TempDir::write(m_dir.file("story/show/scripts/compiled.lua"), "\x1bLJ\x02 not text");
    const std::string compiled = run("require('show/scripts/compiled')");
    EXPECT_NE(compiled.find("precompiled chunk refused"), std::string::npos) << compiled;
    // Text still loads, in pieces too, with an environment of its own.
    EXPECT_TRUE(check("loadstring('return 1 + 1')() == 2"));
    ASSERT_EQ(run("parts = {'return ', 'x'} env = {x = 7}"), "");
    // The reader gives 'return ' and then 'x', and the environment table supplies x = 7.
    EXPECT_TRUE(check("load(function() return table.remove(parts, 1) end, 'pieces', 't', env)() == 7"));
}

TEST_F(LuaEnvironment, RunFileAndRunStringReportFailuresAndKeepTheStackBalanced)
{
    // Returned values are discarded, so the stack ends empty.
    EXPECT_TRUE(m_env->runString("ran = (ran or 0) + 1 return 1, 2, 3"));
    // A runtime error, a syntax error, a missing file and a bytecode string each give false
    // instead of raising.
    EXPECT_FALSE(m_env->runString("run('stop')"));
    EXPECT_FALSE(m_env->runString("this is not lua"));
    EXPECT_TRUE(m_env->runFile("show/scripts/a/b.lua"));
    EXPECT_FALSE(m_env->runFile("show/scripts/none.lua"));
    EXPECT_FALSE(m_env->runString("\x1bLJ"));
    EXPECT_EQ(lua_gettop(L), 0);
    // The first string ran exactly once.
    EXPECT_TRUE(check("ran == 1"));
}
} // namespace
} // namespace ZORBEL::test
