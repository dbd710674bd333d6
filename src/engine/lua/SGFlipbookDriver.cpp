/*
 * Keeps one FlipbookSampler per hashed settings URI in a process-wide map and drives it from each
 * component's own clock. setup reads the script's table into Settings, then either joins the map's
 * current container for that hash or makes a new one and loads the flipbook resource into its
 * sampler. onUpdate turns the clock's frame into an exposure and samples when it changes, and
 * advanceClock applies the wrap modes. onDestroy gives the user back and erases the map entry once
 * none remain.
 */
#include "engine/lua/SGFlipbookDriver.h"

#include "core/GlobalTime.h"
#include "core/Log.h"
#include "core/String.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/flipbooks/FlipbookResource.h"
#include "engine/flipbooks/FlipbookSampler.h"
#include "engine/lua/LApiFlipbookSampler.h"
#include "engine/lua/LReference.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilUri.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/resources/ResourceManager.h"

#include <algorithm>
#include <unordered_map>

namespace ZORBEL
{
namespace
{
// Shared by every driver of a URI in the process; main thread only.
std::unordered_map<u32, std::shared_ptr<SGFlipbookDriver::SamplerContainer>>& samplerMap()
{
    static std::unordered_map<u32, std::shared_ptr<SGFlipbookDriver::SamplerContainer>> s_map(257);
    return s_map;
}

// Only a present key overwrites out, so a missing animName, mat or uri keeps its "not_set"
// default.
void readString(lua_State* L, const char* key, String& out)
{
    String value;
    if (LUtil::popKeyValue(L, key, value))
        out = value;
}
} // namespace

SGFlipbookDriver::SamplerContainer::SamplerContainer() : m_sampler(std::make_unique<FlipbookSampler>())
{
    // Registered as a FlipbookSampler object, so that scripts given the handle can sample it.
    LApiSharedFlipbookSampler carrier;
    carrier.newHandle(m_sampler.get(), Handle::INVALID);
    setHandle(carrier.getHandle().getValue());
}

// Frees the handle only while it still resolves to this sampler, so a handle released with an
// earlier story's objects is not freed again.
SGFlipbookDriver::SamplerContainer::~SamplerContainer()
{
    if (isCurrent())
        freeHandle();
}

bool SGFlipbookDriver::SamplerContainer::isCurrent() const
{
    LApiFlipbookSampler carrier(m_handle);
    return carrier.resolve() == m_sampler.get();
}

SGFlipbookDriver::~SGFlipbookDriver() = default;

void SGFlipbookDriver::setup(lua_State* L, const LReference* table)
{
    if (L && table && table->isSet())
    {
        table->push();
        if (lua_istable(L, -1))
        {
            Settings& s = m_settings;
            LUtil::popKeyValue(L, "frameOffset", s.frameOffset);
            LUtil::popKeyValue(L, "frameStartOffset", s.frameStartOffset);
            LUtil::popKeyValue(L, "frameRate", s.frameRate);
            // Read as an integer: any non-zero value means looping, and a missing key keeps the
            // default false.
            int looping = 0;
            if (LUtil::popKeyValue(L, "looping", looping))
                s.looping = looping != 0;
            readString(L, "animName", s.animName);
            readString(L, "mat", s.mat);
            readString(L, "uri", s.uri);
            LUtil::popKeyValue(L, "nativeSetLooping", s.nativeSetLooping);
            LUtil::popKeyValue(L, "layerOffset", s.layerOffset);
            LUtil::popKeyValue(L, "exposureCount", s.exposureCount);
            LUtil::popKeyValue(L, "luaDriven", s.luaDriven);
            LUtil::popKeyValue(L, "frameEnd", s.frameEnd);
            LUtil::popKeyValue(L, "frameStart", s.frameStart);
            LUtil::popKeyValue(L, "frameTranslate", s.frameTranslate);
            LUtil::popKeyValue(L, "loopCountGoal", s.loopCountGoal);
            LUtil::popKeyValue(L, "wrapMode", s.wrapMode);
            if (LUtil::popTableBegin(L, "bindings"))
            {
                // Index 0 when a list was written from 0, then 1, 2, ... as Lua arrays are.
                for (int k = 0;; ++k)
                {
                    lua_rawgeti(L, -1, k);
                    // The first nil after index 0 ends the list: {[0]="a", "b"} gives a, b, and
                    // {"x", nil, "y"} gives only x.
                    if (lua_isnil(L, -1))
                    {
                        lua_pop(L, 1);
                        if (k == 0)
                            continue;
                        break;
                    }
                    String name;
                    LUtil::popType(L, name);
                    s.bindings.pushBack(name);
                }
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    // Drivers whose table has no uri all hash "not_set", so they share one container.
    m_uriHash = hashstr(m_settings.uri.c_str());
    auto& map = samplerMap();
    auto found = map.find(m_uriHash);
    // A container whose handle went with an earlier story's objects is not reused.
    if (found != map.end() && found->second->isCurrent())
    {
        m_container = found->second;
        ++m_container->users;
    }
    else
    {
        m_container = std::make_shared<SamplerContainer>();
        m_container->users = 1;
        ResourceHandle handle;
        Uri uri;
        ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
        // Without a resource manager, or for a URI the package check refuses, the sampler keeps a
        // default-constructed ResourceHandle.
        if (manager && LUtilUri::toPackageUri(m_settings.uri, uri))
            handle = manager->make(uri, FlipbookResource::_RTTI()->hash);
        m_container->getSampler()->setFlipbookHandle(handle);
        // Overwrites any stale entry; drivers still holding the stale container keep it alive
        // through their own shared_ptr.
        map[m_uriHash] = m_container;
    }
    m_sampler = m_container->getSampler();
    m_container->setUp = true;
    m_container->shared = false;
}

void SGFlipbookDriver::onUpdate()
{
    if (m_stopped)
        return;
    const int frame = getNextFrame();
    // Example: frameStartOffset 2, frame 5 and frameOffset -10 sum to -3, which clamps to exposure
    // 0.
    m_exposure = u32(std::max(m_settings.frameStartOffset + frame + m_settings.frameOffset, 0));
    // Samples only when the exposure changes, so a first update at exposure 0, against the initial
    // 0, samples nothing.
    if (m_exposure != m_previousExposure && m_sampler && m_sampler->getFlipbook())
        m_sampler->sampleByExposure(m_exposure);
    m_previousExposure = m_exposure;
}

int SGFlipbookDriver::getNextFrame()
{
    return advanceClock(GlobalTime::getFrameSeconds());
}

int SGFlipbookDriver::advanceClock(float seconds)
{
    const Settings& s = m_settings;
    // Not script-driven: the frame is the outside clock's seconds times frameRate, or 0 without a
    // clock, and m_time does not advance.
    if (!s.luaDriven)
        return m_timeSource ? int(*m_timeSource * s.frameRate) : 0;
    m_time += seconds;
    // Example: frameStart 0, frameTranslate 0, frameRate 60 and m_time 0.5 give frame 30; a
    // negative sum clamps to 0.
    const int frame = std::max(s.frameTranslate + s.frameStart + int(m_time * s.frameRate), 0);
    // With the default frameEnd of -1, no frame (always 0 or more) passes, so every call goes to
    // the wrap modes.
    if (frame < s.frameEnd)
        return frame;
    switch (s.wrapMode)
    {
    // Mode 3 counts loops: below loopCountGoal it rewinds to frameStart; at the goal it sets done
    // and leaves m_time, so later calls come back here.
    case 3:
        ++m_loopCount;
        if (m_loopCount >= s.loopCountGoal)
            m_done = true;
        else
            m_time = 0.0f;
        return s.frameStart;
    // Mode 2, the default, stops on frameEnd and marks the driver done without rewinding.
    case 2:
        m_done = true;
        return s.frameEnd;
    default:
        m_time = 0.0f;
        return s.frameStart;
    }
}

void SGFlipbookDriver::onDestroy()
{
    Log::message("STOPPED FB: %s", m_settings.mat.c_str());
    m_stopped = true;
    m_done = true;
    m_time = 0.0f;
    m_loopCount = 0;
    m_timeSource = nullptr;
    m_settings.bindings.clear();
    if (!m_container)
        return;
    // The count never drops below 0, and the entry is erased only while it still points to this
    // container rather than a newer one.
    if (m_container->users > 0)
        --m_container->users;
    if (m_container->users == 0)
    {
        auto& map = samplerMap();
        auto found = map.find(m_uriHash);
        if (found != map.end() && found->second == m_container)
            map.erase(found);
    }
    m_container.reset();
    m_sampler = nullptr;
}

u32 SGFlipbookDriver::getSharedSamplerCount()
{
    return u32(samplerMap().size());
}

u32 SGFlipbookDriver::getUserCount(u32 uriHash)
{
    auto found = samplerMap().find(uriHash);
    return found == samplerMap().end() ? 0 : found->second->users;
}
} // namespace ZORBEL
