#pragma once

#include "core/Types.h"
#include "engine/IPlatformInput.h"
#include "engine/PlatformInputInfo.h"

namespace ZORBEL
{
// The platform touch adapter. It keeps the touch and device-rotation state that the host's events
// bring in and copies it, once per input update, into the input manager's snapshot; the first
// active touch also drives the left mouse button, so code written for a mouse works with a
// finger. Touch ids are slot indices: only ids 0 to 9 are kept. Main thread only.
class IosInput : public IPlatformInput
{
public:
    static constexpr u32 MAX_TOUCHES = PlatformInputInfo::MAX_TOUCHES;

    IosInput();
    // Back to the state of a new adapter: no touches, portrait. The entry points call it when an
    // engine shuts down, so the next engine of the process starts without the last one's touches.
    void reset();

    void update(PlatformInputInfo* info) override;
    // Clears the began flag of every slot.
    void clear() override;
    void setDeviceRotation(EDeviceRotation rotation) override;
    ~IosInput() override;

    // Updates slot id (ignored above 9) with a position, a time in milliseconds and a phase.
    void setTouchInfo(u32 id, f32 x, f32 y, i64 timeMs, i32 phase);
    // Entry position of the active-touch list names slot. Positions and slots past the ten
    // slots are ignored.
    void setActiveTouch(i32 position, u32 slot);

    u32 getActiveCount() const { return m_activeCount; }
    const TouchInfo& getTouch(u32 slot) const { return m_touches[slot < MAX_TOUCHES ? slot : 0]; }
    u32 getActiveTouch(u32 position) const { return position < MAX_TOUCHES ? m_activeTouches[position] : 0; }
    u32 getDeviceRotation() const { return m_deviceRotation; }

private:
    u32 m_deviceRotation = DEVICE_ROTATION_PORTRAIT;
    u32 m_activeCount = 0;
    TouchInfo m_touches[MAX_TOUCHES];
    u32 m_activeTouches[MAX_TOUCHES] = {};
};
} // namespace ZORBEL
