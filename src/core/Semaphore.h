#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

namespace ZORBEL
{
// Kept as a no-op: its one user releases it on some paths only, so a counting
// semaphore would eventually block that user for good.
class Semaphore : public NonCopyable
{
public:
    explicit Semaphore(u32 /*initial*/) {}
    ~Semaphore() = default;

    void wait() {}
    void release(u32 /*count*/) {}
};
} // namespace ZORBEL
