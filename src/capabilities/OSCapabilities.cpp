#include "capabilities/OSCapabilities.h"

#include "capabilities/DeviceCapabilities.h"

#include <sys/vfs.h>
#include <unistd.h>

namespace ZORBEL
{
void OSCapabilities::addCapabilities(DeviceCapabilities* table)
{
    if (!table)
        return;

    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        table->setCapability<i64>(AVAILABLE_RAM, static_cast<i64>(pages) * static_cast<i64>(pageSize));

    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores > 0)
        table->setCapability<i64>(NUM_CORES, static_cast<i64>(cores));

    // The system clock's tick rate, in ticks per second.
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks > 0)
        table->setCapability<i32>(CPU_CLOCK_SPEED, static_cast<i32>(ticks));

    // Free bytes this process may use on the working directory's file system (blocks reserved
    // for the superuser do not count).
    struct statfs info;
    if (statfs(".", &info) == 0)
    {
        const u64 bytes = static_cast<u64>(info.f_bavail) * static_cast<u64>(info.f_bsize);
        table->setCapability<u64>(AVAILABLE_STORAGE, bytes);
    }
}
} // namespace ZORBEL
