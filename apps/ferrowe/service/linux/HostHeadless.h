#pragma once

#include "ferrowe/service/host/HostSurface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZORBEL
{
// The headless platform layer: an OpenGL ES 3 context on EGL's surfaceless platform and an
// off-screen frame buffer of a given size that the engine draws into as its default one. It has
// no events: a scripted motion path stands in for the user.
class HostHeadless : public HostSurface
{
public:
    // Null with the reason in error when there is no surfaceless EGL or the frame buffer is
    // incomplete.
    static std::unique_ptr<HostHeadless> create(uint32_t width, uint32_t height, std::string& error);
    ~HostHeadless() override;

    HostHeadless(const HostHeadless&) = delete;
    HostHeadless& operator=(const HostHeadless&) = delete;

    void pollEvents(std::vector<HostEvent>& events) override {}
    // Binds the frame buffer before a frame (the engine binds it back after its own targets).
    void beginFrame() override;
    void endFrame() override { finish(); }
    // Waits for the GL to finish the frame.
    void finish() const;
    // The frame's pixels, bottom row first.
    bool readPixels(std::vector<uint8_t>& rgba) const override;

    uint32_t getWidth() const override { return m_width; }
    uint32_t getHeight() const override { return m_height; }
    const char* getRenderer() const override { return m_renderer.c_str(); }

private:
    struct Context;

    HostHeadless(std::unique_ptr<Context> egl, uint32_t width, uint32_t height);
    bool createFrameBuffer(std::string& error);

    std::unique_ptr<Context> m_egl;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_frameBuffer = 0;
    uint32_t m_colorBuffer = 0;
    uint32_t m_depthBuffer = 0;
    std::string m_renderer;
};
} // namespace ZORBEL
