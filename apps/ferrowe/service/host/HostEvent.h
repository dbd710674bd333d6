#pragma once

#include <cstdint>

namespace ZORBEL
{
// What a platform layer saw, in the host's terms; the session turns each into client calls.
enum class EHostEvent : uint8_t
{
    TOUCH_BEGIN,
    TOUCH_MOVE,
    TOUCH_END,
    // The view turned by (x, y) pixels of drag.
    TURN,
    // The drawable is now x by y pixels.
    RESIZE,
    PAUSE,
    RESUME,
    QUIT,
};

struct HostEvent
{
    EHostEvent type = EHostEvent::QUIT;
    int32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// The arrow keys held during a frame.
struct HostArrowKeys
{
    bool left = false;
    bool right = false;
    bool up = false;
    bool down = false;

    bool any() const { return left || right || up || down; }
};
} // namespace ZORBEL
