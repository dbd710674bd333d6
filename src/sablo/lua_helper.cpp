#include "sablo/lua_helper.h"

#include "engine/lua/LUtil.h"

namespace sablo
{
Vector popVector(lua_State* L)
{
    Vector v(0.0f, 0.0f, 0.0f, 1.0f);
    if (lua_istable(L, -1))
    {
        float* fields[] = {&v.x, &v.y, &v.z, &v.w};
        const char* names[] = {"x", "y", "z", "w"};
        for (int i = 0; i < 4; ++i)
        {
            ZORBEL::LUtil::getField(L, -1, names[i]);
            if (lua_isnumber(L, -1))
                *fields[i] = static_cast<float>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return v;
}

void pushVector(lua_State* L, const Vector& v)
{
    lua_createtable(L, 0, 4);
    ZORBEL::LUtil::pushKeyValue(L, "x", v.x);
    ZORBEL::LUtil::pushKeyValue(L, "y", v.y);
    ZORBEL::LUtil::pushKeyValue(L, "z", v.z);
    ZORBEL::LUtil::pushKeyValue(L, "w", v.w);
    ZORBEL::LUtil::setMetatable(L, "Vector");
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
    lua_pop(L, 1);
    return value;
}
} // namespace sablo
