#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

#include <memory>

namespace ZORBEL
{
class LEnvironment;

// Owns the application's Lua environment, so that engine code outside the Lua layer can reach the
// scripts. The Lua application hands its environment over when it creates it; null until then.
class ScriptManager : public Service<ScriptManager>
{
    ZORBEL_RTTI(ScriptManager, IService)

public:
    ScriptManager();
    ~ScriptManager() override;

    LEnvironment* getEnvironment() const { return m_environment.get(); }
    // Takes the environment over; one held before is destroyed.
    void setEnvironment(std::unique_ptr<LEnvironment> environment);

private:
    std::unique_ptr<LEnvironment> m_environment;
};
} // namespace ZORBEL
