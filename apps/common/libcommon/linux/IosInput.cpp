/*
 * Keeps ten touch slots, an ordered list of active slots and an active count, all updated by the
 * host's touch events. On update it copies them into the engine's input snapshot. setTouchInfo
 * derives each touch's deltas and moves the count as slots turn busy or free. setActiveTouch fills
 * the order list through a separate call. update also marks a moved touch that did not move as
 * stationary, and maps the first listed touch onto the left mouse button.
 */
#include "libcommon/linux/IosInput.h"

#include <cmath>

namespace ZORBEL
{
namespace
{
bool isFree(u32 phase)
{
    // Ended and cancelled both leave the slot free for a new touch.
    return phase == TOUCH_PHASE_ENDED || phase == TOUCH_PHASE_CANCELLED;
}
} // namespace

IosInput::IosInput()
{
    reset();
}

void IosInput::reset()
{
    m_deviceRotation = DEVICE_ROTATION_PORTRAIT;
    m_activeCount = 0;
    for (u32 i = 0; i < MAX_TOUCHES; ++i)
    {
        m_touches[i] = TouchInfo();
        // Slots start ended, so the first event on any slot is handled as arriving at a free slot.
        m_touches[i].phase = TOUCH_PHASE_ENDED;
        m_activeTouches[i] = 0;
    }
}

IosInput::~IosInput() = default;

void IosInput::setTouchInfo(u32 id, f32 x, f32 y, i64 timeMs, i32 phase)
{
    if (id >= MAX_TOUCHES)
        return;
    TouchInfo& touch = m_touches[id];
    const u32 previousPhase = touch.phase;
    const bool wasFree = isFree(previousPhase);
    // On a free slot the previous values equal the new ones, so dx, dy and dt start at 0. A begin
    // at (30, 40) gives dx 0; a move to (35, 40) then gives dx 5.
    const f32 previousX = wasFree ? x : touch.x;
    const f32 previousY = wasFree ? y : touch.y;
    const f32 time = static_cast<f32>(timeMs);
    const f32 previousTime = wasFree ? time : touch.time;

    touch.id = id;
    touch.x = x;
    touch.y = y;
    touch.dx = x - previousX;
    touch.dy = y - previousY;
    touch.time = time;
    touch.dt = time - previousTime;

    if (phase == TOUCH_PHASE_BEGAN)
    {
        touch.tapCount = 1;
        // A touch is counted when its slot turns busy: a second begin without an end in between
        // is the same touch, whatever happened to it meanwhile.
        if (wasFree && m_activeCount < MAX_TOUCHES)
            ++m_activeCount;
    }
    else if (phase != TOUCH_PHASE_MOVED)
    {
        touch.dx = 0.0f;
        touch.dy = 0.0f;
        if (!wasFree && m_activeCount > 0)
            --m_activeCount;
    }
    // The phase is stored last, so wasFree above reflects the previous event.
    touch.phase = static_cast<u32>(phase);
}

void IosInput::setActiveTouch(i32 position, u32 slot)
{
    if (position < 0 || position >= static_cast<i32>(MAX_TOUCHES) || slot >= MAX_TOUCHES)
        return;
    // The active count is not changed here; only setTouchInfo moves it.
    m_activeTouches[position] = slot;
}

void IosInput::setDeviceRotation(EDeviceRotation rotation)
{
    m_deviceRotation = rotation;
}

void IosInput::clear()
{
    // Only tapCount is reset; positions, phases and the active count stay.
    for (TouchInfo& touch : m_touches)
        touch.tapCount = 0;
}

void IosInput::update(PlatformInputInfo* info)
{
    if (!info)
        return;
    info->touchCount = m_activeCount;

    // The count never passes the slots and every list entry names a slot (the setters keep both).
    for (u32 n = 0; n < m_activeCount; ++n)
    {
        TouchInfo& touch = m_touches[m_activeTouches[n]];
        // This rewrites the stored phase, so a touch whose last delta was below 1e-6 on both axes
        // stays stationary until its next event.
        if (touch.phase == TOUCH_PHASE_MOVED && std::fabs(touch.dx) < 0.000001f &&
            std::fabs(touch.dy) < 0.000001f)
            touch.phase = TOUCH_PHASE_STATIONARY;
    }

    for (u32 i = 0; i < MAX_TOUCHES; ++i)
    {
        // All ten slots and order entries are copied, free ones included; touchCount tells how
        // many order entries are meaningful.
        info->touches[i] = m_touches[i];
        info->touchOrder[i] = m_activeTouches[i];
    }
    info->deviceRotation = m_deviceRotation;

    // The first active touch is the left mouse button.
    bool& held = info->mouseButtons[MOUSE_BUTTON_LEFT];
    bool& pressed = info->mouseButtonsDown[MOUSE_BUTTON_LEFT];
    bool& released = info->mouseButtonsUp[MOUSE_BUTTON_LEFT];
    if (m_activeCount == 0)
    {
        // The frame after the last touch ended reports the release once.
        released = held;
        info->mouseMoved = false;
        pressed = false;
        held = false;
        return;
    }
    const TouchInfo& touch = m_touches[m_activeTouches[0]];
    info->mousePosition[0] = touch.x;
    info->mousePosition[1] = touch.y;
    info->mousePosition[2] = 0.0f;
    held = true;
    // Began and stationary both set pressed, so pressed stays true for every frame a finger rests.
    switch (touch.phase)
    {
    case TOUCH_PHASE_BEGAN:
    case TOUCH_PHASE_STATIONARY:
        pressed = true;
        released = false;
        info->mouseMoved = false;
        break;
    case TOUCH_PHASE_MOVED:
        pressed = false;
        released = false;
        info->mouseMoved = true;
        break;
    // This case is reached while the count still lists an ended or cancelled slot first.
    default: // ended or cancelled
        pressed = false;
        released = true;
        info->mouseMoved = false;
        break;
    }
}
} // namespace ZORBEL
