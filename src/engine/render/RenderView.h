#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "engine/render/PostEffectChain.h"
#include "graphics/Color.h"
#include "graphics/Viewport.h"

#include <memory>

namespace ZORBEL
{
class Camera;
class Material;
class RenderDevice;
class RenderTarget;
class Texture;

// One named place a scene is drawn into: a camera, an optional off-screen target drawn at a
// scale of the screen, a clear colour, the view mask materials are matched against, the clip
// rectangle and alpha range of the copy to the screen, a material that may replace every
// material drawn in it, its post-effect chain and a screenshot request. A frame through a view
// is begin, clear, recording and the render manager's draw, end, then display. Views are made
// and destroyed by the render manager only.
class RenderView : public NonCopyable
{
public:
    static constexpr u32 DEFAULT_FLAGS = 1;

    RenderView(RenderDevice* device, const String& name);
    ~RenderView();

    const String& getName() const { return m_name; }
    // The view mask: a material is drawn here only when its view flags share a bit with it.
    void setFlags(u32 flags) { m_flags = flags; }
    u32 getFlags() const { return m_flags; }
    void setClearColor(const Color& color) { m_clearColor = color; }
    const Color& getClearColor() const { return m_clearColor; }
    // Not owned. Without a target the view draws into the current frame buffer.
    void setRenderTarget(RenderTarget* target) { m_renderTarget = target; }
    RenderTarget* getRenderTarget() const { return m_renderTarget; }
    Texture* getPostOutputTexture() const { return m_postOutput; }
    // Not owned. Reshaped to the view's size when the view has one.
    void setCamera(Camera* camera);
    Camera* getCamera() const { return m_camera; }
    void getAlphaRange(f32& min, f32& max) const
    {
        min = m_alphaMin;
        max = m_alphaMax;
    }
    void setAlphaRange(f32 min, f32 max)
    {
        m_alphaMin = min;
        m_alphaMax = max;
    }
    // A width or height of 0 means no clipping.
    void setClipRect(int x, int y, u32 width, u32 height);
    Material* getMaterialOverride() const { return m_materialOverride; }
    void setMaterialOverride(Material* material) { m_materialOverride = material; }
    // Makes the target the view's and keeps it, with every target kept before, until the view
    // goes: a replaced target may still be an input of another view's post effect.
    void adoptRenderTarget(RenderTarget* target);
    // Makes the material the view's override and keeps it; the override it replaces, when the
    // view kept that one, is freed.
    void adoptMaterialOverride(std::unique_ptr<Material> material);
    // The next display writes "screenshot_<n>.tga", n counting up over the view's life.
    void saveScreenshot() { m_screenshotRequested = true; }
    bool isScreenshotRequested() const { return m_screenshotRequested; }
    void setRenderTargetScale(f32 scale) { m_renderTargetScale = scale; }
    f32 getRenderTargetScale() const { return m_renderTargetScale; }
    PostEffectChain& getPostChain() { return m_postChain; }

    // {0, 0, width, height} in render-target pixels.
    Viewport getViewport() const { return Viewport{0, 0, m_width, m_height}; }

    // Takes the screen size: the target, the post chain and the camera follow it times the scale.
    void resize(u32 width, u32 height);
    // Binds the target (or sets the screen viewport), resets the render state and reshapes the
    // camera.
    void begin();
    // Clears colour and depth to the clear colour.
    void clear();
    // Leaves the target and runs the post chain over it; the result is the post output texture.
    void end();
    // Copies the post output to the screen (clipped and alpha-ranged) and takes a requested
    // screenshot.
    void display();

private:
    RenderDevice* m_device; // not owned
    String m_name;
    u32 m_flags = DEFAULT_FLAGS;
    Color m_clearColor{0u};
    Camera* m_camera = nullptr;             // not owned
    RenderTarget* m_renderTarget = nullptr; // not owned
    u32 m_width = 0;
    u32 m_height = 0;
    int m_clipX = 0;
    int m_clipY = 0;
    u32 m_clipWidth = 0;
    u32 m_clipHeight = 0;
    f32 m_alphaMin = 0.0f;
    f32 m_alphaMax = 1.0f;
    PostEffectChain m_postChain;
    Texture* m_postOutput = nullptr;        // the target's or a pass's, not owned
    Material* m_materialOverride = nullptr; // not owned
    bool m_screenshotRequested = false;
    u32 m_screenshotCounter = 0;
    f32 m_renderTargetScale = 1.0f;
    TArray<RenderTarget*> m_adoptedTargets; // owned, destroyed through the device
    std::unique_ptr<Material> m_adoptedOverride;
};
} // namespace ZORBEL
