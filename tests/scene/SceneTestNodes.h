#pragma once

// Components and nodes that write what happens to them into one shared journal.

#include "engine/render/RenderView.h"
#include "engine/scene/SGComponent.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SGTransform.h"
#include "graphics/Camera.h"

#include <string>
#include <vector>

namespace ZORBEL::test
{
inline std::vector<std::string>& journal()
{
    static std::vector<std::string> s_journal;
    return s_journal;
}

inline std::string ownerName(const SGComponent* component)
{
    return component->getOwner() ? component->getOwner()->getName().c_str() : "?";
}

class JournalComponent : public SGComponent
{
    ZORBEL_RTTI(JournalComponent, SGComponent)

public:
    void onUpdate() override { journal().push_back(ownerName(this) + ":update"); }
    void onLateUpdate() override { journal().push_back(ownerName(this) + ":late"); }
    void onDestroy() override { journal().push_back(ownerName(this) + ":destroy"); }
};

class OtherComponent : public SGComponent
{
    ZORBEL_RTTI(OtherComponent, SGComponent)
};

// Moves its owner in the late pass (once).
class LateMover : public SGComponent
{
    ZORBEL_RTTI(LateMover, SGComponent)

public:
    Vector3 target;
    void onLateUpdate() override
    {
        if (SGTransform* t = getOwner()->castTo<SGTransform>())
        {
            if (t->getLocalTransform().position != target)
                t->setLocalPosition(target);
        }
    }
};

// A transform that reports its destruction and can change its local transform without marking
// it changed.
class JournalTransform : public SGTransform
{
    ZORBEL_RTTI(JournalTransform, SGTransform)

public:
    ~JournalTransform() override { journal().push_back(std::string(getName().c_str()) + ":deleted"); }
    void setLocalQuietly(const Transform& t) { m_local = t; }
};

// Stands for a drawable node (a model instance): records each draw it is asked for. Like a model
// instance, it draws nothing while culling is on and the view's camera does not see its bounds.
class DrawRecorder : public SGTransform
{
    ZORBEL_RTTI(DrawRecorder, SGTransform)

protected:
    void internalRender(RenderView* view, u32 flags) override
    {
        const Camera* camera = view ? view->getCamera() : nullptr;
        if (isCulling() && camera && !camera->isVisible(getWorldBounds()))
            return;
        journal().push_back(std::string(getName().c_str()) + ":draw");
        SGTransform::internalRender(view, flags);
    }
};
} // namespace ZORBEL::test
