#pragma once

#include "ferrowe/service/host/HostSurface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZORBEL
{
// The window platform layer: an SDL2 window with an OpenGL ES 3 context made through EGL (the
// engine takes the current EGL context as its own). Input is mapped one way each:
//   left-button drag, touch screen  -> touches (the mouse is touch 0, fingers from 1 up)
//   right-button drag, arrow keys   -> turning the view (device motion)
//   Escape, closing                 -> quit
//   minimising / restoring          -> pause / resume
class HostWindowSDL : public HostSurface
{
public:
    // Null with the reason in error when SDL finds no display or no ES 3 context.
    static std::unique_ptr<HostWindowSDL> create(uint32_t width, uint32_t height, const char* title,
                                                 std::string& error);
    ~HostWindowSDL() override;

    HostWindowSDL(const HostWindowSDL&) = delete;
    HostWindowSDL& operator=(const HostWindowSDL&) = delete;

    // Appends the events since the last call.
    void pollEvents(std::vector<HostEvent>& events) override;
    HostArrowKeys getArrowKeys() const override;
    // The window's own frame buffer is the engine's default one: nothing to bind.
    void beginFrame() override {}
    void endFrame() override { present(); }
    void present();

    uint32_t getWidth() const override { return getDrawableWidth(); }
    uint32_t getHeight() const override { return getDrawableHeight(); }
    uint32_t getDrawableWidth() const;
    uint32_t getDrawableHeight() const;
    const char* getRenderer() const override;

private:
    struct Impl;
    explicit HostWindowSDL(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;
};
} // namespace ZORBEL
