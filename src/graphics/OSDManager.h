#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// The subdivision-surface service: will own the "osd" job queue and shut the subdivision wrapper
// down with the engine. Subdivision meshes refine on the main thread while they render.
class OSDManager : public Service<OSDManager>
{
    ZORBEL_RTTI(OSDManager, IService)

public:
    OSDManager();
    ~OSDManager() override;

    OSDManager(const OSDManager&) = delete;
    OSDManager& operator=(const OSDManager&) = delete;
};
} // namespace ZORBEL
