/*
 * Decodes Ogg Vorbis through the integer decoder library, which pulls compressed bytes through one
 * of two callback tables. One table reads a FileStream for parseResourceInfo's one-off format
 * check. The other reads this decoder's own raw source during playback. attachUri and attachData
 * attach the base source first, then openDecoder opens the library on this object; detach undoes
 * both. decodeTo and getDecoded_backend share m_file, m_position and the scratch buffer, each
 * library call is made under m_decoderMutex, and seekToFrame_backend empties scratch before it
 * repositions.
 */
#include "audio/OggVorbisDecoder.h"

#include "core/FileStream.h"
#include "core/Log.h"
#include "core/Uri.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <climits>
#include <new>

namespace ZORBEL
{
namespace
{
// Reported as the stockSize of each record parseResourceInfo accepts.
constexpr u32 OGG_STOCK = 65536;

// 0 when target lies within 0 .. limit inclusive, -1 otherwise; a target of -1 gives -1.
int seekTo(i64 target, i64 limit)
{
    return target >= 0 && target <= limit ? 0 : -1;
}

// Callbacks over a data source's raw bytes (a file or memory).
size_t sourceRead(void* ptr, size_t size, size_t count, void* user)
{
    // Returning here keeps the division by size below from dividing by zero.
    if (size == 0 || count == 0)
        return 0;
    // The request is clamped so the u32 cast cannot wrap. Bytes read are divided back into whole
    // items, so 10 bytes at size 4 report 2 items.
    const u64 bytes = std::min<u64>(static_cast<u64>(size) * count, 0x7FFFFFFFull);
    return static_cast<AudioDataSource*>(user)->readRaw(ptr, static_cast<u32>(bytes)) / size;
}
int sourceSeek(void* user, ogg_int64_t offset, int whence)
{
    auto* source = static_cast<AudioDataSource*>(user);
    i64 target;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = static_cast<i64>(source->tellRaw()) + offset;
    else if (whence == SEEK_END)
        target = static_cast<i64>(source->getDataSizeRaw()) + offset;
    else
        return -1;
    // seekRaw takes a u32, so targets below 0 or above 0xFFFFFFFF are refused rather than
    // truncated.
    if (seekTo(target, 0xFFFFFFFFll) != 0)
        return -1;
    return source->seekRaw(static_cast<u32>(target)) ? 0 : -1;
}
// Nothing is closed here, so ov_clear leaves the source open; it stays with its owner.
int sourceClose(void*)
{
    return 0;
}
long sourceTell(void* user)
{
    return static_cast<long>(static_cast<AudioDataSource*>(user)->tellRaw());
}
const ov_callbacks OVAUDIODATACALLBACKS = {sourceRead, sourceSeek, sourceClose, sourceTell};

// Callbacks over a file stream, for parsing.
size_t streamRead(void* ptr, size_t size, size_t count, void* user)
{
    if (size == 0 || count == 0)
        return 0;
    const u64 bytes = std::min<u64>(static_cast<u64>(size) * count, 0x7FFFFFFFull);
    return static_cast<FileStream*>(user)->read(ptr, 1, static_cast<u32>(bytes)) / size;
}
int streamSeek(void* user, ogg_int64_t offset, int whence)
{
    auto* stream = static_cast<FileStream*>(user);
    i64 target;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = static_cast<i64>(stream->tell()) + offset;
    else if (whence == SEEK_END)
        target = static_cast<i64>(stream->size()) + offset;
    else
        return -1;
    // The stream seeks by i32, hence the lower limit than sourceSeek's.
    if (seekTo(target, 0x7FFFFFFFll) != 0)
        return -1;
    return stream->seek(static_cast<i32>(target), FileSystem::ORIGIN_START) ? 0 : -1;
}
long streamTell(void* user)
{
    return static_cast<long>(static_cast<FileStream*>(user)->tell());
}
const ov_callbacks OVFILESTREAMCALLBACKS = {streamRead, streamSeek, sourceClose, streamTell};

// Logs once, and an empty name prints as "", then returns a default-constructed record.
AUDIORESOURCEINFO refuse(const char* name, const char* why)
{
    Log::error("Audio: \"%s\" refused: %s", name ? name : "", why);
    return AUDIORESOURCEINFO();
}
} // namespace

// ov_clear releases the library's buffers inside the struct before the struct itself is freed.
void OggVorbisDecoder::FileCloser::operator()(OggVorbis_File* file) const
{
    ov_clear(file);
    delete file;
}

// m_scratch may come back null; openDecoder and getDecoded_backend both check it.
OggVorbisDecoder::OggVorbisDecoder(AudServices* services)
    : AudioDataSource(services), m_decoderMutex(false),
      m_scratch(static_cast<u8*>(AudServices::malloc(SCRATCH_SIZE, 8)))
{
}

OggVorbisDecoder::~OggVorbisDecoder()
{
    detach();
}

AUDIORESOURCEINFO OggVorbisDecoder::parseResourceInfo(FileStream* stream, const char* name)
{
    if (!stream || !stream->isOpen())
        return refuse(name, "no stream");
    // Rewound so the library reads the headers from the first byte.
    stream->seek(0, FileSystem::ORIGIN_START);
    OggVorbis_File file;
    if (ov_open_callbacks(stream, &file, nullptr, 0, OVFILESTREAMCALLBACKS) != 0)
        return refuse(name, "not an Ogg Vorbis stream");
    AUDIORESOURCEINFO info;
    const vorbis_info* vi = ov_info(&file, -1);
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    const char* why = nullptr;
    if (!vi || vi->channels <= 0 || vi->channels > 8)
        why = "unsupported channel count";
    else if (!(vi->rate >= MIN_SAMPLE_RATE && vi->rate <= MAX_SAMPLE_RATE))
        why = "sample rate out of range";
    else if (total < 0 || static_cast<u64>(total) > MAX_RESOURCE_FRAMES)
        why = "frame count does not fit 32 bits";
    if (!why)
    {
        info.channels = static_cast<u32>(vi->channels);
        info.sampleRate = static_cast<f32>(vi->rate);
        // The library's output is 16-bit samples, so a stereo frame takes 4 bytes.
        info.bitsPerFrame = info.channels * 16;
        info.bytesPerFrame = info.channels * 2;
        info.dataOffset = 0;
        info.dataSize = stream->size();
        info.frameCount = static_cast<u32>(total);
        // Mono and stereo get one format, and 3 to 8 channels the other.
        info.format = info.channels < 3 ? AUDIOFORMAT_OGG : AUDIOFORMAT_OGG_MULTI;
        info.stockSize = OGG_STOCK;
        info.valid = 1;
    }
    // Cleared on both paths, since the open succeeded either way.
    ov_clear(&file);
    if (why)
        return refuse(name, why);
    return info;
}

u32 OggVorbisDecoder::attachUri(const AUDIORESOURCEINFO& info, const Uri& uri)
{
    const u32 result = AudioDataSource::attachUri(info, uri);
    // The decoder opens only after the base attach succeeds; otherwise the base's result is passed
    // on unchanged.
    return result == MAUX_OK ? openDecoder(uri.path()) : result;
}

u32 OggVorbisDecoder::attachData(const AUDIORESOURCEINFO& info, const void* data, u32 size, u32 reserved)
{
    const u32 result = AudioDataSource::attachData(info, data, size, reserved);
    return result == MAUX_OK ? openDecoder("(memory)") : result;
}

u32 OggVorbisDecoder::openDecoder(const char* name)
{
    // nothrow makes an allocation failure a null pointer. The base is then detached so nothing
    // stays half attached.
    std::unique_ptr<OggVorbis_File> file(new (std::nothrow) OggVorbis_File());
    if (!file || !m_scratch)
    {
        AudioDataSource::detach();
        Log::error("Audio: out of memory for the decoder of \"%s\"", name);
        return MAUX_OUT_OF_MEMORY;
    }
    Mutex::Auto lock(m_decoderMutex);
    // The raw source is rewound so the library reads its headers from the start of the data.
    if (!seekRaw(0) || ov_open_callbacks(this, file.get(), nullptr, 0, OVAUDIODATACALLBACKS) != 0)
    {
        // A failed open has already released what it took.
        AudioDataSource::detach();
        Log::error("Audio: cannot open the Ogg Vorbis stream of \"%s\"", name);
        return MAUX_END_IN_FLIGHT;
    }
    // Ownership passes to m_file only after a successful open; on failure the unique_ptr frees the
    // struct.
    m_file.reset(file.release());
    m_scratchFilled = 0;
    m_scratchUsed = 0;
    m_position = 0;
    return MAUX_OK;
}

void OggVorbisDecoder::detach()
{
    // The base is detached first, then the decoder's state is reset under the lock.
    AudioDataSource::detach();
    Mutex::Auto lock(m_decoderMutex);
    m_file.reset();
    m_scratchFilled = 0;
    m_scratchUsed = 0;
    m_position = 0;
}

bool OggVorbisDecoder::linkMatches()
{
    // Link -1 asks for the current link's info, so a channel change in a chained stream shows
    // here.
    const vorbis_info* vi = ov_info(m_file.get(), -1);
    return vi && static_cast<u32>(vi->channels) == m_info.channels;
}

u32 OggVorbisDecoder::decodeTo(u32 frames, void* out, u32& decoded)
{
    decoded = 0;
    Mutex::Auto lock(m_decoderMutex);
    if (!m_file || m_info.bytesPerFrame == 0)
        return MAUX_DECODE_ERROR;
    // The sound ends at its declared length even where the stream holds more, as a decode at load
    // does, and at the end of the stream where it holds less.
    const u32 left = m_info.frameCount > m_position ? m_info.frameCount - m_position : 0;
    // With frameCount 1000, position 990, 64 frames asked and 4 bytes per frame, min(64, 10) × 4 =
    // 40 bytes.
    const u64 wanted = static_cast<u64>(std::min(frames, left)) * m_info.bytesPerFrame;
    u64 written = 0;
    u32 result = MAUX_OK;
    char* bytes = static_cast<char*>(out);
    while (written < wanted)
    {
        // ov_read takes an int length.
        const int length = static_cast<int>(std::min<u64>(wanted - written, INT_MAX));
        int bitstream = 0;
        const long got = ov_read(m_file.get(), bytes + written, length, &bitstream);
        if (got < 0 || !linkMatches())
        {
            // A chained stream whose next link has another channel count would shift every
            // later frame.
            result = MAUX_DECODE_ERROR;
            break;
        }
        // Zero bytes means the stream has ended.
        if (got == 0)
            break;
        written += static_cast<u64>(got);
    }
    decoded = static_cast<u32>(written / m_info.bytesPerFrame);
    m_position += decoded;
    // Any shortfall counts as end of data, including the declared-length clamp: 10 frames of 64
    // gives MAUX_END_OF_DATA.
    if (result == MAUX_OK && decoded < frames)
        result = MAUX_END_OF_DATA;
    return result;
}

const void* OggVorbisDecoder::getDecoded_backend(u32 frames, u32& available)
{
    available = 0;
    Mutex::Auto lock(m_decoderMutex);
    const u32 bpf = m_info.bytesPerFrame;
    if (!m_file || bpf == 0 || !m_scratch)
        return nullptr;
    // Refills only when less than one frame remains. The read overwrites scratch from its start,
    // so a leftover partial frame is dropped. The read length is rounded down to whole frames:
    // 4096 bytes at 6 bytes per frame gives 4092.
    if (m_scratchFilled - m_scratchUsed < bpf)
    {
        int bitstream = 0;
        const long got = ov_read(m_file.get(), reinterpret_cast<char*>(m_scratch.get()),
                                 static_cast<int>(SCRATCH_SIZE / bpf * bpf), &bitstream);
        m_scratchUsed = 0;
        // A read error or a changed link leaves scratch empty, so the call returns null.
        m_scratchFilled = got > 0 && linkMatches() ? static_cast<u32>(got) : 0;
        if (m_scratchFilled < bpf)
            return nullptr;
    }
    const u8* data = m_scratch.get() + m_scratchUsed;
    const u32 left = m_info.frameCount > m_position ? m_info.frameCount - m_position : 0;
    // The smallest of buffered frames, requested frames and frames left before the declared
    // length.
    available = std::min({(m_scratchFilled - m_scratchUsed) / bpf, frames, left});
    m_position += available;
    // Counted as consumed at once: the next call hands out what follows.
    m_scratchUsed += available * bpf;
    // Null once nothing is handed out, for example after the position reaches frameCount.
    return available ? data : nullptr;
}

u32 OggVorbisDecoder::seekToFrame_backend(u32 frame)
{
    Mutex::Auto lock(m_decoderMutex);
    // Scratch is emptied even when the seek fails, so frames from before the seek are never handed
    // out after it.
    m_scratchFilled = 0;
    m_scratchUsed = 0;
    if (!m_file || ov_pcm_seek(m_file.get(), static_cast<ogg_int64_t>(frame)) != 0)
        return MAUX_DECODE_ERROR;
    // The position moves only when the library's seek succeeded.
    m_position = frame;
    return MAUX_OK;
}
} // namespace ZORBEL
