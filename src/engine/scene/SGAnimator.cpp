#include "engine/scene/SGAnimator.h"

#include "engine/resources/ModelResource.h"

namespace ZORBEL
{
void SGAnimator::init(const ModelResource* model)
{
    if (!model)
    {
        setSkeleton(nullptr, nullptr);
        return;
    }
    const u32 count = model->getTransformCount();
    const TArray<String>& names = model->getTransformNames();
    const TArray<i16>& parents = model->getParents();
    // Read models hold one name and one parent per transform; a model built in memory may not.
    const bool complete = names.count() == count && parents.count() == count;
    auto skeleton = std::make_unique<Skeleton>(count, complete ? names.data() : nullptr,
                                               complete ? parents.data() : nullptr);
    TArray<Transform> initial;
    initial.reserve(count, false);
    initial.setCount(count);
    for (u32 i = 0; i < initial.count(); ++i)
        initial[i].setMatrix(model->getTransforms()[i]);
    setSkeleton(std::move(skeleton), initial.count() == count ? initial.data() : nullptr);
}
} // namespace ZORBEL
