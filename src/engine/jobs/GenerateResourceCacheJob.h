#pragma once

#include "core/IJob.h"

namespace ZORBEL
{
// Would build the render device's shader cache on the "load" thread. The device keeps no
// shader cache, so there is nothing to generate.
class GenerateResourceCacheJob : public IJob
{
public:
    int onExecute(void* /*data*/) override { return 1; }
    void onComplete(int /*result*/) override {}
};
} // namespace ZORBEL
