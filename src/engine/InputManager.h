#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/Types.h"
#include "engine/PlatformInputInfo.h"
#include "math/Vector3.h"

namespace ZORBEL
{
// Polls the platform input adapter once per frame into a platform-neutral snapshot (keys, mouse,
// touches, device rotation) and answers queries on it. Main thread only.
class InputManager : public Service<InputManager>
{
    ZORBEL_RTTI(InputManager, IService)

public:
    InputManager();
    ~InputManager() override;

    // Takes the frame's snapshot from the engine's input adapter (nothing without one).
    void onUpdate() override;
    // Lets the adapter end the frame's transitions.
    void clear();

    // The key's held, pressed or released state, but only while every modifier bit given is held.
    bool getKey(EKey key, u32 modifiers) const;
    bool getKeyDown(EKey key, u32 modifiers) const;
    bool getKeyUp(EKey key, u32 modifiers) const;
    u32 getKeyModifiers() const { return m_info.modifiers; }
    bool anyKey() const { return m_info.keys.count() != 0; }
    bool anyKeyDown() const { return m_info.keysDown.count() != 0; }
    bool anyKeyUp() const { return m_info.keysUp.count() != 0; }

    Vector3 getMousePosition() const;
    // Movement of the mouse between the last two snapshots.
    const Vector3& getMouseDelta() const { return m_mouseDelta; }
    i32 getMouseWheelDelta() const { return m_info.mouseWheelDelta; }
    bool getMouseButton(EMouseButton button) const;
    bool getMouseButtonDown(EMouseButton button) const;
    bool getMouseMove() const { return m_info.mouseMoved; }
    // Bit n set while mouse button n is held.
    u32 getMouseButtonMask() const { return m_mouseButtonMask; }

    // Active touches, never more than the record's touch slots.
    u32 getTouchCount() const;
    // The n-th active touch, or null when there is none (n past the count, or an order entry that
    // names no slot).
    const TouchInfo* getTouchInfo(u32 n) const;

    u32 getDeviceRotation() const { return m_info.deviceRotation; }

    const PlatformInputInfo& getPlatformInputInfo() const { return m_info; }

private:
    // The snapshot the adapter fills; it lives and dies with the manager.
    PlatformInputInfo m_info;
    Vector3 m_mouseDelta;
    u32 m_mouseButtonMask = 0;
};
} // namespace ZORBEL
