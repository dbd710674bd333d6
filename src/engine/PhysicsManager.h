#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Holds the engine's place for physics; it does what every service does by default and nothing
// more.
class PhysicsManager : public Service<PhysicsManager>
{
    ZORBEL_RTTI(PhysicsManager, IService)

public:
    PhysicsManager();
    ~PhysicsManager() override;
};
} // namespace ZORBEL
