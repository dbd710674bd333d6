/*
 * Lua functions of a post-effect carrier. Each one resolves the carrier's handle to its PostEffect
 * and does nothing once the effect is gone. getTexture wraps one attachment of the effect's render
 * target in a new texture carrier. setParameters passes the script's table to the shader parameter
 * parser, which looks the effect up again through a find callback.
 */
#include "engine/lua/LApiPostEffect.h"

#include "engine/render/PostEffect.h"
#include "engine/lua/LApiTexture.h"
#include "engine/lua/LBind.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilGraphics.h"
#include "graphics/RenderTarget.h"

namespace ZORBEL
{
namespace
{
int getTexture(lua_State* L)
{
    LApiPostEffect e;
    unsigned attachment = 0;
    LUtil::pop(L, e, attachment);
    PostEffect* effect = e.resolveAs<PostEffect>();
    RenderTarget* target = effect ? effect->getRenderTarget() : nullptr;
    // An attachment at or past RTA_COUNT names no slot of the target, so nothing is returned.
    if (!target || attachment >= RTA_COUNT)
        return 0;
    Texture* texture = target->getTexture(ERenderTargetAttachment(attachment));
    if (!texture)
        return 0;
    LApiTexture carrier;
    // The texture's handle is parented to the effect's handle.
    carrier.newHandle(texture, e.getHandle());
    LUtil::pushType(L, carrier);
    return 1;
}

int setParameters(lua_State* L)
{
    // The table goes below the effect, so it stays on the stack for the parser.
    lua_settop(L, 2);
    // Example: (effect, table) becomes (table, effect), so popping the effect leaves the table
    // alone at index 1.
    lua_insert(L, 1);
    LApiPostEffect e;
    LUtil::pop(L, e);
    // Found again after each read (see IParseTarget).
    struct Parameters final : IParseTarget<ShaderBlockInstance>
    {
        const LApiPostEffect& effect;
        explicit Parameters(const LApiPostEffect& p) : effect(p) {}
        ShaderBlockInstance* find() const override
        {
            PostEffect* found = effect.resolveAs<PostEffect>();
            return found ? &found->getParameters() : nullptr;
        }
    };
    LUtilGraphics::parseShaderParameters(L, Parameters(e));
    // Clears whatever the parser left, since the function returns no values.
    lua_settop(L, 0);
    return 0;
}

} // namespace

const luaL_Reg LApiPostEffect::FUNCTIONS[] = {
    {"getTexture", getTexture},
    {"setParameters", setParameters},
    {"setEnabled", LBind::method<LApiPostEffect, PostEffect, &PostEffect::setEnabled>},
    {"destroy", LBind::freeHandle<LApiPostEffect>},
    {nullptr, nullptr},
};
} // namespace ZORBEL
