#pragma once

#include "audio/AudioDataSource.h"

namespace ZORBEL
{
class FileStream;

// 16-bit PCM from WAVE and AIFF files, and from sounds decoded whole into memory. AIFF samples
// are big-endian and swapped as they are read.
class PcmDecoder : public AudioDataSource
{
public:
    explicit PcmDecoder(AudServices* services) : AudioDataSource(services) {}
    ~PcmDecoder() override;

    // The format record of a WAVE file; format 0 (with one log line naming `name`) when the file is
    // not 16-bit PCM WAVE or does not hold together.
    static AUDIORESOURCEINFO parseResourceInfo(FileStream* stream, const char* name);
    // The same for an AIFF file.
    static AUDIORESOURCEINFO parseAiffInfo(FileStream* stream, const char* name);

protected:
    const void* getDecoded_backend(u32 frames, u32& available) override;
    void releaseDecoded_backend(u32) override {}
    u32 seekToFrame_backend(u32 frame) override;
    u32 getMinOutputBufferSize() const override { return m_info.bytesPerFrame * 64; }
    u32 getOptimalOutputBufferSize() const override { return m_info.bytesPerFrame * 1024; }
    u32 decodeTo(u32 frames, void* out, u32& decoded) override;

private:
    // Byte just past the last whole frame of the data.
    u64 dataEnd() const;
};
} // namespace ZORBEL
