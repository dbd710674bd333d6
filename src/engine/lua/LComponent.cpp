/*
 * Forwards a transform's scene lifecycle to the script's global Transform table. Each callback
 * looks up the named function and puts the message handler beneath it. It then calls the function
 * through LUtil with the transform's object table as its one argument. addComponent builds such a
 * component, or one from the component factory, and hands it to the node.
 */
#include "engine/lua/LComponent.h"

#include "core/Locator.h"
#include "core/String.h"
#include "engine/lua/LApiTransform.h"
#include "engine/lua/LStackChecker.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGComponentFactoryService.h"
#include "engine/scene/SGTransform.h"

#include <memory>

namespace ZORBEL
{
LComponent::LComponent(lua_State* L, const TObjectHandle<void>& transform)
    : m_state(L), m_transform(transform.getValue())
{
}

LComponent::~LComponent() = default;

void LComponent::onDestroy()
{
    callScript("__onDestroy");
}

void LComponent::onUpdate()
{
    callScript("__onUpdate");
}

void LComponent::onLateUpdate()
{
    callScript("__onLateUpdate");
}

void LComponent::callScript(const char* function)
{
    // A component made without a state has nowhere to call and stays silent.
    if (!m_state)
        return;
    ZORBEL_LUA_STACK_CHECK(m_state);
    LUtil::getGlobal(m_state, "Transform");
    LUtil::getField(m_state, -1, function);
    if (!lua_isfunction(m_state, -1))
        return;
    // The handler goes under the function, at functionIndex, where the call expects to find it.
    const int functionIndex = lua_gettop(m_state);
    LUtil::pushMessageHandler(m_state);
    lua_insert(m_state, functionIndex);
    // An object table already made for the handle (an actor's, say) is reused as it is.
    LUtil::pushNativeType_(m_state, m_transform.getValue(), LApiTransform::_RTTI()->getName());
    LUtil::call_<void>(m_state, 1, functionIndex, function);
}

void LComponent::addComponent(lua_State* L, const LApiTransform& transform, const char* typeName)
{
    const String name(typeName ? typeName : "");
    std::unique_ptr<SGComponent> component;
    // Only the exact RTTI name of this class makes a scripted component. Any other name, empty
    // included, goes to the factory; nothing is added when there is no factory or it makes
    // nothing.
    if (hashstr(name.c_str()) == LComponent::_RTTI()->getHash())
        component = std::make_unique<LComponent>(L, transform.getHandle());
    else if (const SGComponentFactoryService* factory = Locator::find<SGComponentFactoryService>())
        component.reset(factory->create(hashstr(name.c_str())));
    if (!component)
        return;
    SGTransform* node = transform.resolveAs<SGTransform>();
    if (!node)
        return; // the component is dropped with the unique_ptr
    node->addComponent(component.release());
}
} // namespace ZORBEL
