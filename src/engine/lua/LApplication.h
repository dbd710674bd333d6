#pragma once

#include "application/Application.h"
#include "core/String.h"
#include "engine/lua/FPS.h"
#include "engine/lua/LPlatformOptions.h"

#include <memory>

class Stat;
struct lua_State;

namespace ZORBEL
{
// The application whose behaviour is the story's Lua: its initialise step mounts the package,
// creates the Lua environment, restores the scripts' persistent state and runs
// "/scripts/app.lua"; every later lifecycle, frame, reshape, rotation and touch event goes to the
// function of the same name in the script's global table Application. It also keeps the frame
// statistics and the crash record.
class LApplication : public Application
{
public:
    // The waits for the first chunk of a streamed story, in seconds: past it the story reports
    // the network error and does not start.
    static constexpr f64 DEFAULT_FIRST_CHUNK_LIMIT = 30.0;

    LApplication();
    ~LApplication() override;

    bool onParseCommandLine(const String* args, u32 count) override;
    bool onInitialize() override;
    void onPause() override;
    void onResume() override;
    void onTerminate() override;
    void onReshape(u32 width, u32 height) override;
    void onRotation(EDeviceRotation rotation) override;
    void onUpdate() override;
    void onRender() override;
    bool onTouchDown(u32 id, f32 x, f32 y, i64 timeMs, i32 detail) override;
    bool onTouchUp(u32 id, f32 x, f32 y, i64 timeMs, i32 detail) override;
    bool onTouchMove(u32 id, f32 x, f32 y, i64 timeMs, i32 detail) override;
    bool onTextInput(u32 character) override;
    void endTrailer() override;
    void startShow(int a, int b, int c, int d, int e, int f, int g, int h) override;
    void onRegisterLuaEnv(LEnvironment* environment) override;

    void createStats();
    void destroyStats();
    String getPersistFilename() const;
    String getChecksumFilename() const;
    // Asks the script's Serialize.savePersist for its state and stores it; the earlier state
    // stays when the function is missing, fails or gives no string.
    void flushPersist();

    const LPlatformOptions& getOptions() const { return m_options; }
    bool getPersist() const { return m_persist; }
    bool getZip() const { return m_zip; }
    f32 getTimeScale() const { return m_timeScale; }
    f32 getFixedTimeStep() const { return m_fixedTimeStep; }
    const FPS& getFps() const { return m_fps; }
    void setFirstChunkLimit(f64 seconds) { m_firstChunkLimit = seconds; }

    // The running Lua application, null when the process's application is another kind.
    static LApplication* get();

    static constexpr u32 STAT_COUNT = 14;

private:
    LEnvironment* environment() const;
    // Pushes the global Application for a forwarded call; null (nothing pushed) without one.
    lua_State* beginCall() const;
    bool forwardTouch(const char* name, u32 id, f32 x, f32 y, i64 timeMs, i32 detail);
    void updateStats();

    LPlatformOptions m_options;
    bool m_zip = false;
    bool m_persist = true;
    f32 m_timeScale = 1.0f;
    f32 m_fixedTimeStep = 0.0f;
    f64 m_firstChunkLimit = DEFAULT_FIRST_CHUNK_LIMIT;
    FPS m_fps;
    std::unique_ptr<Stat> m_stats[STAT_COUNT];
    // Found in the tracker once they exist; the tracker owns them.
    Stat* m_segmentStat = nullptr;
    Stat* m_segmentTimeStat = nullptr;

    // The process's application when it is a Lua application.
    static LApplication* s_running;
};
} // namespace ZORBEL
