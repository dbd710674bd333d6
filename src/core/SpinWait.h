#pragma once

#include "core/Types.h"

namespace ZORBEL
{

// A thread that watches for work a few microseconds before it sleeps checks this many times
// between clock reads: reading the clock costs more than a check.
constexpr u32 SPIN_CHECKS_PER_CLOCK_READ = 32;

// Tells the processor the thread is busy-waiting, so that the other hardware thread of the core
// runs meanwhile and leaving the loop is not slowed by a mispredicted memory order.
inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

} // namespace ZORBEL
