#pragma once

#include "core/TObjectHandle.h"
#include "engine/scene/SGComponent.h"

struct lua_State;

namespace ZORBEL
{
class LApiTransform;

// The scene component through which a script hears of its transform's frames: each update, late
// update and the node's destruction call Transform.__onUpdate, __onLateUpdate or __onDestroy with
// the transform's object table. A missing function is skipped and an error is logged (repeats
// counted) without stopping the frame.
class LComponent : public SGComponent
{
    ZORBEL_RTTI(LComponent, SGComponent)

public:
    LComponent(lua_State* L, const TObjectHandle<void>& transform);
    ~LComponent() override;

    void onDestroy() override;
    void onUpdate() override;
    void onLateUpdate() override;

    // Transform.addComponent(transform, typeName): "LComponent" makes a scripted component, any
    // other name asks the component factory. The component goes to the transform's node when its
    // handle resolves, and is dropped otherwise.
    static void addComponent(lua_State* L, const LApiTransform& transform, const char* typeName);

    const TObjectHandle<void>& getTransform() const { return m_transform; }

private:
    void callScript(const char* function);

    lua_State* m_state; // the state of the script that added it; lives longer than the scene
    TObjectHandle<void> m_transform;
};
} // namespace ZORBEL
