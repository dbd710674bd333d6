/*
 * Lists the Texture module's one script function, destroy, bound to LBind::freeHandle for this
 * carrier.
 */
#include "engine/lua/LApiTexture.h"

#include "engine/lua/LBind.h"

namespace ZORBEL
{
const luaL_Reg LApiTexture::FUNCTIONS[] = {
    {"destroy", LBind::freeHandle<LApiTexture>},
    {nullptr, nullptr},
};
} // namespace ZORBEL
