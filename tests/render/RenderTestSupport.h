/*
 * The target holds a reference to the device's vector, so a test reads one trace in which device
 * and target calls are interleaved in the order they were made. Each override turns its arguments
 * into a fixed text line, and the view tests compare those lines exactly, so any change to a
 * format breaks them. Apart from setRenderState, which also passes the call on to
 * RecordingRenderDevice, the device overrides do nothing but log. Most target operations succeed
 * without logging; only resize, bind, unbind, setViewport and generateMipmaps leave a line.
 */
#pragma once

// A render device without an API that writes the calls render views and the dispatcher make
// into one log, and a render target that writes its calls into the same log.

#include "core/String.h"
#include "graphics/RecordingRenderDevice.h"
#include "graphics/RenderTarget.h"

#include <sstream>
#include <string>
#include <vector>

namespace ZORBEL::test
{
class LoggingRenderDevice : public RecordingRenderDevice
{
public:
    void setViewport(const Viewport& v) override { log("viewport", v); }
    void setClearColor(const Vector4& c) override
    {
        std::ostringstream s;
        // The stream uses its default precision of six significant digits, so an alpha of 128/255
        // is logged as 0.501961.
        s << "clearColor " << c.x << " " << c.y << " " << c.z << " " << c.w;
        m_log.push_back(s.str());
    }
    // The flags are written as a decimal number; a colour-and-depth clear appears as "clear 3" in
    // the view tests.
    void clear(u32 flags) override { m_log.push_back("clear " + std::to_string(flags)); }
    void setRenderState(const RenderState& state, bool force) override
    {
        // The call goes to the base first, so it still records the state and force flag that the
        // view tests read through m_forced; only then is the line logged.
        RecordingRenderDevice::setRenderState(state, force);
        m_log.push_back(std::string("renderState") + (force ? " forced" : ""));
    }
    void drawTextureFullscreen(const Texture* texture, const Viewport* clip, float minAlpha,
                               float maxAlpha) override
    {
        std::ostringstream s;
        s << "drawTexture " << (texture ? "texture" : "null") << " clip ";
        // A null clip is logged as "none"; otherwise the clip is logged as "x,y,widthxheight".
        if (clip)
            s << clip->x << "," << clip->y << "," << clip->width << "x" << clip->height;
        else
            s << "none";
        s << " alpha " << minAlpha << "-" << maxAlpha;
        m_log.push_back(s.str());
    }
    bool captureScreenshot(const String& fileName, const Texture* source) override
    {
        m_log.push_back(std::string("screenshot ") + fileName.c_str() + (source ? " texture" : " null"));
        // Success is reported only when there is a source texture, so a screenshot taken from a
        // view with no output answers false.
        return source != nullptr;
    }
    void drawPrimitive(EPrimitiveType type, const IndexBuffer* indices, u32 start, u32 count) override
    {
        std::ostringstream s;
        // The line holds the type as a number, then "indexed" or "arrays" depending on whether
        // index buffers were passed, then start and count.
        s << "draw " << u32(type) << " " << (indices ? "indexed" : "arrays") << " " << start << " " << count;
        m_log.push_back(s.str());
    }

    // setViewport uses this helper, giving lines such as "viewport 0,0,1280x720".
    void log(const char* what, const Viewport& v)
    {
        std::ostringstream s;
        s << what << " " << v.x << "," << v.y << "," << v.width << "x" << v.height;
        m_log.push_back(s.str());
    }

    // This is the single trace; each LoggingRenderTarget built on it appends to the same vector.
    std::vector<std::string> m_log;
};

class LoggingRenderTarget : public RenderTarget
{
public:
    // The log is kept by reference, so the vector must outlive the target. The view fixture
    // declares its device before its target for this reason.
    explicit LoggingRenderTarget(std::vector<std::string>& log) : m_log(log) {}

    u32 getWidth() const override { return m_width; }
    u32 getHeight() const override { return m_height; }
    bool addSurface(ERenderTargetAttachment, EPixelFormat, ERenderTargetType, u32, u32) override
    {
        return true;
    }
    bool addSurface(ERenderTargetAttachment, Texture*) override { return true; }
    bool removeSurface(ERenderTargetAttachment) override { return true; }
    bool resolveMultisample() override { return true; }
    // Only the colour attachment has a texture: the target's own FakeTexture. A test can therefore
    // compare a view's output with colour(). The const_cast is needed only because the getter is
    // const while it returns a non-const pointer.
    Texture* getTexture(ERenderTargetAttachment attachment) const override
    {
        return attachment == RTA_COLOR0 ? const_cast<FakeTexture*>(&m_colour) : nullptr;
    }
    bool setCurrentTarget(ERenderTargetAttachment, ETextureTarget) override { return true; }
    // Only the size the target reports changes, and the change is logged as "target resize WxH".
    bool resize(u32 width, u32 height) override
    {
        m_width = width;
        m_height = height;
        m_log.push_back("target resize " + std::to_string(width) + "x" + std::to_string(height));
        return true;
    }
    bool bind() override
    {
        m_log.push_back("target bind");
        return true;
    }
    void unbind() override { m_log.push_back("target unbind"); }
    void invalidate() override {}
    // A const method can still append here, because m_log is a reference and the target's
    // constness does not reach the vector it refers to.
    void setViewport() const override { m_log.push_back("target viewport"); }
    void generateMipmaps() override { m_log.push_back("target mipmaps"); }
    ETextureTarget getCurrentTarget(ERenderTargetAttachment) override { return ETextureTarget(); }
    bool setCurrentMipLevel(u32) override { return true; }
    u32 getMaxMipLevel() override { return 0; }
    // Unused queries return value-initialised enums.
    EPixelFormat getSurfaceFormat(ERenderTargetAttachment) override { return EPixelFormat(); }
    ERenderTargetType getSurfaceType(ERenderTargetAttachment) override { return RTT_TEXTURE_2D; }
    bool rebuild() override { return true; }

    const Texture* colour() const { return &m_colour; }

private:
    std::vector<std::string>& m_log;
    FakeTexture m_colour{TT_2D};
    u32 m_width = 0;
    u32 m_height = 0;
};
} // namespace ZORBEL::test
