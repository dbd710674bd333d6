#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Will create, own and destroy the scene graphs the scripts build.
class SceneManager : public Service<SceneManager>
{
    ZORBEL_RTTI(SceneManager, IService)

public:
    SceneManager();
    ~SceneManager() override;

};
} // namespace ZORBEL
