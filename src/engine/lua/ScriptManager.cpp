/*
 * Defined here, where LEnvironment is a complete type, so the unique_ptr can destroy it.
 */
#include "engine/lua/ScriptManager.h"

#include "engine/lua/LEnvironment.h"

namespace ZORBEL
{
ScriptManager::ScriptManager() = default;

ScriptManager::~ScriptManager() = default;

void ScriptManager::setEnvironment(std::unique_ptr<LEnvironment> environment)
{
    m_environment = std::move(environment);
}
} // namespace ZORBEL
