// Head-related filter sets from outside (they come with downloaded stories): the file through
// AudServices::setHRTF, the kd-tree built over it and searched against a linear scan, one block
// of the ambisonic effect's eight filters, and one filter's float output.
//
// Input: four bytes of query direction (two signed 16-bit hundredths of a degree), then the file.

#include "FuzzSupport.h"

#include "audio/AmbisonicEffect.h"
#include "audio/AudServices.h"
#include "audio/BiquadBinauralFilter.h"
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace ZORBEL;

namespace
{
constexpr u32 BLOCK = 512;

// Nearest by a linear scan; the tree must find the same distance.
f32 scanDistance(const BiquadHRTFNode* nodes, u32 count, f32 azimuth, f32 elevation)
{
    f32 best = FLT_MAX;
    for (u32 i = 0; i < count; ++i)
    {
        const f32 da = azimuth - nodes[i].azimuth;
        const f32 de = elevation - nodes[i].elevation;
        best = std::min(best, da * da + de * de);
    }
    return best;
}

// Sections that decay and gains of ordinary size: such a set must never give a non-finite sample.
bool isTame(const BiquadHRTFNode* nodes, u32 count)
{
    for (u32 i = 0; i < count; ++i)
    {
        for (const BiquadCoefficients* ear : {&nodes[i].left, &nodes[i].right})
        {
            if (std::fabs(ear->gain) > 100.0f)
                return false;
            for (const auto& s : ear->sections)
            {
                if (std::fabs(s[0]) > 100.0f || std::fabs(s[1]) > 100.0f || std::fabs(s[2]) > 100.0f ||
                    !(std::fabs(s[4]) < 0.95f) || !(std::fabs(s[3]) < 0.95f + s[4]))
                    return false;
            }
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    const f32 azimuth = static_cast<f32>(static_cast<int16_t>(input.u16())) / 100.0f;
    const f32 elevation = static_cast<f32>(static_cast<int16_t>(input.u16())) / 100.0f;
    const std::string file = input.rest();

    static const bool s_fs = []
    { return FileSystemLocator::getDefault() || FileSystemLocator::addFileSystem(new LocalFileSystem()); }();
    (void)s_fs;
    const std::string path = fuzz::scratchFile("fuzz.hrtf");
    if (!fuzz::writeFile(path, file))
        return 0;

    AudServices services(nullptr);
    if (services.setHRTF(path.c_str()) != 0)
        return 0;
    const BiquadHRTFNode* nodes = nullptr;
    u32 count = 0;
    if (!services.getHRTF(nodes, count))
        abort();

    BiquadBinauralFilter filter(48000.0f);
    if (!filter.setHRTFDataset(nodes, count))
        return 0;
    const f32 queries[][2] = {{azimuth, elevation}, {-azimuth, elevation * 0.5f}, {179.0f, -89.0f}};
    for (const auto& q : queries)
    {
        const BiquadHRTFNode* found = filter.getNearestHRTFNode(q[0], q[1], nullptr);
        if ((found == nullptr) != (count == 0))
            abort();
        if (found)
        {
            const f32 da = q[0] - found->azimuth;
            const f32 de = q[1] - found->elevation;
            if (da * da + de * de != scanDistance(nodes, count, q[0], q[1]))
                abort();
        }
    }

    // One filter's float output.
    filter.setPosition(azimuth, elevation);
    std::vector<f32> feed(BLOCK);
    for (u32 k = 0; k < BLOCK; ++k)
        feed[k] = std::sin(0.05f * static_cast<f32>(k)) * 0.5f;
    std::vector<f32> stereo(2 * BLOCK);
    filter.process(feed.data(), stereo.data(), BLOCK);
    if (isTame(nodes, count))
    {
        for (f32 v : stereo)
        {
            if (!std::isfinite(v))
                abort();
        }
    }

    // One block of the effect, whatever the set: its 16-bit output comes through clamped
    // conversions only.
    AUDIOMIXFORMAT format;
    format.mixRate = 48000;
    format.blockFrames = BLOCK;
    services.setMixFormat(format);
    AmbisonicFirstOrderStereoEffect effect;
    if (effect.initialize(&services) != 0)
        return 0;
    effect.setDirection(Quaternion(0.1f, azimuth / 180.0f, 0.2f, 0.9f));
    std::vector<i16> in(4 * BLOCK);
    for (u32 i = 0; i < in.size(); ++i)
        in[i] = static_cast<i16>((i * 7919u) & 0xFFFF);
    std::vector<i16> out(2 * BLOCK);
    effect.process(in.data(), out.data());
    return 0;
}
