#pragma once

// How the content library reaches the catalogue backend without depending on the backend client:
// the backend library implements IShowListingBackend and registers it once at start
// (registerShowListingBackend); the story provider calls it through ShowListingHooks.

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "libcontent/ContentRecords.h"

namespace ZORBEL
{

using RequiredAppVersionCallback = void (*)(const String& version, const endpoint_status& status,
                                            void* userData);
// The shows are the callee's: it may move them away instead of copying a large inventory.
using ShowInventoryCallback = void (*)(TArray<glintway_show>&& shows, const endpoint_status& status,
                                       void* userData);

class IShowListingBackend
{
public:
    // Names one call; 0 names none.
    using CallId = u64;

    virtual ~IShowListingBackend() = default;

    // Each call answers exactly once (a null callback is allowed), on the thread that made the call,
    // unless it is cancelled first. The arguments live only during the callback, which may take the
    // shows. Failures give an empty result and code -1 with the call's fixed message.
    virtual CallId getRequiredAppVersion(RequiredAppVersionCallback callback, void* userData) = 0;
    virtual CallId getFullShowInventory(ShowInventoryCallback callback, void* userData) = 0;
    // After this the call never calls back; an id that has answered already is ignored.
    virtual void cancel(CallId call) = 0;
};

// What the content library calls in the backend layer above it.
struct ShowListingHooks
{
    IShowListingBackend* backend = nullptr; // not owned; lives for the process

    static constexpr u32 COUNT = 1;
    u32 countSet() const { return backend ? 1u : 0u; }
    bool isComplete() const { return countSet() == COUNT; }

    static ShowListingHooks& registered()
    {
        static ShowListingHooks s_registered;
        return s_registered;
    }
};
// A hook added to the struct must be counted in countSet.
static_assert(sizeof(ShowListingHooks) == ShowListingHooks::COUNT * sizeof(void*));

// The fixed messages of the two calls' failures.
inline constexpr const char* APP_VERSION_ERROR_MESSAGE = "Error retrieving app version from remote server";
inline constexpr const char* SHOW_INVENTORY_ERROR_MESSAGE =
    "Error retrieving show inventory from remote server";

} // namespace ZORBEL
