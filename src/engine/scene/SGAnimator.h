#pragma once

#include "core/RTTI.h"
#include "engine/scene/Animator.h"
#include "engine/scene/SGComponent.h"

namespace ZORBEL
{
class ModelResource;
class Stream;

// The component that carries a model instance's animator: each update pass steps and mixes its
// animations into the pose the instance reads.
class SGAnimator : public SGComponent, public Animator
{
    ZORBEL_RTTI(SGAnimator, SGComponent)

public:
    SGAnimator() = default;
    ~SGAnimator() override = default;

    void onUpdate() override { updateAnimation(); }

    // The skeleton from the model's transform names and parents, and a pose starting from the
    // model's stored matrices.
    void init(const ModelResource* model);

    // Animations are added by scripts, not stored with the node.
    virtual bool read(Stream* /*stream*/) { return true; }
    virtual bool write(Stream* /*stream*/) const { return true; }
};
} // namespace ZORBEL
