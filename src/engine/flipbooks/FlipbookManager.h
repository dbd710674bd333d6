#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Will decode flipbook frames on the "flipbook" thread into its texture pool and hand the finished
// frames to their samplers on the main thread.
class FlipbookManager : public Service<FlipbookManager>
{
    ZORBEL_RTTI(FlipbookManager, IService)

public:
    FlipbookManager();
    ~FlipbookManager() override;
};
} // namespace ZORBEL
