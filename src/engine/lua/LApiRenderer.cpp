/*
 * Lua functions of the Renderer module. They set the clear colour and clear the cached render
 * device, create render views through the render manager, and display a view followed by its debug
 * shapes. drawText draws text through RenderDebug. display records the camera's world pose into
 * the crash dump and does its drawing inside an LCallBudget engine section.
 */
#include "engine/lua/LCallBudget.h"
#include "engine/lua/LApiRenderer.h"

#include "core/Locator.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/lua/CrashDump.h"
#include "engine/render/RenderDebug.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/lua/LApiRenderView.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilUri.h"
#include "graphics/Camera.h"
#include "graphics/RenderDevice.h"
#include "math/Quaternion.h"

#include <cstdio>

namespace ZORBEL
{
namespace
{
// Font used when the style table gives none or there is no style table.
constexpr const char* DEFAULT_FONT = "common:fonts/arial_default_24.fnt";
// Longest text recorded by one call.
constexpr u32 MAX_TEXT_LENGTH = 255;

RenderDebug* debug()
{
    return EngineLocator::m_cachedRenderDebug;
}

RenderDevice* device()
{
    return EngineLocator::m_cachedRenderDevice;
}

int setClearColor(lua_State* L)
{
    f32 r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    LUtil::pop(L, r, g, b, a);
    if (RenderDevice* d = device())
        d->setClearColor(r, g, b, a);
    return 0;
}

int clear(lua_State* L)
{
    lua_settop(L, 0);
    if (RenderDevice* d = device())
        d->clear(3);
    return 0;
}

int createView(lua_State* L)
{
    String name;
    LUtil::pop(L, name);
    RenderManager* manager = Locator::find<RenderManager>();
    RenderView* view = manager ? manager->createRenderView(name) : nullptr;
    if (!view)
        return 0;
    LApiRenderView carrier;
    // A view's handle has no parent; its own handles parent the objects later handed out for it.
    carrier.newHandle(view, LApiObject::Handle::INVALID);
    LUtil::pushType(L, carrier);
    return 1;
}

int display(lua_State* L)
{
    LApiRenderView v;
    LUtil::pop(L, v);
    RenderView* view = v.resolveAs<RenderView>();
    if (!view)
        return 0;
    // The section object lives to the end of the function, so it covers the camera work, the
    // view's display and the debug pass.
    LCallBudget::EngineSection section(L);
    if (Camera* camera = view->getCamera())
    {
        camera->reshape(view->getViewport());
        // The camera's pose in the world is the inverse of its view matrix.
        Matrix4 world = camera->getViewMatrix();
        // If the matrix cannot be inverted, the crash dump keeps the pose it had.
        if (world.invert())
        {
            CrashDump& dump = CrashDump::get();
            dump.cameraOrientation.setMatrix(world);
            dump.cameraPosition = world.getTranslation();
        }
    }
    view->display();
    // Debug shapes are drawn over the view just displayed.
    if (RenderDebug* d = debug())
        d->display(view, true);
    return 0;
}

int drawText(lua_State* L)
{
    // Exactly four slots, so each read below finds its value at a fixed place; missing arguments
    // are nil.
    lua_settop(L, 4);
    String text;
    LUtil::popType(L, text);
    Style style{Color(0, 0, 0, 255), 1.0f};
    String font(DEFAULT_FONT);
    if (lua_istable(L, -1))
    {
        LUtil::popKeyValue(L, "font", font);
        LUtil::popKeyValue(L, "color", style.color);
        LUtil::popKeyValue(L, "scale", style.scale);
    }
    // Pops the style slot whether or not it held a table.
    lua_pop(L, 1);
    int x = 0;
    int y = 0;
    LUtil::pop(L, x, y);
    RenderDebug* d = debug();
    Uri uri;
    // Nothing is drawn when RenderDebug is missing, the font name is not a package URI or the font
    // does not load.
    Font* loaded = d && LUtilUri::toPackageUri(font, uri) ? d->getFont(uri) : nullptr;
    if (!loaded)
        return 0;
    char recorded[MAX_TEXT_LENGTH + 1];
    // Longer texts are cut: a 300-character text is drawn as its first 255, and snprintf always
    // terminates the buffer.
    std::snprintf(recorded, sizeof(recorded), "%s", text.c_str());
    // Texts are drawn even while debug drawing is off; the script's switch is left as it was.
    const bool wasEnabled = d->isEnabled();
    d->setEnabled(true);
    d->drawString(u32(x), u32(y), loaded, style, recorded);
    d->setEnabled(wasEnabled);
    return 0;
}

// Same switch as setEnabled of the RenderDebug module.
int setRenderDebug(lua_State* L)
{
    bool enabled = false;
    LUtil::pop(L, enabled);
    if (RenderDebug* d = debug())
        d->setEnabled(enabled);
    return 0;
}

int getRenderDebug(lua_State* L)
{
    lua_settop(L, 0);
    RenderDebug* d = debug();
    LUtil::pushType(L, d && d->isEnabled());
    return 1;
}
} // namespace

// Name-to-function table of the Renderer module, ended by the null entry.
const luaL_Reg LApiRenderer::FUNCTIONS[] = {
    {"setClearColor", setClearColor},
    {"clear", clear},
    {"createView", createView},
    {"display", display},
    {"drawText", drawText},
    {"setRenderDebug", setRenderDebug},
    {"getRenderDebug", getRenderDebug},
    {nullptr, nullptr},
};
} // namespace ZORBEL
