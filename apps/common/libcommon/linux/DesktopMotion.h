#pragma once

#include "core/Types.h"
#include "math/Quaternion.h"

namespace ZORBEL
{
class MotionManager;

// Steers the device motion from a desktop: mouse movement and the arrow keys turn a virtual
// device (yaw about the vertical axis, pitch about the horizontal one, pitch held within a quarter
// turn up or down). Each change feeds the new attitude and, from the second change on, the
// gyroscope's rotation rate over the time since the previous change.
class DesktopMotion
{
public:
    static constexpr f32 DEFAULT_RADIANS_PER_PIXEL = 0.005f;
    // Turning speed of a held arrow key.
    static constexpr f32 KEY_RADIANS_PER_SECOND = 1.5f;

    explicit DesktopMotion(MotionManager* motion);

    void setSensitivity(f32 radiansPerPixel) { m_radiansPerPixel = radiansPerPixel; }

    // The mouse moved by (dx, dy) pixels at the uptime timestamp: moving right turns right,
    // moving up (negative dy) tilts up.
    void addMouseDelta(f32 dx, f32 dy, f64 timestamp);
    // The arrow keys were held for the given seconds, ending at the uptime timestamp.
    void addKeys(bool left, bool right, bool up, bool down, f64 seconds, f64 timestamp);

    f32 getYaw() const { return m_yaw; }
    f32 getPitch() const { return m_pitch; }
    // The view's turn: yaw about +Y, then pitch about +X.
    Quaternion getAttitude() const;
    // What the motion manager is fed: the attitude a phone reports when its camera looks that
    // way. A phone's reference frame has z up and its identity lies flat, screen up, so the view
    // is turned a quarter about +X first; the camera controller's sensor mount turns it back.
    Quaternion getDeviceAttitude() const;

private:
    void turn(f32 yaw, f32 pitch, f64 timestamp);

    MotionManager* m_motion;
    f32 m_radiansPerPixel = DEFAULT_RADIANS_PER_PIXEL;
    f32 m_yaw = 0.0f;
    f32 m_pitch = 0.0f;
    f64 m_lastTimestamp = -1.0;
};
} // namespace ZORBEL
