#pragma once

#include "core/RTTI.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "engine/lua/LApiObject.h"
#include "engine/scene/SGComponent.h"

#include <memory>

struct lua_State;

namespace ZORBEL
{
class FlipbookSampler;
struct LReference;

// Carrier of a flipbook driver returned to scripts: it only carries the handle (no module).
class LApiNativeFlipbookDriver : public LApiObject
{
    ZORBEL_RTTI(LApiNativeFlipbookDriver, LApiObject)

public:
    LApiNativeFlipbookDriver() = default;
};

// A component that turns elapsed time into a flipbook exposure and samples it. Every driver of
// one flipbook URI in the process shares one sampler, which scripts and the story layer sample
// directly as well. A driver is created stopped and nothing here starts it, so as created it
// samples nothing by itself. Main thread.
class SGFlipbookDriver : public SGComponent
{
    ZORBEL_RTTI(SGFlipbookDriver, SGComponent)

public:
    static constexpr const char* NOT_SET = "not_set";

    // The shared sampler of one URI: owned here and registered under a handle of its own, so
    // that scripts reach it as a FlipbookSampler object.
    class SamplerContainer : public LApiObject
    {
        ZORBEL_RTTI(SamplerContainer, LApiObject)

    public:
        SamplerContainer();
        ~SamplerContainer() override;

        FlipbookSampler* getSampler() const { return m_sampler.get(); }
        // Whether the handle still resolves to the sampler: a handle freed with an earlier
        // story's objects no longer does.
        bool isCurrent() const;

        u32 users = 0;
        bool setUp = false;
        bool shared = false;

    private:
        std::unique_ptr<FlipbookSampler> m_sampler;
    };

    struct Settings
    {
        int frameOffset = 0;
        int frameStartOffset = 0;
        float frameRate = 60.0f;
        bool looping = false;
        String animName = String(NOT_SET);
        String mat = String(NOT_SET);
        String uri = String(NOT_SET);
        bool nativeSetLooping = false;
        int layerOffset = 0;
        int exposureCount = 4;
        bool luaDriven = false;
        int frameEnd = -1;
        int frameStart = -1;
        int frameTranslate = 0;
        int loopCountGoal = -1;
        int wrapMode = 2;
        TArray<String> bindings;
    };

    SGFlipbookDriver() = default;
    ~SGFlipbookDriver() override;

    // Reads the settings table (defaults for missing keys) and takes the sampler of its URI,
    // making it (with the flipbook resource) when no driver of that URI has one.
    void setup(lua_State* L, const LReference* table);

    void onUpdate() override;
    void onLateUpdate() override {}
    // Stops the driver for good and lets go of the shared sampler (the last user frees it).
    void onDestroy() override;

    // The next frame of the driver's clock, advanced by the global time's last frame.
    int getNextFrame();
    // The same, advanced by seconds.
    int advanceClock(float seconds);

    bool isStopped() const { return m_stopped; }
    void setStopped(bool stopped) { m_stopped = stopped; }
    bool isDone() const { return m_done; }
    const Settings& getSettings() const { return m_settings; }
    u32 getUriHash() const { return m_uriHash; }
    u32 getExposure() const { return m_exposure; }
    FlipbookSampler* getSampler() const { return m_sampler; }

    // Drivers' containers by URI hash, for tests.
    static u32 getSharedSamplerCount();
    static u32 getUserCount(u32 uriHash);

private:
    Settings m_settings;
    bool m_stopped = true;
    u32 m_uriHash = 0;
    u32 m_exposure = 0;
    u32 m_previousExposure = 0;
    float m_time = 0.0f;
    int m_loopCount = 0;
    bool m_done = false;
    const float* m_timeSource = nullptr;  // seconds of an outside clock; nothing sets it yet
    FlipbookSampler* m_sampler = nullptr; // the container's
    std::shared_ptr<SamplerContainer> m_container;
};
} // namespace ZORBEL
