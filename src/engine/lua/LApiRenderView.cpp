/*
 * Lua functions of a render-view carrier. Each one resolves the carrier's handle to a RenderView
 * and returns nothing when the view is gone. Objects handed back to scripts (render targets, post
 * effects, textures) get new carriers whose handles are parented to the view's handle.
 * setRenderTarget, addPostEffect and setMaterialOverride read description tables, and the view is
 * looked up again afterwards. clearPostEffects, setRenderTarget and destroy free the handles of
 * objects the view drops before those objects go.
 */
#include "engine/lua/LApiRenderView.h"

#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/render/PostEffect.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/lua/LApiCamera.h"
#include "engine/lua/LApiPostEffect.h"
#include "engine/lua/LApiRenderTarget.h"
#include "engine/lua/LApiTexture.h"
#include "engine/lua/LBind.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilGraphics.h"
#include "engine/lua/LUtilUri.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGCamera.h"
#include "graphics/Camera.h"
#include "graphics/PixelFormat.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTarget.h"

#include <memory>

namespace ZORBEL
{
namespace
{
// All bits set, the value a surface's attachment and format keep when the script leaves them out.
constexpr u32 ALL_ONES = 0xFFFFFFFFu;

// The stored format, or the default for the all-ones "any" value; false for any other value
// that names no format.
bool pixelFormat(u32 value, EPixelFormat default_, EPixelFormat& out)
{
    // Example: a surface with no format keeps all ones and gets PF_RGBA8.
    if (value == ALL_ONES)
    {
        out = default_;
        return true;
    }
    // Checked as a signed enum value; the -1 from readPostEffect arrives as all ones and takes the
    // branch above.
    if (!PixelFormat::isValid(EPixelFormat(i32(value))))
        return false;
    out = EPixelFormat(i32(value));
    return true;
}

// Reads the view (the first argument) below the given number of further arguments.
RenderView* viewBelow(lua_State* L, int further, LApiRenderView& carrier)
{
    // Cuts the stack to the view plus its arguments and pops a copy pushed on top. The arguments
    // stay where they were: the view at 1, the first further one at 2.
    lua_settop(L, 1 + further);
    lua_pushvalue(L, 1);
    LUtil::popType(L, carrier);
    return carrier.resolveAs<RenderView>();
}

// A RenderView function that makes one call on the view.
template <auto CALL> constexpr lua_CFunction onView = LBind::method<LApiRenderView, RenderView, CALL>;

template <typename T> void pushObject(lua_State* L, void* object, const LApiObject::Handle& parent)
{
    // Wraps object in a new carrier of type T parented to parent and pushes it.
    T carrier;
    carrier.newHandle(object, parent);
    LUtil::pushType(L, carrier);
}

int setClearColor(lua_State* L)
{
    LApiRenderView v;
    Color colour(0u);
    LUtil::pop(L, v, colour);
    if (RenderView* view = v.resolveAs<RenderView>())
        view->setClearColor(colour);
    return 0;
}

int setCamera(lua_State* L)
{
    LApiRenderView v;
    LApiCamera c;
    LUtil::pop(L, v, c);
    RenderView* view = v.resolveAs<RenderView>();
    SGCamera* node = c.resolveAs<SGCamera>();
    // Both must resolve; the view is given the camera held by the scene node, not the node itself.
    if (view && node)
        view->setCamera(&node->getCamera());
    return 0;
}

int isActiveCamera(lua_State* L)
{
    LApiRenderView v;
    LApiCamera c;
    LUtil::pop(L, v, c);
    RenderView* view = v.resolveAs<RenderView>();
    // A dead view returns nothing, while a dead or missing camera gives false.
    if (!view)
        return 0;
    SGCamera* node = c.resolveAs<SGCamera>();
    LUtil::pushType(L, node && view->getCamera() == &node->getCamera());
    return 1;
}

// The surfaces of a render-target description, in traversal order, onto the target.
void addSurfaces(lua_State* L, RenderTarget& target)
{
    // popTableBegin leaves one value on the stack in both outcomes, popped here or after the loop.
    if (!LUtil::popTableBegin(L, "surfaces"))
    {
        lua_pop(L, 1);
        return;
    }
    // lua_next traversal: nil starts it, and each value is popped so the key stays on top for the
    // next call.
    lua_pushnil(L);
    while (lua_next(L, -2) != 0)
    {
        // Defaults for fields an entry leaves out; attachment and format use all ones.
        unsigned attachment = ALL_ONES;
        unsigned type = 0;
        unsigned format = ALL_ONES;
        unsigned mipCount = 1;
        unsigned sampleCount = 1;
        // A non-table entry keeps every default, and its all-ones attachment then drops it.
        if (lua_istable(L, -1))
        {
            LUtil::popKeyValue(L, "attachment", attachment);
            LUtil::popKeyValue(L, "type", type);
            LUtil::popKeyValue(L, "format", format);
            LUtil::popKeyValue(L, "mipCount", mipCount);
            LUtil::popKeyValue(L, "sampleCount", sampleCount);
        }
        // The value goes before the check, so the continue below still leaves the key on top for
        // lua_next.
        lua_pop(L, 1);
        EPixelFormat pf = PF_RGBA8;
        // A surface needs a real attachment point; one without is left out.
        if (attachment >= RTA_COUNT || type > RTT_RENDERBUFFER || !pixelFormat(format, PF_RGBA8, pf))
            continue;
        // type is at most RTT_RENDERBUFFER here and pf is a checked format.
        target.addSurface(ERenderTargetAttachment(attachment), pf, ERenderTargetType(i32(type)), mipCount,
                          sampleCount);
    }
    // Pops the surfaces table.
    lua_pop(L, 1);
}

int setRenderTarget(lua_State* L)
{
    LApiRenderView v;
    // After this the view is at 1 and the description table at 2.
    RenderView* view = viewBelow(L, 1, v);
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    if (!view || !device || !lua_istable(L, 2))
        return 0;
    unsigned width = 0;
    unsigned height = 0;
    // Missing sizes stay 0; the target is still created with them.
    LUtil::popKeyValue(L, "width", width);
    LUtil::popKeyValue(L, "height", height);
    RenderTarget* target = device->createRenderTarget(width, height);
    if (!target)
        return 0;
    addSurfaces(L, *target);
    // The replaced target stays with the view, but scripts no longer reach it.
    if (RenderTarget* previous = view->getRenderTarget())
    {
        if (TObjectManager<void>* handles = TObjectManager<void>::getInstance())
        {
            // The handle, if any, is looked up by the old target's address, and resolve tells
            // whether it is still live.
            LApiRenderTarget old(handles->findHandle(static_cast<void*>(previous)));
            if (old.resolve())
                old.freeHandle();
        }
    }
    view->adoptRenderTarget(target);
    // Example: width 512 with no height creates a 512 by 0 target and leaves the view's size
    // unchanged.
    if (width != 0 && height != 0)
        view->resize(width, height);
    return 0;
}

int getRenderTarget(lua_State* L)
{
    LApiRenderView v;
    LUtil::pop(L, v);
    RenderView* view = v.resolveAs<RenderView>();
    if (!view || !view->getRenderTarget())
        return 0;
    // Parented to the view's handle, so the carrier goes dead when the view is destroyed.
    pushObject<LApiRenderTarget>(L, view->getRenderTarget(), v.getHandle());
    return 1;
}

int getPostOutputTexture(lua_State* L)
{
    LApiRenderView v;
    LUtil::pop(L, v);
    RenderView* view = v.resolveAs<RenderView>();
    if (!view || !view->getPostOutputTexture())
        return 0;
    // Parented to the view's handle like the render target.
    pushObject<LApiTexture>(L, view->getPostOutputTexture(), v.getHandle());
    return 1;
}

// One entry of "inputBindings" into its slot; false when it names an attachment that does not
// exist, a texture outside the packages or a dead render target.
bool readInput(lua_State* L, PostEffectInput& input)
{
    unsigned kind = 0;
    LUtil::popKeyValue(L, "type", kind);
    // Stored as given; a kind matched by no case below reads nothing more and counts as valid.
    input.kind = kind;
    unsigned attachment = 0;
    switch (kind)
    {
    case POST_EFFECT_INPUT_VIEW_TARGET:
        LUtil::popKeyValue(L, "arg0", attachment);
        input.attachment = attachment;
        // Example: an arg0 at or past RTA_COUNT is still stored, but it fails the whole
        // description.
        return attachment < RTA_COUNT;
    case POST_EFFECT_INPUT_PASS:
        LUtil::popKeyValue(L, "arg0", input.name);
        return true;
    case POST_EFFECT_INPUT_TEXTURE:
    {
        LUtil::popKeyValue(L, "arg0", input.name);
        Uri uri;
        // The name is only checked here; the URI built for the check is discarded.
        return LUtilUri::toPackageUri(input.name, uri);
    }
    case POST_EFFECT_INPUT_RENDER_TARGET:
    {
        LApiRenderTarget target;
        LUtil::popKeyValue(L, "arg0", target);
        LUtil::popKeyValue(L, "arg1", attachment);
        input.renderTarget = target.resolveAs<RenderTarget>();
        input.attachment = attachment;
        // Only the attachment index decides validity for this kind.
        return attachment < RTA_COUNT;
    }
    default:
        return true;
    }
}

// The description table at the top into desc; false when a value used for a lookup is out of
// range.
bool readPostEffect(lua_State* L, PostEffectDescription& desc)
{
    LUtil::popKeyValue(L, "name", desc.name);
    LUtil::popKeyValue(L, "shaderUri", desc.shaderUri);
    LUtil::popKeyValue(L, "shaderTechnique", desc.techniqueName);
    // -1 becomes all ones below and so selects the PF_RGBA8 default.
    int format = -1;
    LUtil::popKeyValue(L, "outputPixelFormat", format);
    unsigned mipCount = 1;
    LUtil::popKeyValue(L, "outputMipCount", mipCount);
    desc.outputMipCount = mipCount;
    unsigned divisor[2] = {1, 1};
    // Divisors not given stay 1.
    LUtil::popArray(L, "outputSizeDivisor", divisor, 2);
    desc.widthDivisor = divisor[0];
    desc.heightDivisor = divisor[1];
    // valid gathers failures while the reads go on, so the stack ends the same whichever check
    // fails.
    bool valid = pixelFormat(u32(format), PF_RGBA8, desc.outputPixelFormat);
    Uri shader;
    // Skipped once the format has already failed.
    valid = valid && LUtilUri::toPackageUri(desc.shaderUri, shader);
    if (!LUtil::popTableBegin(L, "inputBindings"))
    {
        lua_pop(L, 1);
        return valid;
    }
    // Positions 1 to 8 fill the slots of the same number; others have no slot.
    for (u32 slot = 0; slot < PostEffectDescription::MAX_INPUTS; ++slot)
    {
        // Slot 0 reads Lua index 1; lua_rawgeti ignores metamethods.
        lua_rawgeti(L, -1, int(slot + 1));
        if (lua_istable(L, -1))
        {
            // readInput is called first, so it runs even when valid is already false.
            valid = readInput(L, desc.inputs[slot]) && valid;
            // The count is the last filled slot plus one, so gaps count. Example: tables at
            // positions 1 and 3 give a count of 3, and slot 1 stays as constructed.
            desc.inputCount = slot + 1;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return valid;
}

int addPostEffect(lua_State* L)
{
    LApiRenderView v;
    RenderView* view = viewBelow(L, 1, v);
    if (!view || !lua_istable(L, 2))
        return 0;
    // Drops anything past the description table.
    lua_settop(L, 2);
    auto desc = std::make_unique<PostEffectDescription>();
    // Any out-of-range lookup value rejects the effect before the chain is touched.
    if (!readPostEffect(L, *desc))
        return 0;
    // The reads may have run a script that destroyed the view: it is found again.
    view = v.resolveAs<RenderView>();
    // A null from addEffect means the chain did not take the description.
    PostEffect* effect = view ? view->getPostChain().addEffect(*desc) : nullptr;
    if (!effect)
        return 0;
    // The effect while the view still holds it, found again after each read (see IParseTarget).
    struct Parameters final : IParseTarget<ShaderBlockInstance>
    {
        const LApiRenderView& view;
        const PostEffect* effect;
        Parameters(const LApiRenderView& v, const PostEffect* e) : view(v), effect(e) {}
        // Matches by address among the view's current effects, so an effect the chain no longer
        // holds is not used.
        PostEffect* findEffect() const
        {
            RenderView* owner = view.resolveAs<RenderView>();
            if (!owner)
                return nullptr;
            for (u32 i = 0; i < owner->getPostChain().getEffectCount(); ++i)
            {
                if (owner->getPostChain().getEffect(i) == effect)
                    return owner->getPostChain().getEffect(i);
            }
            return nullptr;
        }
        ShaderBlockInstance* find() const override
        {
            PostEffect* found = findEffect();
            return found ? &found->getParameters() : nullptr;
        }
    } parameters(v, effect);
    // Without a parameters table the effect is still added with its default parameters.
    if (LUtil::popTableBegin(L, "parameters"))
        LUtilGraphics::parseShaderParameters(L, parameters);
    // Pops the value popTableBegin left, whether or not it was a table.
    lua_pop(L, 1);
    // Checked again, since the view or the effect may be gone after parsing.
    effect = parameters.findEffect();
    if (!effect)
        return 0;
    pushObject<LApiPostEffect>(L, effect, v.getHandle());
    return 1;
}

int clearPostEffects(lua_State* L)
{
    LApiRenderView v;
    LUtil::pop(L, v);
    RenderView* view = v.resolveAs<RenderView>();
    if (!view)
        return 0;
    // Handles of the effects go with them, so no script reaches a deleted effect.
    if (TObjectManager<void>* handles = TObjectManager<void>::getInstance())
    {
        for (u32 i = 0; i < view->getPostChain().getEffectCount(); ++i)
        {
            // Each effect is looked up by its address; effects with no live handle are skipped.
            LApiPostEffect effect(handles->findHandle(static_cast<void*>(view->getPostChain().getEffect(i))));
            if (effect.resolve())
                effect.freeHandle();
        }
    }
    view->getPostChain().clear();
    return 0;
}

int getAlphaRange(lua_State* L)
{
    LApiRenderView v;
    LUtil::pop(L, v);
    RenderView* view = v.resolveAs<RenderView>();
    if (!view)
        return 0;
    f32 min = 0.0f;
    f32 max = 0.0f;
    view->getAlphaRange(min, max);
    // Returns a table {min = ..., max = ...}.
    lua_createtable(L, 0, 2);
    LUtil::pushKeyValue(L, "min", min);
    LUtil::pushKeyValue(L, "max", max);
    return 1;
}

int setMaterialOverride(lua_State* L)
{
    LApiRenderView v;
    RenderView* view = viewBelow(L, 1, v);
    if (!view || !lua_istable(L, 2))
        return 0;
    lua_settop(L, 2);
    // Built before the view is checked again; if the view is gone, the unique_ptr deletes it on
    // return.
    auto material = std::make_unique<Material>();
    LUtilGraphics::parseMaterial(L, *material, true);
    // The reads may have run a script that destroyed the view: it is found again.
    view = v.resolveAs<RenderView>();
    if (!view)
        return 0;
    // Ownership of the material passes to the view.
    view->adoptMaterialOverride(std::move(material));
    return 0;
}

// Shapes the view's camera to the view's viewport before a projection and returns the device to
// project with. Returns null when the view has no camera or no device is cached.
RenderDevice* reshapedCamera(RenderView& view)
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    if (!view.getCamera() || !device)
        return nullptr;
    // Projection then uses the camera as shaped for this view's viewport.
    view.getCamera()->reshape(view.getViewport());
    return device;
}

int project(lua_State* L)
{
    LApiRenderView v;
    Vector3 point(0.0f, 0.0f, 0.0f);
    LUtil::pop(L, v, point);
    RenderView* view = v.resolveAs<RenderView>();
    RenderDevice* device = view ? reshapedCamera(*view) : nullptr;
    if (!device)
        return 0;
    const Vector3 ndc = device->project(*view->getCamera(), point);
    // w is always 0; scripts read x, y and z.
    LUtil::pushType(L, Vector4(ndc.x, ndc.y, ndc.z, 0.0f));
    return 1;
}

int unproject(lua_State* L)
{
    LApiRenderView v;
    Vector2 screen(0.0f, 0.0f);
    LUtil::pop(L, v, screen);
    RenderView* view = v.resolveAs<RenderView>();
    RenderDevice* device = view ? reshapedCamera(*view) : nullptr;
    if (!device)
        return 0;
    const Ray ray = device->unproject(*view->getCamera(), view->getViewport(), screen);
    // Only the ray's direction is returned; its origin is dropped, and w is 0.
    LUtil::pushType(L, Vector4(ray.direction.x, ray.direction.y, ray.direction.z, 0.0f));
    return 1;
}

int hitTest(lua_State* L)
{
    LApiRenderView v;
    LApiTransform t;
    Vector2 screen(0.0f, 0.0f);
    LUtil::pop(L, v, t, screen);
    RenderView* view = v.resolveAs<RenderView>();
    SGTransform* node = t.resolveAs<SGTransform>();
    // A dead view returns nothing; a dead transform, no camera or no device gives false.
    if (!view)
        return 0;
    RenderDevice* device = reshapedCamera(*view);
    bool hit = false;
    if (device && node)
    {
        const Ray ray = device->unproject(*view->getCamera(), view->getViewport(), screen);
        hit = node->getWorldBounds().intersects(ray, nullptr);
    }
    LUtil::pushType(L, hit);
    return 1;
}

int destroy(lua_State* L)
{
    LApiRenderView v;
    LUtil::pop(L, v);
    RenderView* view = v.resolveAs<RenderView>();
    if (!view)
        return 0;
    // The handle first, so its targets, effects and textures are dead before they go; the
    // view destroys the targets it was given.
    v.freeHandle();
    // With no render manager the handle is already freed but the view stays.
    if (RenderManager* manager = Locator::find<RenderManager>())
        manager->destroyRenderView(view);
    return 0;
}
} // namespace

// setFlags, setRenderTargetScale, setClipRect, setAlphaRange, saveScreenshot and resize forward
// straight to the RenderView member of the same name through onView.
const luaL_Reg LApiRenderView::FUNCTIONS[] = {
    {"setFlags", onView<&RenderView::setFlags>},
    {"setClearColor", setClearColor},
    {"setCamera", setCamera},
    {"isActiveCamera", isActiveCamera},
    {"setRenderTargetScale", onView<&RenderView::setRenderTargetScale>},
    {"setRenderTarget", setRenderTarget},
    {"getRenderTarget", getRenderTarget},
    {"getPostOutputTexture", getPostOutputTexture},
    {"addPostEffect", addPostEffect},
    {"clearPostEffects", clearPostEffects},
    {"setClipRect", onView<&RenderView::setClipRect>},
    {"getAlphaRange", getAlphaRange},
    {"setAlphaRange", onView<&RenderView::setAlphaRange>},
    {"setMaterialOverride", setMaterialOverride},
    {"project", project},
    {"unproject", unproject},
    {"hitTest", hitTest},
    {"saveScreenshot", onView<&RenderView::saveScreenshot>},
    {"resize", onView<&RenderView::resize>},
    {"destroy", destroy},
    {nullptr, nullptr},
};
} // namespace ZORBEL
