#pragma once

#include "core/NonCopyable.h"
#include "core/RTTI.h"

namespace ZORBEL
{

// An engine service: a singleton created and owned by the Locator, started, updated once per
// frame, paused, resumed and shut down together with the other services in creation order.
// Concrete services derive from Service<T> and name IService as the parent of their record.
// A service is one object the Locator owns, so it can be neither copied nor moved.
class IService : public NonCopyable
{
    ZORBEL_RTTI_ROOT(IService)

public:
    virtual ~IService() = default;

    virtual bool onStartup() = 0;
    virtual void onUpdate() = 0;
    virtual bool onPause() = 0;
    virtual bool onResume() = 0;
    virtual bool onShutdown() = 0;
};

} // namespace ZORBEL
