#include "engine/flipbooks/FlipbookManager.h"

namespace ZORBEL
{
FlipbookManager::FlipbookManager() = default;

FlipbookManager::~FlipbookManager() = default;
} // namespace ZORBEL
