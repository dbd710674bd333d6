#pragma once

#include "audio/AudioDataSource.h"
#include "core/Mutex.h"

#include <memory>

struct OggVorbis_File;

namespace ZORBEL
{
class FileStream;

// Ogg Vorbis through the integer decoder library, reading the source's raw bytes through its
// callbacks. One mutex serialises every decoder call between the restock worker and the render
// thread.
class OggVorbisDecoder : public AudioDataSource
{
public:
    explicit OggVorbisDecoder(AudServices* services);
    ~OggVorbisDecoder() override;

    // The format record of an Ogg Vorbis file; format 0 (with one log line naming `name`) when the
    // stream cannot be opened or declares sizes that do not fit.
    static AUDIORESOURCEINFO parseResourceInfo(FileStream* stream, const char* name);

    // Both open the decoder after attaching; 21 when it cannot open the stream.
    u32 attachUri(const AUDIORESOURCEINFO& info, const Uri& uri) override;
    u32 attachData(const AUDIORESOURCEINFO& info, const void* data, u32 size, u32 reserved) override;
    void detach() override;

protected:
    const void* getDecoded_backend(u32 frames, u32& available) override;
    void releaseDecoded_backend(u32) override {}
    u32 seekToFrame_backend(u32 frame) override;
    u32 getMinOutputBufferSize() const override { return 4096; }
    u32 getOptimalOutputBufferSize() const override { return 16384; }
    u32 decodeTo(u32 frames, void* out, u32& decoded) override;

private:
    struct FileCloser
    {
        void operator()(OggVorbis_File* file) const;
    };
    static constexpr u32 SCRATCH_SIZE = 4096;

    u32 openDecoder(const char* name);
    // Under m_decoderMutex: false when a later link of a chained stream changed the channel count.
    bool linkMatches();

    Mutex m_decoderMutex;
    std::unique_ptr<OggVorbis_File, FileCloser> m_file;
    AudMemory<u8> m_scratch;
    u32 m_scratchFilled = 0;
    u32 m_scratchUsed = 0;
    // The frame the next decoded frame stands at, counted here: the stream's own granule
    // positions are the file's word, not checked.
    u32 m_position = 0;
};
} // namespace ZORBEL
