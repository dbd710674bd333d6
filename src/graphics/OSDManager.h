#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
class OSDWrapper;

// The subdivision-surface service: will own the "osd" job queue and shut the subdivision wrapper
// down with the engine. Subdivision meshes refine on the main thread while they render.
class OSDManager : public Service<OSDManager>
{
    ZORBEL_RTTI(OSDManager, IService)

public:
    OSDManager();
    ~OSDManager() override;

    // Drawing one subdivision mesh, for the render commands its model records. Until subdivision
    // meshes exist there is no wrapper to draw, so these do nothing.
    static void beginDraw(OSDWrapper* wrapper);
    static void drawMaterial(OSDWrapper* wrapper, int material, bool* visibility);
    static void endDraw(OSDWrapper* wrapper);

    OSDManager(const OSDManager&) = delete;
    OSDManager& operator=(const OSDManager&) = delete;
};
} // namespace ZORBEL
