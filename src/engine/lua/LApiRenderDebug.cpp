/*
 * Lua functions of the RenderDebug module. Each one reads its arguments and forwards them to the
 * RenderDebug cached in EngineLocator, doing nothing when none is cached. The shape functions
 * share one pattern. optionalCount says how many optional arguments came, the stack is cut to the
 * required ones plus those, and one LUtil::pop overload per count reads them while arguments left
 * out keep their defaults. setRenderGroupFilter goes to the render manager's dispatcher, and
 * setMaxRenderModels writes a static of ModelResource.
 */
#include "engine/lua/LApiRenderDebug.h"

#include "core/Locator.h"
#include "engine/EngineLocator.h"
#include "engine/render/RenderDebug.h"
#include "engine/render/RenderDispatcher.h"
#include "engine/render/RenderManager.h"
#include "engine/lua/LUtil.h"
#include "engine/resources/ModelResource.h"

namespace ZORBEL
{
namespace
{
// Colour used by every shape whose colour argument is left out.
constexpr Color WHITE{0xFFFFFFFFu};
// Segment count of a curve when the script gives none.
constexpr u32 DEFAULT_CURVE_SEGMENTS = 16;

RenderDebug* debug()
{
    // May be null; each caller below checks it before use.
    return EngineLocator::m_cachedRenderDebug;
}

// Optional arguments are told by the count: the stack is cut to the required ones plus those
// given, and the readers below take the given ones from the top.
int optionalCount(lua_State* L, int required, int optional)
{
    // Example: plane (3 required, 4 optional) with 5 arguments gives 2, with 2 arguments gives 0
    // and with 9 gives 4; the surplus is then cut off by lua_settop.
    const int given = lua_gettop(L) - required;
    return given < 0 ? 0 : (given > optional ? optional : given);
}

int setEnabled(lua_State* L)
{
    bool enabled = false;
    LUtil::pop(L, enabled);
    if (RenderDebug* d = debug())
        d->setEnabled(enabled);
    return 0;
}

int isEnabled(lua_State* L)
{
    // Arguments are dropped so the boolean is the only value on the stack.
    lua_settop(L, 0);
    RenderDebug* d = debug();
    LUtil::pushType(L, d && d->isEnabled());
    return 1;
}

int point(lua_State* L)
{
    const int extra = optionalCount(L, 1, 2);
    // Cut to the required argument plus the given optional ones, so the pop below reads exactly
    // those.
    lua_settop(L, 1 + extra);
    Vector3 at(0.0f, 0.0f, 0.0f);
    Color colour = WHITE;
    f32 size = 1.0f;
    // Each branch reads the point plus as many optional values as were given; the rest keep their
    // defaults.
    if (extra == 2)
        LUtil::pop(L, at, colour, size);
    else if (extra == 1)
        LUtil::pop(L, at, colour);
    else
        LUtil::pop(L, at);
    if (RenderDebug* d = debug())
        d->drawPoint(at, colour, size);
    return 0;
}

int line(lua_State* L)
{
    const int extra = optionalCount(L, 2, 1);
    lua_settop(L, 2 + extra);
    Vector3 from(0.0f, 0.0f, 0.0f);
    Vector3 to(0.0f, 0.0f, 0.0f);
    Color colour = WHITE;
    if (extra == 1)
        LUtil::pop(L, from, to, colour);
    else
        LUtil::pop(L, from, to);
    if (RenderDebug* d = debug())
        d->drawLine(from, to, colour);
    return 0;
}

int axes(lua_State* L)
{
    const int extra = optionalCount(L, 1, 1);
    lua_settop(L, 1 + extra);
    Transform frame;
    f32 scale = 1.0f;
    if (extra == 1)
        LUtil::pop(L, frame, scale);
    else
        LUtil::pop(L, frame);
    if (RenderDebug* d = debug())
        d->drawCoordinateFrame(frame.getMatrix(), Vector3(scale, scale, scale));
    return 0;
}

int plane(lua_State* L)
{
    const int extra = optionalCount(L, 3, 4);
    lua_settop(L, 3 + extra);
    Vector3 first(0.0f, 0.0f, 0.0f);
    Vector3 second(0.0f, 0.0f, 0.0f);
    f32 d = 0.0f;
    Color colour = WHITE;
    // Defaults for the trailing arguments when left out: 10, 10 and 0.
    f32 fifth = 10.0f;
    f32 sixth = 10.0f;
    f32 seventh = 0.0f;
    // Example: 5 arguments give extra 2, so case 2 reads the first five and seventh keeps its
    // default.
    switch (extra)
    {
    case 4:
        LUtil::pop(L, first, second, d, colour, fifth, sixth, seventh);
        break;
    case 3:
        LUtil::pop(L, first, second, d, colour, fifth, sixth);
        break;
    case 2:
        LUtil::pop(L, first, second, d, colour, fifth);
        break;
    case 1:
        LUtil::pop(L, first, second, d, colour);
        break;
    default:
        LUtil::pop(L, first, second, d);
        break;
    }
    if (RenderDebug* r = debug())
        r->drawPlane(first, second, d, colour, fifth, sixth, seventh);
    return 0;
}

int aabb(lua_State* L)
{
    const int extra = optionalCount(L, 1, 1);
    lua_settop(L, 1 + extra);
    AABBox box;
    Color colour = WHITE;
    if (extra == 1)
        LUtil::pop(L, box, colour);
    else
        LUtil::pop(L, box);
    if (RenderDebug* d = debug())
        d->drawAABBox(box, colour);
    return 0;
}

int sphere(lua_State* L)
{
    const int extra = optionalCount(L, 2, 1);
    lua_settop(L, 2 + extra);
    Vector3 centre(0.0f, 0.0f, 0.0f);
    f32 radius = 0.0f;
    Color colour = WHITE;
    if (extra == 1)
        LUtil::pop(L, centre, radius, colour);
    else
        LUtil::pop(L, centre, radius);
    if (RenderDebug* d = debug())
        d->drawSphere(centre, radius, colour);
    return 0;
}

int ray(lua_State* L)
{
    const int extra = optionalCount(L, 2, 1);
    lua_settop(L, 2 + extra);
    Vector3 origin(0.0f, 0.0f, 0.0f);
    Vector3 direction(0.0f, 0.0f, 0.0f);
    Color colour = WHITE;
    if (extra == 1)
        LUtil::pop(L, origin, direction, colour);
    else
        LUtil::pop(L, origin, direction);
    if (RenderDebug* d = debug())
        d->drawLine(origin, origin + direction, colour);
    return 0;
}

int curve(lua_State* L)
{
    const int extra = optionalCount(L, 4, 2);
    lua_settop(L, 4 + extra);
    Vector3 p[4] = {Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f),
                    Vector3(0.0f, 0.0f, 0.0f)};
    Color colour = WHITE;
    // Read only when both optional arguments are given.
    unsigned segments = DEFAULT_CURVE_SEGMENTS;
    if (extra == 2)
        LUtil::pop(L, p[0], p[1], p[2], p[3], colour, segments);
    else if (extra == 1)
        LUtil::pop(L, p[0], p[1], p[2], p[3], colour);
    else
        LUtil::pop(L, p[0], p[1], p[2], p[3]);
    if (RenderDebug* d = debug())
        d->drawCurve(p[0], p[1], p[2], p[3], colour, segments);
    return 0;
}

int setRenderGroupFilter(lua_State* L)
{
    int first = 0;
    int last = 0;
    LUtil::pop(L, first, last);
    // With no render manager or no dispatcher the filter is dropped.
    RenderManager* manager = Locator::find<RenderManager>();
    if (RenderDispatcher* dispatcher = manager ? manager->getDispatcher() : nullptr)
        dispatcher->setRenderGroupFilter(u32(first), u32(last));
    return 0;
}

int setMaxRenderModels(lua_State* L)
{
    unsigned count = 0;
    LUtil::pop(L, count);
    // A static of ModelResource, so the limit is shared by all model resources rather than one
    // view.
    ModelResource::s_maxRenderModels = count;
    return 0;
}
} // namespace

// Name-to-function table of the RenderDebug module, ended by the null entry.
const luaL_Reg LApiRenderDebug::FUNCTIONS[] = {
    {"setEnabled", setEnabled},
    {"isEnabled", isEnabled},
    {"point", point},
    {"line", line},
    {"axes", axes},
    {"plane", plane},
    {"aabb", aabb},
    {"sphere", sphere},
    {"ray", ray},
    {"curve", curve},
    {"setRenderGroupFilter", setRenderGroupFilter},
    {"setMaxRenderModels", setMaxRenderModels},
    {nullptr, nullptr},
};
} // namespace ZORBEL
