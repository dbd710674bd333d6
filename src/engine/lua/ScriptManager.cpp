#include "engine/lua/ScriptManager.h"

namespace ZORBEL
{
ScriptManager::ScriptManager() = default;

ScriptManager::~ScriptManager() = default;
} // namespace ZORBEL
