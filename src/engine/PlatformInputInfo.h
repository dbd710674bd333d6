#pragma once

#include "application/DeviceRotation.h"
#include "core/TBitSet.h"
#include "core/Types.h"

namespace ZORBEL
{
// Key codes of the platform input record; one bit each in the key sets.
enum EKey : u32
{
    KEY_A = 0,
    KEY_B,
    KEY_C,
    KEY_D,
    KEY_E,
    KEY_F,
    KEY_G,
    KEY_H,
    KEY_I,
    KEY_J,
    KEY_K,
    KEY_L,
    KEY_M,
    KEY_N,
    KEY_O,
    KEY_P,
    KEY_Q,
    KEY_R,
    KEY_S,
    KEY_T,
    KEY_U,
    KEY_V,
    KEY_W,
    KEY_X,
    KEY_Y,
    KEY_Z,
    KEY_0,
    KEY_1,
    KEY_2,
    KEY_3,
    KEY_4,
    KEY_5,
    KEY_6,
    KEY_7,
    KEY_8,
    KEY_9,
    KEY_F1,
    KEY_F2,
    KEY_F3,
    KEY_F4,
    KEY_F5,
    KEY_F6,
    KEY_F7,
    KEY_F8,
    KEY_F9,
    KEY_F10,
    KEY_F11,
    KEY_F12,
    KEY_ESCAPE,
    KEY_ENTER,
    KEY_SPACE,
    KEY_TAB,
    KEY_BACKSPACE,
    KEY_DELETE,
    KEY_INSERT,
    KEY_HOME,
    KEY_END,
    KEY_PAGE_UP,
    KEY_PAGE_DOWN,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_UP,
    KEY_DOWN,
    KEY_SHIFT,
    KEY_CONTROL,
    KEY_ALT,
    KEY_MINUS,
    KEY_EQUALS,
    KEY_COMMA,
    KEY_PERIOD,
    KEY_SLASH,
    KEY_SEMICOLON,
    KEY_APOSTROPHE,
    KEY_GRAVE,
    KEY_COUNT
};
static_assert(KEY_COUNT == 74, "the key sets hold 74 key codes");

// Bits of the modifier mask.
enum EKeyModifier : u32
{
    KEY_MODIFIER_SHIFT = 1u << 0,
    KEY_MODIFIER_CONTROL = 1u << 1,
    KEY_MODIFIER_ALT = 1u << 2,
    KEY_MODIFIER_META = 1u << 3,
};

enum EMouseButton : u32
{
    MOUSE_BUTTON_LEFT = 0,
    MOUSE_BUTTON_RIGHT = 1,
    MOUSE_BUTTON_MIDDLE = 2,
    MOUSE_BUTTON_COUNT = 3,
};

enum ETouchPhase : u32
{
    TOUCH_PHASE_BEGAN = 0,
    TOUCH_PHASE_MOVED = 1,
    TOUCH_PHASE_STATIONARY = 2,
    TOUCH_PHASE_ENDED = 3,
    TOUCH_PHASE_CANCELLED = 4,
};

// One touch as the platform reports it. A touch in the ended or cancelled phase is free.
struct TouchInfo
{
    u32 id = 0;
    f32 x = 0.0f;
    f32 y = 0.0f;
    // Movement and time since the previous event of this touch.
    f32 dx = 0.0f;
    f32 dy = 0.0f;
    f32 time = 0.0f;
    f32 dt = 0.0f;
    u32 phase = TOUCH_PHASE_BEGAN;
    // Set when the touch begins, cleared when the frame's input has been consumed.
    u32 tapCount = 0;
};
static_assert(sizeof(TouchInfo) == 36, "touch records are nine 32-bit words");

// The platform-neutral input snapshot the input manager owns and the platform adapter fills once
// per frame. Everything is zero at construction.
struct PlatformInputInfo
{
    static constexpr u32 MAX_TOUCHES = 10;

    TBitSet<KEY_COUNT> keys;
    TBitSet<KEY_COUNT> keysDown;
    TBitSet<KEY_COUNT> keysUp;
    u32 modifiers = 0;
    f32 mousePosition[3] = {};
    i32 mouseWheelDelta = 0;
    bool mouseButtons[MOUSE_BUTTON_COUNT] = {};
    bool mouseButtonsDown[MOUSE_BUTTON_COUNT] = {};
    bool mouseButtonsUp[MOUSE_BUTTON_COUNT] = {};
    bool mouseMoved = false;
    u32 touchCount = 0;
    TouchInfo touches[MAX_TOUCHES] = {};
    // The n-th active touch is touches[touchOrder[n]].
    u32 touchOrder[MAX_TOUCHES] = {};
    u32 deviceRotation = DEVICE_ROTATION_PORTRAIT;
};
} // namespace ZORBEL
