/*
 * Turns a sound file into a resource in two stages. attachUri reads the file's headers into a
 * format record and marks the resource alive. If loading is requested, finishLoad later either
 * reads the raw data bytes or decodes the whole sound into PCM in memory, on whichever thread
 * calls it. getNewPcmSource builds a decoder over that memory or over the file. A load running on
 * one thread and detach on another coordinate through m_alive and m_busy: each load step holds the
 * busy count and checks aliveness, and detach clears aliveness and then waits for the busy count
 * to drop before freeing anything.
 */
#include "audio/AudResource.h"

#include "audio/OggVorbisDecoder.h"
#include "audio/PcmDecoder.h"
#include "core/FileStream.h"
#include "core/FileSystemLocator.h"
#include "core/Log.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace ZORBEL
{
namespace
{
// Bytes read per step in readIntoMemory; aliveness is checked again between pieces, so a detach
// waits for at most one piece.
constexpr u32 READ_PIECE = 65535;
// Frames a decoded load makes room for before the decoder has shown that there are more.
constexpr u32 INITIAL_DECODE_FRAMES = 48000;

// Raised around each step of a load, so that a detach waits for the step to end.
class BusyScope : public NonCopyable
{
public:
    // Sequentially consistent, as the detach's side: a step either sees the dead resource or is
    // waited for.
    explicit BusyScope(std::atomic<u32>& count) : m_count(count) { m_count.fetch_add(1); }
    ~BusyScope() { m_count.fetch_sub(1); }

private:
    std::atomic<u32>& m_count;
};

// Exact, case-sensitive comparison, so "Ogg" matches none of the listed names.
bool equalsAny(const char* text, std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        if (std::strcmp(text, name) == 0)
            return true;
    }
    return false;
}
} // namespace

// Detaching here makes a load still running on another thread finish its current step before the
// memory is freed.
AudResource::~AudResource()
{
    detach();
}

AUDIORESOURCEINFO AudResource::getEncodedInfo(const char* extension, FileStream* stream, const char* name)
{
    if (!extension)
    {
        // A record for 44100 Hz, 2 channels and 4 bytes per frame, given when the path has no
        // extension.
        AUDIORESOURCEINFO info;
        info.sampleRate = 44100.0f;
        info.channels = 2;
        info.bitsPerFrame = 32;
        info.bytesPerFrame = 4;
        info.valid = 1;
        return info;
    }
    if (equalsAny(extension, {"OGG", "ogg"}))
        return OggVorbisDecoder::parseResourceInfo(stream, name);
    if (equalsAny(extension, {"WAV", "wav"}))
        return PcmDecoder::parseResourceInfo(stream, name);
    if (equalsAny(extension, {"AIF", "aif", "AIFF", "aiff"}))
        return PcmDecoder::parseAiffInfo(stream, name);
    // An extension that is not listed gives a default record, which readFileInfo refuses through
    // its format check.
    return AUDIORESOURCEINFO();
}

u32 AudResource::attachUri(u32 id, const Uri& uri, bool loadIntoMemory, bool decodeAtLoad)
{
    // The previous file is released first, including waiting out any load still stepping on it.
    detach();
    if (uri.kind() != Uri::KIND_FILE || !uri.path())
    {
        Log::error("Audio: \"%s\" is not a file location", uri.text());
        return MAUX_UNSUPPORTED;
    }
    AUDIORESOURCEINFO info;
    const u32 read = readFileInfo(uri.path(), info);
    if (read != MAUX_OK)
        return read;
    // Without services the mix rate is 48000, so a 44100 Hz file gets a rateRatio of 44100 / 48000
    // = 0.91875.
    const f32 mixRate = m_services ? static_cast<f32>(m_services->getMixFormat().mixRate) : 48000.0f;
    // Marked alive before the record is published, so that a later finishLoad passes its aliveness
    // checks.
    m_alive.store(1);
    info.loadPending = (loadIntoMemory || decodeAtLoad) ? 1 : 0;
    info.decodeAtLoad = decodeAtLoad ? 1 : 0;
    if (decodeAtLoad)
        info.stockSize = 0;
    info.rateRatio = info.sampleRate / mixRate;
    m_info = info;
    m_id = id;
    m_uri.copyFrom(uri);
    return MAUX_OK;
}

u32 AudResource::readFileInfo(const char* path, AUDIORESOURCEINFO& info)
{
    FileSystem* fs = FileSystemLocator::getDefault();
    FileStream stream;
    if (!fs || !stream.open(fs, path, "rb"))
    {
        Log::error("Audio: cannot open \"%s\"", path);
        return MAUX_FILE_NOT_FOUND;
    }
    // The extension follows the last "." between the second and the second-to-last character.
    const char* extension = nullptr;
    const size_t length = std::strlen(path);
    // The scan runs from length-2 down to 1. For "x.ogg" (length 5) it checks indices 3, 2 and 1
    // and finds the dot at 1, giving "ogg". Paths shorter than 3 characters get no extension.
    for (size_t i = length >= 2 ? length - 2 : 0; i >= 1 && length >= 3; --i)
    {
        if (path[i] == '.')
        {
            extension = path + i + 1;
            break;
        }
    }
    info = getEncodedInfo(extension, &stream, path);
    stream.close();
    if (info.format == AUDIOFORMAT_NONE)
    {
        Log::error("Audio: \"%s\" is not a sound file this mixer plays", path);
        return MAUX_UNSUPPORTED;
    }
    return MAUX_OK;
}

