// Motion paths over untrusted text: parsed, and when accepted, sampled across and beyond its keys;
// every sample is finite and within a quarter turn of pitch.

#include "FuzzSupport.h"

#include "ferrowe/service/host/MotionPath.h"

#include <cmath>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MotionPath path;
    if (!path.parse(reinterpret_cast<const char*>(data), size))
    {
        FUZZ_CHECK(path.getKeys().empty());
        FUZZ_CHECK(!path.getError().empty());
        return 0;
    }
    FUZZ_CHECK(!path.getKeys().empty());
    const uint32_t last = path.getKeys().back().frame;
    const uint32_t probes[] = {0u, 1u, path.getKeys().front().frame, last / 2, last, last + 1u, UINT32_MAX};
    for (uint32_t frame : probes)
    {
        double yaw = 0.0;
        double pitch = 0.0;
        path.sample(frame, yaw, pitch);
        FUZZ_CHECK(std::isfinite(yaw) && std::isfinite(pitch));
        FUZZ_CHECK(std::fabs(pitch) <= 3.1416 / 2.0);
    }
    return 0;
}
