/*
 * Default construction and destruction of the physics service, which adds nothing.
 */
#include "engine/PhysicsManager.h"

namespace ZORBEL
{
PhysicsManager::PhysicsManager() = default;

PhysicsManager::~PhysicsManager() = default;
} // namespace ZORBEL