std::unique_ptr<AudioDataSource> AudResource::getNewPcmSource()
{
    std::unique_ptr<AudioDataSource> source;
    switch (m_info.format)
    {
    case AUDIOFORMAT_PCM_MEMORY:
    case AUDIOFORMAT_WAVE:
    case AUDIOFORMAT_AIFF:
    case AUDIOFORMAT_PCM_MEMORY4:
    case AUDIOFORMAT_PCM_MULTI:
        source = std::make_unique<PcmDecoder>(m_services);
        break;
    case AUDIOFORMAT_OGG:
    case AUDIOFORMAT_OGG_MULTI:
        source = std::make_unique<OggVorbisDecoder>(m_services);
        break;
    default:
        return nullptr;
    }
    // A loaded resource feeds the source from its buffer of dataSize bytes; otherwise the source
    // opens the file through the stored URI.
    const u32 result = m_memory ? source->attachData(m_info, m_memory.get(), m_info.dataSize, 1024)
                                : source->attachUri(m_info, m_uri);
    if (result != MAUX_OK)
        return nullptr;
    return source;
}

u32 AudResource::finishLoad()
{
    // A free resource, or one already loaded, returns 0 without doing any work, so calling this
    // again is harmless.
    if (m_id == 0 || !m_info.loadPending)
        return MAUX_OK;
    return m_info.decodeAtLoad ? decodeIntoMemory() : readIntoMemory();
}

u32 AudResource::decodeIntoMemory()
{
    // Copies: a detach on another thread may reset the members while this load runs.
    const Uri uri(m_uri);
    const char* path = uri.path() ? uri.path() : "";
    const u32 total = m_info.frameCount;
    const u32 bpf = m_info.bytesPerFrame;
    // malloc takes a u32 size, so frames times bytes per frame, plus the one extra byte allocated,
    // must stay within 32 bits.
    if (static_cast<u64>(total) * bpf + 1 > 0xFFFFFFFFull)
    {
        Log::error("Audio: \"%s\" is too long to decode into memory", path);
        return MAUX_OUT_OF_MEMORY;
    }
    std::unique_ptr<AudioDataSource> source;
    {
        // Building the source reads m_info, m_memory and m_uri, which detach resets, so this is
        // held busy like every other step.
        BusyScope busy(m_busy);
        source = getNewPcmSource();
        // A failed seek drops the source only when there are frames to decode; an empty sound goes
        // on and stores nothing.
        if (source && source->seekToFrame_backend(0) != MAUX_OK && total > 0)
            source.reset();
    }
    if (!source)
    {
        Log::error("Audio: cannot decode \"%s\"", path);
        return MAUX_OUT_OF_MEMORY;
    }
    // The buffer grows as frames arrive: a stream's declared length is not trusted with memory.
    const u32 piece = std::max<u32>(1, source->getOptimalOutputBufferSize() / bpf);
    // For 1,000,000 frames with a 4096-frame piece, the first buffer holds 48000 frames; a
    // 1000-frame sound gets exactly 1000.
    u32 capacity = std::min(total, std::max(piece, INITIAL_DECODE_FRAMES));
    AudMemory<u8> memory(static_cast<u8*>(AudServices::malloc(capacity * bpf + 1, 8)));
    u32 done = 0;
    while (memory && done < total)
    {
        // Every decode step runs busy and checks aliveness, so a detach stops the load at the next
        // step instead of freeing the buffer mid-write.
        BusyScope busy(m_busy);
        if (!isAlive())
        {
            Log::warning("Audio: the load of \"%s\" was abandoned", path);
            return MAUX_LOAD_ABANDONED;
        }
        const u32 count = std::min(total - done, piece);
        if (done + count > capacity)
        {
            // Capacity doubles, but never beyond the total and never below what this step needs:
            // 48000 grows to 96000, then 192000, and so on.
            const u32 grown = static_cast<u32>(
                std::min<u64>(total, std::max<u64>(static_cast<u64>(capacity) * 2, done + count)));
            AudMemory<u8> larger(static_cast<u8*>(AudServices::malloc(grown * bpf + 1, 8)));
            // When the larger allocation fails, the move below frees the old buffer and leaves
            // memory null; the loop then breaks and the load reports out of memory.
            if (larger)
                std::memcpy(larger.get(), memory.get(), static_cast<size_t>(done) * bpf);
            memory = std::move(larger);
            capacity = grown;
            if (!memory)
                break;
        }
        u32 decoded = 0;
        source->decodeTo(count, memory.get() + static_cast<size_t>(done) * bpf, decoded);
        // A decoder that yields nothing ends the load early, and the frames decoded so far are
        // kept.
        if (decoded == 0)
            break;
        done += decoded;
    }
    if (!memory)
    {
        Log::error("Audio: out of memory decoding \"%s\"", path);
        return MAUX_OUT_OF_MEMORY;
    }
    source.reset();
    // The record is rewritten while busy and only if the resource is still alive, so a detach
    // cannot interleave with these writes.
    BusyScope busy(m_busy);
    if (!isAlive())
        return MAUX_LOAD_ABANDONED;
    // A decode that ended early keeps the frames it got, and says so in its sizes.
    m_info.frameCount = done;
    m_info.dataSize = done * bpf;
    m_info.dataOffset = 0;
    // Multi-channel formats become the four-channel in-memory format and all others become plain
    // in-memory PCM, since the buffer now holds decoded frames.
    m_info.format = (m_info.format == AUDIOFORMAT_PCM_MULTI || m_info.format == AUDIOFORMAT_OGG_MULTI)
                        ? AUDIOFORMAT_PCM_MEMORY4
                        : AUDIOFORMAT_PCM_MEMORY;
    m_info.bigEndian = 0;
    m_info.loadPending = 0;
    m_info.decodeAtLoad = 0;
    m_memory = std::move(memory);
    // The allocated size, which can exceed dataSize when the sound ended early or capacity
    // overshot.
    m_memorySize = capacity * bpf + 1;
    return MAUX_OK;
}

