#pragma once

#include "core/RTTI.h"
#include "core/TObjectHandle.h"
#include "core/Types.h"

namespace ZORBEL
{
// Base of the Lua layer's carriers of engine objects: a script holds only the object's handle,
// and each binding builds one of these on the stack, reads the handle into it and resolves it
// again. Destroying a carrier never frees the handle; only freeHandle() (a script's destroy, or
// the object's own teardown) does.
class LApiObject
{
    ZORBEL_RTTI_ROOT(LApiObject)

public:
    using Handle = TObjectHandle<void>;

    LApiObject() = default;
    explicit LApiObject(const Handle& handle) : m_handle(handle.getValue()) {}
    virtual ~LApiObject();

    // Registers the object under this carrier's class (the handle records it) and keeps the
    // handle; an object that has one already keeps it and its class.
    void newHandle(void* object, const Handle& parent);
    // Frees the handle and its dependents, then forgets it.
    void freeHandle();
    void setHandle(const u32& id) { m_handle = Handle(id); }
    const Handle& getHandle() const { return m_handle; }

    // The object when the handle is current and was registered as this carrier's class or one
    // derived from it; null otherwise.
    void* resolve() const;
    template <typename T> T* resolveAs() const { return static_cast<T*>(resolve()); }
    // Whether the handle is current (of any class).
    bool isAlive() const;

protected:
    Handle m_handle;
};
} // namespace ZORBEL
