#pragma once

#include "core/NonCopyable.h"
#include "core/RTTI.h"
#include "core/Types.h"

namespace ZORBEL
{
class SGNode;

// Behaviour attached to a scene node: the node owns it, runs onUpdate during the scene's update
// pass and onLateUpdate in the late pass, and calls onDestroy just before deleting it.
class SGComponent : public NonCopyable
{
    ZORBEL_RTTI_ROOT(SGComponent)

public:
    SGComponent() = default;
    virtual ~SGComponent() = default;

    virtual void onDestroy() {}
    virtual void onUpdate() {}
    virtual void onLateUpdate() {}

    SGNode* getOwner() const { return m_owner; }
    void setOwner(SGNode* owner) { m_owner = owner; }

    template <typename T> T* castTo() { return rtti_cast<T>(this); }
    template <typename T> bool isTypeOf() const { return RTTI::isKindOf(getRTTI(), T::_RTTI()); }

private:
    SGNode* m_owner = nullptr; // the node that owns this component
};
} // namespace ZORBEL
