/*
 * Construction and destruction do nothing beyond the defaults.
 */
#include "engine/SceneManager.h"

namespace ZORBEL
{
SceneManager::SceneManager() = default;

SceneManager::~SceneManager() = default;
} // namespace ZORBEL
