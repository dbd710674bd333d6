/*
 * Turns mouse deltas and held arrow keys into accumulated yaw and pitch angles. It publishes the
 * phone-style attitude and a gyroscope rate to the motion manager. Both inputs end in turn, which
 * adds the change, clamps pitch and feeds the manager only when one is set.
 */
#include "libcommon/linux/DesktopMotion.h"

#include "libcommon/linux/MotionManager.h"
#include "math/Radian.h"
#include "math/Vector3.h"

namespace ZORBEL
{
DesktopMotion::DesktopMotion(MotionManager* motion) : m_motion(motion) {}

void DesktopMotion::addMouseDelta(f32 dx, f32 dy, f64 timestamp)
{
    // Negated angles: with the default 0.005 rad per pixel, dx = 100 changes yaw by -0.5 rad.
    turn(-dx * m_radiansPerPixel, -dy * m_radiansPerPixel, timestamp);
}

void DesktopMotion::addKeys(bool left, bool right, bool up, bool down, f64 seconds, f64 timestamp)
{
    // A negative duration counts as zero; holding for 0.2 s gives a step of 0.3 rad.
    const f32 step = KEY_RADIANS_PER_SECOND * static_cast<f32>(seconds > 0.0 ? seconds : 0.0);
    const f32 yaw = (left ? step : 0.0f) - (right ? step : 0.0f);
    const f32 pitch = (up ? step : 0.0f) - (down ? step : 0.0f);
    turn(yaw, pitch, timestamp);
}

Quaternion DesktopMotion::getAttitude() const
{
    const Quaternion yaw(Vector3(0.0f, 1.0f, 0.0f), Radian(m_yaw));
    const Quaternion pitch(Vector3(1.0f, 0.0f, 0.0f), Radian(m_pitch));
    // Yaw is on the left, so pitch tilts about the horizontal axis after it has been turned by
    // yaw.
    return yaw * pitch;
}

Quaternion DesktopMotion::getDeviceAttitude() const
{
    return Quaternion(Vector3(1.0f, 0.0f, 0.0f), Radian(Radian::PI * 0.5f)) * getAttitude();
}

void DesktopMotion::turn(f32 yaw, f32 pitch, f64 timestamp)
{
    const f32 limit = Radian::PI * 0.5f;
    // The pitch before clamping is kept, so the fed rate shows only the turn actually made; at the
    // limit, a further up turn reports rate x = 0.
    const f32 oldPitch = m_pitch;
    m_yaw += yaw;
    m_pitch += pitch;
    if (m_pitch > limit)
        m_pitch = limit;
    if (m_pitch < -limit)
        m_pitch = -limit;
    if (!m_motion)
        return;

    const Quaternion attitude = getDeviceAttitude();
    m_motion->feedAttitude(attitude.x, attitude.y, attitude.z, attitude.w);

    const f64 dt = timestamp - m_lastTimestamp;
    // m_lastTimestamp starts at -1, so the first change feeds only the attitude. A timestamp equal
    // to or before the last one also skips the rate but still replaces the stored timestamp.
    if (m_lastTimestamp >= 0.0 && dt > 0.0)
    {
        MotionReading rate;
        rate.timestamp = timestamp;
        rate.x = (m_pitch - oldPitch) / dt;
        // Yaw is never clamped, so the requested yaw is the turn made.
        rate.y = yaw / dt;
        rate.z = 0.0;
        m_motion->feed(MotionManager::GYROSCOPE, rate);
    }
    m_lastTimestamp = timestamp;
}
} // namespace ZORBEL
