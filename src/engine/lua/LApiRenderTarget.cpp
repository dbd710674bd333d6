/*
 * Render-target carriers give scripts one function, destroy, which frees their handle.
 */
#include "engine/lua/LApiRenderTarget.h"

#include "engine/lua/LBind.h"

namespace ZORBEL
{
const luaL_Reg LApiRenderTarget::FUNCTIONS[] = {
    {"destroy", LBind::freeHandle<LApiRenderTarget>},
    {nullptr, nullptr},
};
} // namespace ZORBEL
