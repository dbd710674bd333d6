#pragma once

#include "ferrowe/service/host/HostEvent.h"

#include <cstdint>
#include <vector>

namespace ZORBEL
{
// What the host's one frame loop draws on: a window or an off-screen frame buffer. The platform
// layer that makes one also makes its GL context current, before the session starts. Each frame
// the loop takes the events, begins the frame, lets the engine draw and ends the frame.
class HostSurface
{
public:
    virtual ~HostSurface() = default;

    // Appends the events since the last call.
    virtual void pollEvents(std::vector<HostEvent>& events) = 0;
    // The arrow keys held now; none where there is no keyboard.
    virtual HostArrowKeys getArrowKeys() const { return {}; }
    // Makes the surface the target of the engine's frame.
    virtual void beginFrame() = 0;
    // Shows the drawn frame, or waits until it is complete.
    virtual void endFrame() = 0;
    // The size the engine draws at, in pixels.
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;

    // The last frame's pixels, bottom row first; false where the surface cannot read them back.
    virtual bool readPixels(std::vector<uint8_t>& rgba) const { return false; }
    // The GL's renderer, for the timing report.
    virtual const char* getRenderer() const = 0;
};
} // namespace ZORBEL
