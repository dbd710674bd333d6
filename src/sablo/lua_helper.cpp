#include "sablo/lua_helper.h"

#include "engine/lua/LUtil.h"
#include "engine/scene/SGModelInstance.h"
#include "sablo/engine_math.h"

namespace sablo
{
namespace
{
const char* const XYZW[] = {"x", "y", "z", "w"};

// Reads the first count of x, y, z, w of the table at index into out, each only where it is a
// number. Nothing when the value there is not a table; the stack is left as it was.
void readComponents(lua_State* L, int index, float* const* out, int count)
{
    if (!lua_istable(L, index))
        return;
    for (int i = 0; i < count; ++i)
    {
        ZORBEL::LUtil::getField(L, index, XYZW[i]);
        if (lua_isnumber(L, -1))
            *out[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

// Reads the first count components of the table in field name of the table at the top.
void readPart(lua_State* L, const char* name, float* const* out, int count)
{
    ZORBEL::LUtil::getField(L, -1, name);
    readComponents(L, -1, out, count);
    lua_pop(L, 1);
}

// Pops the top value, if any: a binding called with fewer arguments has nothing left to pop.
void popArgument(lua_State* L)
{
    if (lua_gettop(L) > 0)
        lua_pop(L, 1);
}

void pushComponents(lua_State* L, float x, float y, float z, float w, const char* metatable)
{
    lua_createtable(L, 0, 4);
    ZORBEL::LUtil::pushKeyValue(L, "x", x);
    ZORBEL::LUtil::pushKeyValue(L, "y", y);
    ZORBEL::LUtil::pushKeyValue(L, "z", z);
    ZORBEL::LUtil::pushKeyValue(L, "w", w);
    ZORBEL::LUtil::setMetatable(L, metatable);
}
} // namespace

Vector popVector(lua_State* L)
{
    Vector v(0.0f, 0.0f, 0.0f, 1.0f);
    float* const fields[] = {&v.x, &v.y, &v.z, &v.w};
    if (lua_gettop(L) > 0)
        readComponents(L, -1, fields, 4);
    popArgument(L);
    return v;
}

void pushVector(lua_State* L, const Vector& v)
{
    pushComponents(L, v.x, v.y, v.z, v.w, "Vector");
}

Quaternion popQuaternion(lua_State* L)
{
    Quaternion q;
    float* const fields[] = {&q.x, &q.y, &q.z, &q.w};
    if (lua_gettop(L) > 0)
        readComponents(L, -1, fields, 4);
    popArgument(L);
    return q;
}

void pushQuaternion(lua_State* L, const Quaternion& q)
{
    pushComponents(L, q.x, q.y, q.z, q.w, "Quaternion");
}

SRT popSRT(lua_State* L)
{
    SRT srt;
    if (lua_gettop(L) > 0 && lua_istable(L, -1))
    {
        float* const position[] = {&srt.position.x, &srt.position.y, &srt.position.z};
        float* const rotation[] = {&srt.rotation.x, &srt.rotation.y, &srt.rotation.z, &srt.rotation.w};
        float* const scale[] = {&srt.scale.x, &srt.scale.y, &srt.scale.z};
        readPart(L, "position", position, 3);
        readPart(L, "rotation", rotation, 4);
        readPart(L, "scale", scale, 3);
    }
    popArgument(L);
    return srt;
}

void pushSRT(lua_State* L, const SRT& srt)
{
    lua_createtable(L, 0, 3);
    pushVector(L, srt.position);
    lua_setfield(L, -2, "position");
    pushQuaternion(L, srt.rotation);
    lua_setfield(L, -2, "rotation");
    pushVector(L, srt.scale);
    lua_setfield(L, -2, "scale");
    ZORBEL::LUtil::setMetatable(L, "SRT");
}

float popNumber(lua_State* L)
{
    float value = 0.0f;
    ZORBEL::LUtil::pop(L, value);
    return value;
}

bool popBoolean(lua_State* L)
{
    const bool value = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) != 0;
    popArgument(L);
    return value;
}

SRT lua_getBoneWorld(ZORBEL::SGModelInstance* node, const ZORBEL::String& bone)
{
    // An unknown name's index has no matrix, and the instance answers it with the identity.
    return node ? toSRT(node->getBoneWorld(node->findTransformIndexByName(bone.c_str()))) : SRT();
}

Vector lua_getBoneWorldPosition(ZORBEL::SGModelInstance* node, const char* bone)
{
    return node ? toSRT(node->getBoneWorld(node->findTransformIndexByName(bone))).position : SRT().position;
}

SRT lua_getBoneLocal(ZORBEL::SGModelInstance* node, const ZORBEL::String& bone)
{
    return node ? toSRT(node->getBoneLocal(node->findTransformIndexByName(bone.c_str()))) : SRT();
}

SRT lua_getActorWorld(ZORBEL::SGModelInstance* node)
{
    return lua_getActorWorld(static_cast<ZORBEL::SGTransform*>(node));
}

SRT lua_getActorWorld(ZORBEL::SGTransform* node)
{
    return node ? toSRT(node->getWorldTransform()) : SRT();
}

SRT lua_getActorLocal(ZORBEL::SGModelInstance* node)
{
    return node ? toSRT(node->getLocalTransform()) : SRT();
}

void lua_setActorLocal(ZORBEL::SGModelInstance* node, const SRT& srt)
{
    if (node)
        node->setLocalTransform(toTransform(srt));
}
} // namespace sablo
