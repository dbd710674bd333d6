#pragma once

#include "engine/resources/ResourceHandle.h"
#include "engine/scene/SGTransform.h"

namespace ZORBEL
{
class Stream;
class Uri;

// The node that shows one model resource. Here it carries the model's handle and its stream
// form; drawing, skeletons and materials build on it.
class SGModelInstance : public SGTransform
{
    ZORBEL_RTTI(SGModelInstance, SGTransform)

public:
    SGModelInstance() = default;

    // The model resource of the URI (empty when no resource manager runs or the class is not
    // registered).
    void setModel(const Uri& uri);
    const ResourceHandle& getModel() const { return m_model; }

    // Stream form: the node part (no transforms), then the model's handle.
    bool read(Stream* stream) override;
    bool write(Stream* stream) const override;

private:
    ResourceHandle m_model;
};
} // namespace ZORBEL
