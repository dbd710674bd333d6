/*
 * Defines the replay service's constructor and destructor, both defaulted.
 */
#include "engine/scene/ReplayManager.h"

namespace ZORBEL
{
ReplayManager::ReplayManager() = default;

ReplayManager::~ReplayManager() = default;
} // namespace ZORBEL