u32 AudResource::readIntoMemory()
{
    const Uri uri(m_uri);
    const char* path = uri.path() ? uri.path() : "";
    const u32 total = m_info.dataSize;
    // The data bytes plus one extra byte, counted in 64 bits so that the range check below cannot
    // overflow.
    const u64 bytes = static_cast<u64>(total) + 1;
    if (bytes > 0xFFFFFFFFull)
    {
        Log::error("Audio: \"%s\" is too large to load into memory", path);
        return MAUX_OUT_OF_MEMORY;
    }
    AudMemory<u8> memory(static_cast<u8*>(AudServices::malloc(static_cast<u32>(bytes), 8)));
    if (!memory)
    {
        Log::error("Audio: out of memory loading \"%s\"", path);
        return MAUX_OUT_OF_MEMORY;
    }
    FileSystem* fs = FileSystemLocator::getDefault();
    FileStream stream;
    // The data offset must fit the signed 32-bit seek argument.
    if (!fs || !stream.open(fs, path, "rb") || m_info.dataOffset > 0x7FFFFFFFu ||
        !stream.seek(static_cast<i32>(m_info.dataOffset), FileSystem::ORIGIN_START))
    {
        Log::error("Audio: cannot open \"%s\"", path);
        return MAUX_FILE_NOT_FOUND;
    }
    u32 done = 0;
    while (done < total)
    {
        BusyScope busy(m_busy);
        if (!isAlive())
        {
            Log::warning("Audio: the load of \"%s\" was abandoned", path);
            return MAUX_LOAD_ABANDONED;
        }
        const u32 got = stream.read(memory.get() + done, 1, std::min(total - done, READ_PIECE));
        if (got == 0)
            break;
        done += got;
    }
    stream.close();
    BusyScope busy(m_busy);
    if (!isAlive())
        return MAUX_LOAD_ABANDONED;
    // The memory starts at the data; a file cut short keeps what it held.
    m_info.dataOffset = 0;
    if (done < m_info.dataSize)
    {
        Log::warning("Audio: \"%s\" ended after %u of %u bytes", path, done, m_info.dataSize);
        m_info.dataSize = done;
        // For PCM formats, frames are cut to whole frames of the bytes actually read: 10002 bytes
        // at 4 bytes per frame gives 2500 frames. Ogg keeps its frame count, because compressed
        // bytes do not map to frames.
        if (m_info.format != AUDIOFORMAT_OGG && m_info.format != AUDIOFORMAT_OGG_MULTI &&
            m_info.bytesPerFrame)
            m_info.frameCount = std::min(m_info.frameCount, done / m_info.bytesPerFrame);
    }
    m_info.loadPending = 0;
    m_memory = std::move(memory);
    m_memorySize = static_cast<u32>(bytes);
    return MAUX_OK;
}

void AudResource::detach()
{
    // Decrementing only from a nonzero value keeps a repeated detach from wrapping the counter.
    if (m_alive.load() != 0)
        m_alive.fetch_sub(1);
    // A load on another thread finishes its step before the buffer goes.
    while (m_busy.load() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(1));
    // Reached only after every running load step has left, so no step still writes into this
    // buffer.
    m_memory.reset();
    m_memorySize = 0;
    m_uri = Uri();
    m_info = AUDIORESOURCEINFO();
    m_id = 0;
}
} // namespace ZORBEL
