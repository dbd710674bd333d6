#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

namespace ZORBEL
{
// Base of objects shared by several holders (scene graphs, scripts): a plain count, 0 at
// construction. Releasing the last reference calls onDestroy(), which deletes the object unless
// a subclass hands it elsewhere. Main thread only.
class RefCount : public NonCopyable
{
public:
    RefCount() = default;
    virtual ~RefCount() = default;

    void addRef() { ++m_refCount; }
    // Nothing when the count is already 0.
    void release()
    {
        if (m_refCount < 1)
            return;
        if (--m_refCount == 0)
            onDestroy();
    }
    i32 getRefCount() const { return m_refCount; }

protected:
    // The object owns itself once shared: the last release is its owner's delete.
    virtual void onDestroy() { delete this; }

private:
    i32 m_refCount = 0;
};
} // namespace ZORBEL
