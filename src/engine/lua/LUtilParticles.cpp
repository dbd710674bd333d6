/*
 * Builds a ParticleSystemResource from a Lua particle file. readFile runs the base script and then
 * the file in an environment of their own, then reads the global ParticleSystem through lua_cpcall
 * under one call budget. parseSystem takes the table's name, its material (without parameters),
 * its definition and its lists of fields and colliders, using parseDefinition, parseField and
 * parseCollider. Each parser reads the table at the top and leaves the stack as it found it, which
 * ZORBEL_LUA_STACK_CHECK watches. A read that raises an error, or that adds to the state's
 * LErrorReporter count, makes readFile fail.
 */
#include "engine/lua/LUtilParticles.h"

#include "core/Log.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/UriManager.h"
#include "engine/lua/LAllocator.h"
#include "engine/lua/LApplication.h"
#include "engine/lua/LCallBudget.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LErrorReporter.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LStackChecker.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilGraphics.h"
#include "engine/particles/ParticleFields.h"
#include "engine/particles/ParticleSystemResource.h"

#include <memory>

namespace ZORBEL
{
namespace
{
// π/180; for example, 90 degrees becomes about 1.5708.
constexpr f32 DEGREES_TO_RADIANS = 0.017453292f;
// Run before every particle file, in the same state.
const char* const BASE_SCRIPT = "common:scripts/zorbel/zorbel.lua";

// A scalar key: a value of another Lua kind is the script's error and reads as the type's
// default, as every binding's arguments do.
template <typename T> void readScalar(lua_State* L, const char* key, T& out, int luaType)
{
    // The type is probed first and the probe popped. The conversion below reads the key a second
    // time, so a metamethod may run twice.
    LUtil::getField(L, -1, key);
    const int type = lua_type(L, -1);
    lua_pop(L, 1);
    // When the key is absent or nil, out keeps the value the caller set.
    if (type == LUA_TNIL)
        return;
    // A value of the wrong kind is reported but still goes through popKeyValue, so out takes that
    // conversion's result rather than staying as it was.
    if (type != luaType)
    {
        String what;
        what.format("'%s' has the wrong type", key);
        LUtil::argumentError(L, what.c_str());
    }
    LUtil::popKeyValue(L, key, out);
}

// Vectors of a table whose components are optional: an absent component keeps the value.
template <typename T> void readVector(lua_State* L, const char* key, T& out)
{
    LUtil::popKeyValue(L, key, out);
}

struct ReadContext
{
    // Written by the protected read; it points at readFile's resource.
    ParticleSystemResource* resource;
    // Set before parsing starts, so it is true even when the parse then raises an error.
    bool hasTable;
};

// Reads the global ParticleSystem into the context's resource; run by lua_cpcall.
int readSystemProtected(lua_State* L)
{
    // lua_cpcall passes the context as light userdata at index 1. Clearing the stack leaves the
    // global alone on it for the parsers.
    ReadContext* context = static_cast<ReadContext*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    LUtil::getGlobal(L, "ParticleSystem");
    context->hasTable = lua_istable(L, -1);
    if (context->hasTable)
        LUtilParticles::parseSystem(L, *context->resource);
    // An error raised in the parse leaves through lua_cpcall, which returns its status to
    // readFile.
    return 0;
}
} // namespace

void LUtilParticles::parseDefinition(lua_State* L, ParticleDefinition& d)
{
    ZORBEL_LUA_STACK_CHECK(L);
    // The reset comes before the table check, so a non-table gives DEFAULT and every absent key
    // keeps its DEFAULT value.
    d = ParticleDefinition::DEFAULT;
    if (!lua_istable(L, -1))
        return;
    readScalar(L, "emitRate", d.emitRate, LUA_TNUMBER);
    readScalar(L, "emitTime", d.emitTime, LUA_TNUMBER);
    readScalar(L, "initialNumParticles", d.initialNumParticles, LUA_TNUMBER);
    readScalar(L, "maxParticles", d.maxParticles, LUA_TNUMBER);
    readScalar(L, "seed", d.seed, LUA_TNUMBER);
    readScalar(L, "curvature", d.curvature, LUA_TNUMBER);
    // Emissive is a vector table, read by popKeyValue without a kind check.
    readVector(L, "emissive", d.emissive);
    readScalar(L, "velocityAligned", d.velocityAligned, LUA_TBOOLEAN);
    readScalar(L, "minRadius", d.minRadius, LUA_TNUMBER);
    readScalar(L, "maxRadius", d.maxRadius, LUA_TNUMBER);
    readScalar(L, "numFrames", d.numFrames, LUA_TNUMBER);
    readScalar(L, "frameRate", d.frameRate, LUA_TNUMBER);
    readScalar(L, "frameLoop", d.frameLoop, LUA_TBOOLEAN);
    readScalar(L, "worldSpace", d.worldSpace, LUA_TBOOLEAN);
    readScalar(L, "collidable", d.collidable, LUA_TBOOLEAN);
    readScalar(L, "kinematic", d.kinematic, LUA_TBOOLEAN);
    readScalar(L, "emitterType", d.emitterType, LUA_TNUMBER);
    readScalar(L, "particleLocation", d.particleLocation, LUA_TNUMBER);
    readScalar(L, "particleEolBehavior", d.particleEolBehavior, LUA_TNUMBER);
    readScalar(L, "velocityDirection", d.velocityDirection, LUA_TNUMBER);

    // Two-entry arrays. A field that is absent or not a table keeps the default; a wrong count is
    // reported, but the entries already read stay.
    LUtil::popArray(L, "lifeSpan", d.lifeSpan, 2);
    LUtil::popArray(L, "initialLife", d.initialLife, 2);
    LUtil::popArray(L, "initialColor", d.initialColor, 2);
    LUtil::popArray(L, "initialSize", d.initialSize, 2);
    LUtil::popArray(L, "initialRotation", d.initialRotation, 2);
    LUtil::popArray(L, "initialVelocity", d.initialVelocity, 2);
    LUtil::popArray(L, "initialSpeed", d.initialSpeed, 2);
    LUtil::popArray(L, "mass", d.mass, 2);
    LUtil::popArray(L, "drag", d.drag, 2);
    LUtil::popArray(L, "initialPos", d.initialPos, 2);
    LUtil::popArray(L, "frameSize", d.frameSize, 2);
    LUtil::popArray(L, "initialFrame", d.initialFrame, 2);

    // A curve counts as present when its field is a table with at least one entry, even with a
    // wrong count. A colorCurve of three entries is reported and still sets hasColorCurve, and its
    // fourth entry keeps the default.
    d.hasColorCurve = LUtil::popArray(L, "colorCurve", d.colorCurve, 4) != 0;
    d.hasSizeScaleCurve = LUtil::popArray(L, "sizeScaleCurve", d.sizeScaleCurve, 4) != 0;
    d.hasRotationCurve = LUtil::popArray(L, "rotationCurve", d.rotationCurve, 4) != 0;

    // Degrees become radians after reading, for whole arrays: default entries and a curve flagged
    // absent are converted too.
    for (f32& r : d.rotationCurve)
        r *= DEGREES_TO_RADIANS;
    for (f32& r : d.initialRotation)
        r *= DEGREES_TO_RADIANS;
}

ParticleField* LUtilParticles::parseField(lua_State* L)
{
    ZORBEL_LUA_STACK_CHECK(L);
    // type must be a Lua number; a string such as "1" returns null here even if it would convert.
    LUtil::getField(L, -1, "type");
    const bool typed = lua_type(L, -1) == LUA_TNUMBER;
    lua_pop(L, 1);
    u32 type = ParticleField::TYPE_BOBBER + 1;
    if (!typed || !LUtil::popKeyValue(L, "type", type))
        return nullptr;
    switch (type)
    {
    case ParticleField::TYPE_FORCE:
    {
        // Returned as a new object to parseSystem, which passes it to resource.addField.
        ForceField* field = new ForceField();
        readVector(L, "force", field->force);
        readScalar(L, "worldSpace", field->worldSpace, LUA_TBOOLEAN);
        return field;
    }
    case ParticleField::TYPE_TURBULENCE_3D:
    case ParticleField::TYPE_TURBULENCE_2D:
    {
        // The conditional converts both pointers to TurbulenceField3D*, so the 2D field is read
        // with the same keys.
        TurbulenceField3D* field =
            type == ParticleField::TYPE_TURBULENCE_3D ? new TurbulenceField3D() : new TurbulenceField2D();
        readScalar(L, "scale", field->scale, LUA_TNUMBER);
        readScalar(L, "force", field->force, LUA_TNUMBER);
        readScalar(L, "frequency", field->frequency, LUA_TNUMBER);
        readScalar(L, "fadeDistance", field->fadeDistance, LUA_TNUMBER);
        readScalar(L, "groundHeight", field->groundHeight, LUA_TNUMBER);
        return field;
    }
    case ParticleField::TYPE_BOBBER:
    {
        BobberField* field = new BobberField();
        readVector(L, "frequency", field->frequency);
        readVector(L, "amplitude", field->amplitude);
        return field;
    }
    default:
        // Unknown types give null, which parseSystem still passes to addField.
        return nullptr;
    }
}

ParticleCollider* LUtilParticles::parseCollider(lua_State* L)
{
    ZORBEL_LUA_STACK_CHECK(L);
    LUtil::getField(L, -1, "type");
    const bool typed = lua_type(L, -1) == LUA_TNUMBER;
    lua_pop(L, 1);
    // Only TYPE_PLANE gives a collider; any other type, or a type that is not a number, gives
    // null.
    u32 type = 1;
    if (!typed || !LUtil::popKeyValue(L, "type", type) || type != ParticleCollider::TYPE_PLANE)
        return nullptr;
    // Defaults for absent keys: the origin, a normal along +y, and zero for both bounciness
    // values.
    Vector3 position(0.0f, 0.0f, 0.0f);
    Vector3 normal(0.0f, 1.0f, 0.0f);
    f32 bounciness[2] = {0.0f, 0.0f};
    readVector(L, "position", position);
    readVector(L, "normal", normal);
    LUtil::popArray(L, "bounciness", bounciness, 2);
    // The two bounciness entries become the last two constructor arguments, in array order.
    return new PlaneCollider(position, normal, bounciness[0], bounciness[1]);
}

void LUtilParticles::parseSystem(lua_State* L, ParticleSystemResource& resource)
{
    ZORBEL_LUA_STACK_CHECK(L);
    if (!lua_istable(L, -1))
        return;
    // The name changes only when the key is present.
    LUtil::popKeyValue(L, "name", resource.name);
    // popTableBegin pushes the field whether or not it is a table, so each section ends with an
    // unconditional pop. The material is read without parameters.
    if (LUtil::popTableBegin(L, "material"))
        LUtilGraphics::parseMaterial(L, resource.material, false);
    lua_pop(L, 1);
    if (LUtil::popTableBegin(L, "definition"))
        parseDefinition(L, resource.definition);
    lua_pop(L, 1);
    if (LUtil::popTableBegin(L, "fields"))
    {
        lua_pushnil(L);
        // lua_next visits entries in no set order. Entries that are not tables are skipped, and
        // each value is popped so the key stays for the next step.
        while (lua_next(L, -2) != 0)
        {
            if (lua_istable(L, -1))
                resource.addField(parseField(L));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    if (LUtil::popTableBegin(L, "colliders"))
    {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            if (lua_istable(L, -1))
                resource.addCollider(parseCollider(L));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

bool LUtilParticles::readFile(ParticleSystemResource& resource, const char* path)
{
    // The story's own directories bound what the file may reach, as for its other scripts.
    const LApplication* application = LApplication::get();
    // A fresh environment is made per file; options come from the running application when there
    // is one.
    LEnvZorbel environment("ParticleSystemResource", new LAllocator(),
                           application ? &application->getOptions() : nullptr);
    lua_State* L = environment.getState();
    // Without a state there is no resource.
    if (!L)
        return false;
    String basePath;
    // The base script's path is resolved through the URI cache when a manager exists. A failing
    // run of the base script or of the file ends with false.
    if (UriManager* uris = EngineLocator::m_cachedUriMgr)
    {
        if (const UriManager::UriInfo* info = uris->addUriToCache(Uri(BASE_SCRIPT)))
            basePath = info->path;
    }
    if (!environment.runFile(basePath.c_str()))
        return false;
    if (!environment.runFile(path))
        return false;
    // Reading the table may run the file's own code (an __index, on _G or on any table read), so
    // it is a call into the file's scripts like the chunk itself: protected, and under one budget
    // and the strict memory limit, so that once the budget is spent every further lookup fails
    // at once instead of running its own ten seconds.
    LErrorReporter* reporter = LSingletonHolder<LErrorReporter>::get(L);
    // Only errors counted during the read below decide the result.
    const u32 errorsBefore = reporter->getErrorCount();
    ReadContext context{&resource, false};
    int status = 0;
    {
        // The braces end the budget with the call, before any error is reported.
        LCallBudget::Scope budget(L);
        status = lua_cpcall(L, &readSystemProtected, &context);
    }
    if (status != 0)
    {
        // A non-string error object is reported with placeholder text; the error value is then
        // popped.
        const char* message = lua_tostring(L, -1);
        reporter->report("ParticleSystemResource", message ? message : "(error object is not a string)");
        lua_pop(L, 1);
    }
    // A definition read only in part is not the file's: the resource fails as a broken file does.
    if (status != 0 || reporter->getErrorCount() != errorsBefore)
    {
        Log::error("ParticleSystemResource: '%s' failed while its ParticleSystem table was read and was not "
                   "loaded",
                   path ? path : "");
        return false;
    }
    // Reached only when the read raised nothing and counted nothing, so the global was missing or
    // not a table.
    if (!context.hasTable)
    {
        Log::error("ParticleSystemResource: '%s' sets no ParticleSystem table", path ? path : "");
        return false;
    }
    return true;
}
} // namespace ZORBEL
