/*
 * Lua functions for the Input module, each reading the InputManager found through the Locator on
 * every call. Arguments are popped from the top down, so an optional trailing flag comes off
 * before the key or button under it. When no manager is registered, each function still consumes
 * its arguments and returns a neutral answer: false, zero, a zero vector or no value. Key and
 * modifier arguments are range-checked before being cast to engine enums. Keys are always read for
 * player 0.
 */
#include "engine/lua/LApiInput.h"

#include "core/Locator.h"
#include "engine/InputManager.h"
#include "engine/lua/LUtil.h"

namespace ZORBEL
{
namespace
{
InputManager* input()
{
    return Locator::find<InputManager>();
}

// The optional flag is the last argument, read first.
bool popFlag(lua_State* L, int arguments)
{
    bool flag = false;
    // isKeyDown(k) has one argument, so the flag stays false and k is left for the next pop;
    // isKeyDown(k, true) has two, so true comes off first.
    if (lua_gettop(L) >= arguments)
        LUtil::pop(L, flag);
    return flag;
}

int pushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

int isKeyDown(lua_State* L)
{
    // With the flag set, getKeyDown is asked instead of getKey.
    const bool pressed = popFlag(L, 2);
    int key = 0;
    LUtil::pop(L, key);
    const InputManager* manager = input();
    // The range check comes before the cast to EKey, so a key of -1 or KEY_COUNT reports not down
    // rather than reaching the manager.
    if (!manager || key < 0 || key >= static_cast<int>(KEY_COUNT))
        return pushBool(L, false);
    const EKey code = static_cast<EKey>(key);
    return pushBool(L, pressed ? manager->getKeyDown(code, 0) : manager->getKey(code, 0));
}

int isKeyUp(lua_State* L)
{
    const bool released = popFlag(L, 2);
    int key = 0;
    LUtil::pop(L, key);
    const InputManager* manager = input();
    // An unknown key, or no manager, counts as up when the plain state is asked, but not as
    // released this frame when the flag asks for the release.
    if (!manager || key < 0 || key >= static_cast<int>(KEY_COUNT))
        return pushBool(L, !released);
    const EKey code = static_cast<EKey>(key);
    return pushBool(L, released ? manager->getKeyUp(code, 0) : !manager->getKey(code, 0));
}

int anyKeyDown(lua_State* L)
{
    const bool pressed = popFlag(L, 2);
    // A key argument is still popped and ignored, so anyKeyDown takes the same arguments as
    // isKeyDown.
    int ignored = 0;
    LUtil::pop(L, ignored);
    const InputManager* manager = input();
    return pushBool(L, manager && (pressed ? manager->anyKeyDown() : manager->anyKey()));
}

int anyKeyUp(lua_State* L)
{
    const bool released = popFlag(L, 2);
    int ignored = 0;
    LUtil::pop(L, ignored);
    const InputManager* manager = input();
    // Without a manager, the same rule as isKeyUp applies: up is true, released is false.
    if (!manager)
        return pushBool(L, !released);
    return pushBool(L, released ? manager->anyKeyUp() : !manager->anyKey());
}

bool modifierBit(lua_State* L)
{
    int bit = 0;
    LUtil::pop(L, bit);
    const InputManager* manager = input();
    // Bit 3 tests mask 8; bits outside 0 to 31 read as not set, which keeps the shift defined.
    return manager && bit >= 0 && bit < 32 && (manager->getKeyModifiers() & (1u << bit)) != 0;
}

int isModifierDown(lua_State* L)
{
    return pushBool(L, modifierBit(L));
}

int isModifierUp(lua_State* L)
{
    return pushBool(L, !modifierBit(L));
}

int getMouseButton(lua_State* L)
{
    const bool pressed = popFlag(L, 2);
    int button = 0;
    LUtil::pop(L, button);
    const InputManager* manager = input();
    // Only negative buttons are filtered before the cast to EMouseButton.
    if (!manager || button < 0)
        return pushBool(L, false);
    const EMouseButton code = static_cast<EMouseButton>(button);
    return pushBool(L, pressed ? manager->getMouseButtonDown(code) : manager->getMouseButton(code));
}

int getMouseDblClick(lua_State* L)
{
    int button = 0;
    LUtil::pop(L, button);
    const InputManager* manager = input();
    return pushBool(L, manager && button >= 0 && manager->getMouseButton(static_cast<EMouseButton>(button)));
}

int isMouseMoving(lua_State* L)
{
    const InputManager* manager = input();
    return pushBool(L, manager && manager->getMouseMove());
}

int pushVector(lua_State* L, const Vector3& v)
{
    // Scripts get a four-component vector with w set to 0.
    LUtil::pushType(L, Vector4(v.x, v.y, v.z, 0.0f));
    return 1;
}

int getMousePosition(lua_State* L)
{
    const InputManager* manager = input();
    return pushVector(L, manager ? manager->getMousePosition() : Vector3(0.0f, 0.0f, 0.0f));
}

int getMouseDelta(lua_State* L)
{
    const InputManager* manager = input();
    return pushVector(L, manager ? manager->getMouseDelta() : Vector3(0.0f, 0.0f, 0.0f));
}

int getMouseWheelDelta(lua_State* L)
{
    const InputManager* manager = input();
    lua_pushnumber(L, manager ? manager->getMouseWheelDelta() : 0);
    return 1;
}

int getDeviceRotation(lua_State* L)
{
    const InputManager* manager = input();
    lua_pushnumber(L, manager ? manager->getDeviceRotation() : 0);
    return 1;
}

int getTouchCount(lua_State* L)
{
    const InputManager* manager = input();
    lua_pushnumber(L, manager ? manager->getTouchCount() : 0);
    return 1;
}

int getTouch(lua_State* L)
{
    int index = 0;
    LUtil::pop(L, index);
    const InputManager* manager = input();
    // A negative index never reaches the manager.
    const TouchInfo* touch = manager && index >= 0 ? manager->getTouchInfo(static_cast<u32>(index)) : nullptr;
    // Returning no values gives the script nil for a missing touch.
    if (!touch)
        return 0;
    // The touch is copied into a fresh table; position and delta are padded to four components
    // with zeros.
    lua_newtable(L);
    LUtil::pushKeyValue(L, "id", static_cast<int>(touch->id));
    LUtil::pushKeyValue(L, "position", Vector4(touch->x, touch->y, 0.0f, 0.0f));
    LUtil::pushKeyValue(L, "delta", Vector4(touch->dx, touch->dy, 0.0f, 0.0f));
    LUtil::pushKeyValue(L, "time", touch->time);
    LUtil::pushKeyValue(L, "dt", touch->dt);
    LUtil::pushKeyValue(L, "phase", static_cast<int>(touch->phase));
    LUtil::pushKeyValue(L, "tapCount", static_cast<int>(touch->tapCount));
    return 1;
}
} // namespace

const luaL_Reg LApiInput::FUNCTIONS[] = {
    {"isKeyDown", &isKeyDown},
    {"isKeyUp", &isKeyUp},
    {"anyKeyDown", &anyKeyDown},
    {"anyKeyUp", &anyKeyUp},
    {"isModifierDown", &isModifierDown},
    {"isModifierUp", &isModifierUp},
    {"getMouseButton", &getMouseButton},
    {"getMouseDblClick", &getMouseDblClick},
    {"isMouseMoving", &isMouseMoving},
    {"getMousePosition", &getMousePosition},
    {"getMouseDelta", &getMouseDelta},
    {"getMouseWheelDelta", &getMouseWheelDelta},
    {"getDeviceRotation", &getDeviceRotation},
    {"getTouchCount", &getTouchCount},
    {"getTouch", &getTouch},
    {nullptr, nullptr},
};
} // namespace ZORBEL
