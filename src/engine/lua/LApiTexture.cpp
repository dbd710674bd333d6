#include "engine/lua/LApiTexture.h"

#include "engine/lua/LUtil.h"

namespace ZORBEL
{
namespace
{
int destroy(lua_State* L)
{
    LApiTexture t;
    LUtil::pop(L, t);
    if (t.resolve())
        t.freeHandle();
    return 0;
}
} // namespace

const luaL_Reg LApiTexture::FUNCTIONS[] = {
    {"destroy", destroy},
    {nullptr, nullptr},
};
} // namespace ZORBEL
