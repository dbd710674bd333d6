#include "engine/lua/LApiRenderTarget.h"

#include "engine/lua/LUtil.h"

namespace ZORBEL
{
namespace
{
int destroy(lua_State* L)
{
    LApiRenderTarget t;
    LUtil::pop(L, t);
    if (t.resolve())
        t.freeHandle();
    return 0;
}
} // namespace

const luaL_Reg LApiRenderTarget::FUNCTIONS[] = {
    {"destroy", destroy},
    {nullptr, nullptr},
};
} // namespace ZORBEL
