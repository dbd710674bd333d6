/*
 * Each onUpdate has the engine's input adapter overwrite the snapshot, then derives the mouse
 * delta and button mask from it. Every query reads only that snapshot, and clear hands the end of
 * the frame back to the adapter. Without an engine or an adapter the snapshot keeps its last
 * contents.
 */
#include "engine/InputManager.h"

#include "engine/Engine.h"
#include "engine/IPlatformInput.h"

#include <algorithm>

namespace ZORBEL
{
namespace
{
// Null when there is no engine or the host gave no input adapter.
IPlatformInput* engineInput()
{
    Engine* engine = Engine::getInstance();
    return engine ? engine->getPlatformInfo().input : nullptr;
}

// Extra held bits don't matter and zero wanted always passes: held SHIFT|CONTROL (3) with wanted
// SHIFT (1) gives 3 & 1 == 1, true.
bool modifiersHeld(u32 held, u32 wanted)
{
    return (held & wanted) == wanted;
}
} // namespace

InputManager::InputManager() = default;

InputManager::~InputManager() = default;

void InputManager::onUpdate()
{
    IPlatformInput* input = engineInput();
    if (!input)
        return;
    // Read before and after the poll, so the delta spans one update; the first one measures from
    // the zeroed snapshot.
    const Vector3 previous = getMousePosition();
    input->update(&m_info);
    const Vector3 current = getMousePosition();
    m_mouseDelta = Vector3(current.x - previous.x, current.y - previous.y, current.z - previous.z);
    // Rebuilt from scratch each poll: left alone held gives 1, left and middle give 5.
    m_mouseButtonMask = 0;
    for (u32 button = 0; button < MOUSE_BUTTON_COUNT; ++button)
    {
        if (m_info.mouseButtons[button])
            m_mouseButtonMask |= 1u << button;
    }
}

void InputManager::clear()
{
    if (IPlatformInput* input = engineInput())
        input->clear();
}

bool InputManager::getKey(EKey key, u32 modifiers) const
{
    return modifiersHeld(m_info.modifiers, modifiers) && m_info.keys.test(key);
}

bool InputManager::getKeyDown(EKey key, u32 modifiers) const
{
    return modifiersHeld(m_info.modifiers, modifiers) && m_info.keysDown.test(key);
}

bool InputManager::getKeyUp(EKey key, u32 modifiers) const
{
    return modifiersHeld(m_info.modifiers, modifiers) && m_info.keysUp.test(key);
}

Vector3 InputManager::getMousePosition() const
{
    return Vector3(m_info.mousePosition[0], m_info.mousePosition[1], m_info.mousePosition[2]);
}

bool InputManager::getMouseButton(EMouseButton button) const
{
    // Out-of-range button values read as not held rather than indexing past the array.
    return button < MOUSE_BUTTON_COUNT && m_info.mouseButtons[button];
}

bool InputManager::getMouseButtonDown(EMouseButton button) const
{
    return button < MOUSE_BUTTON_COUNT && m_info.mouseButtonsDown[button];
}

u32 InputManager::getTouchCount() const
{
    // The adapter fills the record; a count past the slots must not let readers index past them.
    return std::min(m_info.touchCount, PlatformInputInfo::MAX_TOUCHES);
}

const TouchInfo* InputManager::getTouchInfo(u32 n) const
{
    if (n >= getTouchCount())
        return nullptr;
    // The order entry also comes from the adapter, so its slot is bounded too.
    const u32 slot = m_info.touchOrder[n];
    return slot < PlatformInputInfo::MAX_TOUCHES ? &m_info.touches[slot] : nullptr;
}
} // namespace ZORBEL
