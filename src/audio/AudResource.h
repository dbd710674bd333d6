#pragma once

#include "audio/AudServices.h"
#include "audio/AudTypes.h"
#include "core/NonCopyable.h"
#include "core/Uri.h"

#include <atomic>
#include <memory>

namespace ZORBEL
{
class AudioDataSource;
class FileStream;

// One slot of the mixer's resource table: a sound file, its format record and, when it is
// loaded or decoded into memory, its bytes.
class AudResource : public NonCopyable
{
public:
    AudResource() = default;
    ~AudResource();

    void initialize(AudServices* services) { m_services = services; }

    // The format record for a file with this extension: "OGG"/"ogg" as Ogg Vorbis; "WAV"/"wav"
    // as WAVE; "AIF"/"aif"/"AIFF"/"aiff" as AIFF; anything else all zero. A null extension gives
    // a stereo record of format 0. name is only for the log.
    static AUDIORESOURCEINFO getEncodedInfo(const char* extension, FileStream* stream, const char* name = "");

    // Codes 0, 6 (not a file location or not a usable sound), 16 (cannot open).
    u32 attachUri(u32 id, const Uri& uri, bool loadIntoMemory, bool decodeAtLoad);
    // The format record of the sound file at path (native path of the default file system), read
    // from its headers as attachUri reads it, each refusal logged. Codes 0, 6 (not a usable
    // sound), 16 (cannot open).
    static u32 readFileInfo(const char* path, AUDIORESOURCEINFO& info);
    // Loads or decodes the data on the calling thread. Codes 0, 3, 14 (released meanwhile), and
    // the decoder's codes.
    u32 finishLoad();
    void detach();
    // A new data source over the resource, attached (the caller owns it), or null.
    std::unique_ptr<AudioDataSource> getNewPcmSource();

    // 9 when free, else 1 while a load is pending and 0 when ready.
    u32 getStatus() const { return m_id == 0 ? static_cast<u32>(MAUX_BAD_ID) : m_info.loadPending; }
    u32 getId() const { return m_id; }
    const AUDIORESOURCEINFO& getInfo() const { return m_info; }
    const Uri& getUri() const { return m_uri; }
    const u8* getMemory() const { return m_memory.get(); }

private:
    u32 decodeIntoMemory();
    u32 readIntoMemory();
    bool isAlive() const { return m_alive.load() != 0; }

    AudServices* m_services = nullptr; // not owned
    u32 m_id = 0;
    std::atomic<u32> m_busy{0};
    std::atomic<u32> m_alive{0};
    Uri m_uri;
    AudMemory<u8> m_memory;
    u32 m_memorySize = 0;
    AUDIORESOURCEINFO m_info;
};
} // namespace ZORBEL
