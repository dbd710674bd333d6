// Sound files from outside: WAVE, AIFF and Ogg Vorbis through parsing, a resource (streamed from
// the file, loaded into memory or decoded at load), a data source with seeks and loops, and a
// voice mixing a few blocks. No thread: restocks run on this thread through direct prerolls.
//
// Input: one byte of options, two bytes of seek seed, then the file.

#include "FuzzSupport.h"

#include "audio/AudPlayer.h"
#include "audio/AudResource.h"
#include "audio/AudServices.h"
#include "audio/AudioDataSource.h"
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Uri.h"

#include <cstdint>
#include <vector>

using namespace ZORBEL;

namespace
{
constexpr u32 MAX_FRAMES = 4096;

// Takes what the source has, restocking on this thread whenever the stock runs dry.
u32 readFrames(AudioDataSource& source, u32 maxFrames, u32 piece)
{
    const u32 channels = source.getResourceInfo().channels;
    u32 total = 0;
    u32 dry = 0;
    while (total < maxFrames && dry < 3)
    {
        u32 available = 0;
        const auto* frames = static_cast<const int16_t*>(source.getDecoded(piece, available));
        if (!frames || available == 0)
        {
            ++dry;
            if (source.getFlowStatus() == MAUX_END_OF_DATA)
                break;
            source.preroll(true);
            continue;
        }
        dry = 0;
        const u32 count = available < piece ? available : piece;
        // Every frame handed out must be readable.
        volatile int32_t sum = 0;
        for (u32 i = 0; i < count * channels; ++i)
            sum = sum + frames[i];
        source.releaseDecoded(count);
        total += count;
    }
    return total;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    const uint8_t options = input.u8();
    const uint16_t seed = input.u16();
    const std::string file = input.rest();

    static const bool s_fs = []
    { return FileSystemLocator::getDefault() || FileSystemLocator::addFileSystem(new LocalFileSystem()); }();
    (void)s_fs;
    static const char* const NAMES[] = {"fuzz.wav", "fuzz.aiff", "fuzz.ogg", "fuzz.AIF"};
    const std::string path = fuzz::scratchFile(NAMES[options & 3]);
    if (!fuzz::writeFile(path, file))
        return 0;

    initializeAudioMixRoutines(ROLLOFF_CURVE_LINEAR);
    // No queue: restock requests find no slot and give their flag back.
    AudServices services(nullptr);
    AudResource resource;
    resource.initialize(&services);
    const bool memory = (options & 4) != 0;
    const bool decode = (options & 8) != 0;
    u32 result = resource.attachUri(1, Uri(("file:" + path).c_str()), memory || decode, decode);
    if (result != MAUX_OK)
    {
        FUZZ_CHECK(resource.getStatus() == MAUX_BAD_ID);
        return 0;
    }
    if (memory || decode)
    {
        result = resource.finishLoad();
        if (result != MAUX_OK)
            return 0;
    }
    const AUDIORESOURCEINFO& info = resource.getInfo();
    FUZZ_CHECK(info.valid == 1 && info.bytesPerFrame == info.channels * 2);

    if ((options & 16) == 0)
    {
        std::unique_ptr<AudioDataSource> source = resource.getNewPcmSource();
        if (!source)
            return 0;
        const u32 count = source->getFrameCount();
        source->preroll(true);
        readFrames(*source, MAX_FRAMES / 2, 1 + seed % 700);
        if (count > 0)
        {
            source->seekToFrame(seed % count);
            if ((options & 32) != 0)
            {
                source->setLoopPoints((seed >> 3) % count, seed % 1000);
                source->setLoopMode(true);
            }
            source->preroll(true);
            readFrames(*source, MAX_FRAMES / 2, 1 + (seed >> 5) % 900);
        }
        return 0;
    }

    AudPlayer voice;
    voice.initialize(&services);
    if (voice.attach(1, &resource, 0, 0) != MAUX_OK)
        return 0;
    if ((options & 32) != 0)
        voice.setEmitterId(1, EMITTERTYPE_AMBISONIC);
    voice.setPanPosition(static_cast<f32>(seed % 11) / 10.0f, seed % 1500);
    voice.setVolume(static_cast<f32>(seed % 7) / 4.0f, seed % 900);
    voice.setLoopMode((options & 64) != 0);
    voice.preroll(true);
    voice.setPlayState(MAUX_PLAYSTATE_PLAYING);
    std::vector<int16_t> block(512 * 4);
    for (u32 b = 0; b < MAX_FRAMES / 512 && voice.getPlayState() == MAUX_PLAYSTATE_PLAYING; ++b)
    {
        voice.mixdown(512, block.data());
        if (voice.getSource())
            voice.getSource()->preroll(true);
    }
    return 0;
}
