/*
 * Construction and destruction do nothing beyond the defaults.
 */
#include "engine/ResourceManager.h"

namespace ZORBEL
{
ResourceManager::ResourceManager() = default;

ResourceManager::~ResourceManager() = default;
} // namespace ZORBEL
