#pragma once

#include "core/IService.h"

#include <new>

namespace ZORBEL
{

// Base of every concrete service: defaults for the service operations (all succeed, the update
// does nothing) and the instantiate() the Locator calls to create T. A service that needs
// another way of being built hides instantiate() with its own. Service<T> has no type record of
// its own: T declares one with IService as its parent (ZORBEL_RTTI(T, IService)).
template <typename T> class Service : public IService
{
public:
    bool onStartup() override { return true; }
    void onUpdate() override {}
    bool onPause() override { return true; }
    bool onResume() override { return true; }
    bool onShutdown() override { return true; }

    // A failed allocation gives null, which the Locator treats as "not created".
    static T* instantiate() { return new (std::nothrow) T(); }
};

} // namespace ZORBEL
