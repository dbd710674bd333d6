#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
class LEnvironment;

// Keeps the application's Lua environment, so that engine code outside the Lua layer can reach the
// scripts. The Lua application stores the environment when it creates it and will hand its
// ownership here; until the Lua layer exists the pointer is always null.
class ScriptManager : public Service<ScriptManager>
{
    ZORBEL_RTTI(ScriptManager, IService)

public:
    ScriptManager();
    ~ScriptManager() override;

    LEnvironment* getEnvironment() const { return m_environment; }
    void setEnvironment(LEnvironment* environment) { m_environment = environment; }

private:
    LEnvironment* m_environment = nullptr;
};
} // namespace ZORBEL
