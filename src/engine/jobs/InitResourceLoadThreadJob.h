#pragma once

#include "core/IJob.h"

namespace ZORBEL
{
// The "load" thread's first job: makes a context of the main context's share group current
// there, so that textures, effects and fonts can be created while loading.
class InitResourceLoadThreadJob : public IJob
{
public:
    // 1 when a context was bound, 0 without a render device or context.
    int onExecute(void* data) override;
    void onComplete(int /*result*/) override {}
};
} // namespace ZORBEL
