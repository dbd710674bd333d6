/*
 * Gives scripts the FlipbookSampler module. create makes a sampler owned through its handle, which
 * has no parent. destroy deletes a sampler only when its handle was registered with exactly the
 * LApiFlipbookSampler type, so a handle registered under another type, such as a shared sampler's,
 * is left alone. The other functions resolve the carrier and forward to the sampler: flipbooks
 * load through the cached ResourceManager, materials are kept by handle, and sampling waits until
 * a flipbook is set.
 */
#include "engine/lua/LApiFlipbookSampler.h"

#include "core/TObjectManager.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/flipbooks/Flipbook.h"
#include "engine/flipbooks/FlipbookResource.h"
#include "engine/flipbooks/FlipbookSampler.h"
#include "engine/lua/LApiMaterial.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilUri.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/resources/ResourceManager.h"

#include <memory>

namespace ZORBEL
{
namespace
{
int create(lua_State* L)
{
    lua_settop(L, 0);
    auto sampler = std::make_unique<FlipbookSampler>();
    LApiFlipbookSampler carrier;
    carrier.newHandle(sampler.get(), LApiObject::Handle::INVALID);
    // If no live handle could be made, the unique_ptr still holds the sampler and deletes it on
    // return.
    if (!carrier.isAlive())
        return 0;
    // Owned by the handle from here until destroy.
    sampler.release();
    LUtil::pushType(L, carrier);
    return 1;
}

int destroy(lua_State* L)
{
    LApiFlipbookSampler s;
    LUtil::pop(L, s);
    FlipbookSampler* sampler = s.resolveAs<FlipbookSampler>();
    TObjectManager<void>* objects = TObjectManager<void>::getInstance();
    // Only what create made is the script's to delete; a driver's shared sampler stays.
    if (!sampler || !objects || objects->getType(s.getHandle()) != LApiFlipbookSampler::_RTTI())
        return 0;
    // The handle is freed before the delete, so it can no longer resolve to the deleted sampler.
    s.freeHandle();
    delete sampler;
    return 0;
}

int setFlipbook(lua_State* L)
{
    LApiFlipbookSampler s;
    String uri;
    LUtil::pop(L, s, uri);
    FlipbookSampler* sampler = s.resolveAs<FlipbookSampler>();
    ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
    Uri resolved;
    if (!sampler || !manager)
        return 0;
    ResourceHandle handle;
    // A uri that does not turn into a package uri leaves the handle default-constructed, and that
    // handle is still passed to the sampler.
    if (LUtilUri::toPackageUri(uri, resolved))
        handle = manager->make(resolved, FlipbookResource::_RTTI()->hash);
    sampler->setFlipbookHandle(handle);
    return 0;
}

int setMaterial(lua_State* L)
{
    // Fixing the top at 3 makes index 3 valid even when the names were left out; it then reads as
    // nil.
    lua_settop(L, 3);
    // The names: an array of strings, read before the table leaves the stack.
    TArray<String> names;
    if (lua_istable(L, 3))
    {
        for (int i = 1;; ++i)
        {
            lua_rawgeti(L, 3, i);
            // The first nil ends the list, so {"a", nil, "b"} yields only a. Non-strings, numbers
            // among them, are skipped, so {"a", 5, "b"} yields a and b.
            if (lua_isnil(L, -1))
            {
                lua_pop(L, 1);
                break;
            }
            if (lua_type(L, -1) == LUA_TSTRING)
                names.pushBack(String(lua_tostring(L, -1)));
            lua_pop(L, 1);
        }
    }
    // Dropping the table leaves sampler and material on top for the pop.
    lua_settop(L, 2);
    LApiFlipbookSampler s;
    LApiMaterial m;
    LUtil::pop(L, s, m);
    FlipbookSampler* sampler = s.resolveAs<FlipbookSampler>();
    if (!sampler)
        return 0;
    // By handle: the material belongs to an actor that may be destroyed while the sampler lives.
    if (m.resolve())
        sampler->setMaterialHandle(m.getHandle(), names);
    else
        sampler->setMaterial(nullptr, names);
    return 0;
}

// SAMPLE is a sampler member taking a T. Scripts give the sampler, then the value, and nothing is
// sampled until a flipbook is set.
template <auto SAMPLE, typename T> int sample(lua_State* L)
{
    LApiFlipbookSampler s;
    T value{};
    LUtil::pop(L, s, value);
    FlipbookSampler* sampler = s.resolveAs<FlipbookSampler>();
    if (sampler && sampler->getFlipbook())
        (sampler->*SAMPLE)(value);
    return 0;
}

int getExposureFrame(lua_State* L)
{
    LApiFlipbookSampler s;
    LUtil::pop(L, s);
    FlipbookSampler* sampler = s.resolveAs<FlipbookSampler>();
    if (!sampler)
        return 0;
    const u32 frame = sampler->getLastFrame();
    // NO_FRAME is reported as 0.
    lua_pushnumber(L, frame == FlipbookSampler::NO_FRAME ? 0.0 : double(frame));
    return 1;
}

int getNumFrames(lua_State* L)
{
    LApiFlipbookSampler s;
    LUtil::pop(L, s);
    FlipbookSampler* sampler = s.resolveAs<FlipbookSampler>();
    if (!sampler)
        return 0;
    // Without a flipbook the count is 0.
    lua_pushnumber(L, sampler->getFlipbook() ? double(sampler->getFlipbook()->getExposureCount()) : 0.0);
    return 1;
}

int setLooping(lua_State* L)
{
    LApiFlipbookSampler s;
    bool looping = false;
    LUtil::pop(L, s, looping);
    FlipbookSampler* sampler = s.resolveAs<FlipbookSampler>();
    if (sampler && sampler->getFlipbook())
        sampler->getFlipbook()->setLooping(looping);
    return 0;
}

int startPlayingFrom(lua_State* L)
{
    LApiFlipbookSampler s;
    int frame = 0;
    LUtil::pop(L, s, frame);
    if (FlipbookSampler* sampler = s.resolveAs<FlipbookSampler>())
        sampler->startPlayingFrom(frame < 0 ? 0u : u32(frame));
    return 0;
}
} // namespace

const luaL_Reg LApiFlipbookSampler::FUNCTIONS[] = {
    {"create", create},
    {"destroy", destroy},
    {"setFlipbook", setFlipbook},
    {"setMaterial", setMaterial},
    {"setFrame", sample<&FlipbookSampler::sampleByExposure, unsigned int>},
    {"setTime", sample<&FlipbookSampler::sampleByTime, float>},
    {"getExposureFrame", getExposureFrame},
    {"getNumFrames", getNumFrames},
    {"setLooping", setLooping},
    {"startPlayingFrom", startPlayingFrom},
    {nullptr, nullptr},
};
} // namespace ZORBEL
