#include "graphics/OSDManager.h"

namespace ZORBEL
{
OSDManager::OSDManager() = default;

OSDManager::~OSDManager() = default;
} // namespace ZORBEL
