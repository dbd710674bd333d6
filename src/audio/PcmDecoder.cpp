/*
 * Reads the format records of 16-bit PCM WAVE and AIFF files and serves their frames as an audio
 * data source. The two static parsers walk the file's chunks with RiffDiver, check the format with
 * one shared rule set and fill an AUDIORESOURCEINFO whose data offset, size and frame count bound
 * every later read; a failure logs one line and returns a default record. decodeTo,
 * getDecoded_backend and seekToFrame_backend then work from the stored record m_info through the
 * base class's raw reads and seeks. They stop at dataEnd, so chunks after the sound are never
 * played, and decodeTo swaps byte pairs for AIFF.
 */
#include "audio/PcmDecoder.h"

#include "audio/RiffDiver.h"
#include "core/FileStream.h"
#include "core/Log.h"

#include <algorithm>
#include <cmath>

namespace ZORBEL
{
namespace
{
// Bytes before the sound in the simplest layout: the 12-byte RIFF header, a 24-byte "fmt " chunk
// and the 8-byte "data" header.
constexpr u32 CANONICAL_HEADER = 44;
constexpr u32 CANONICAL_STOCK = 16384;
constexpr u32 WALKED_STOCK = 32768;
constexpr u32 WAVE_FORMAT_PCM = 1;
constexpr u32 WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

u16 le16(const u8* b)
{
    return static_cast<u16>(b[0] | b[1] << 8);
}
u32 le32(const u8* b)
{
    return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
           static_cast<u32>(b[3]) << 24;
}
u16 be16(const u8* b)
{
    return static_cast<u16>(b[0] << 8 | b[1]);
}
u32 be32(const u8* b)
{
    return static_cast<u32>(b[0]) << 24 | static_cast<u32>(b[1]) << 16 | static_cast<u32>(b[2]) << 8 | b[3];
}

// Logs the reason with the name (empty when null) and returns a default-built record, the refusal
// result of both parsers.
AUDIORESOURCEINFO refuse(const char* name, const char* why)
{
    Log::error("Audio: \"%s\" refused: %s", name ? name : "", why);
    return AUDIORESOURCEINFO();
}

// Checks shared by every PCM file; null when the format is usable, else the reason.
const char* checkPcm(u32 channels, u32 bitsPerSample, u32 blockAlign, f64 rate)
{
    if (bitsPerSample != 16)
        return "only 16-bit samples are supported";
    if (channels == 0)
        return "no channels";
    // With 16-bit samples a frame holds two bytes per channel, so stereo must declare a block
    // align of 4.
    if (blockAlign != channels * 2)
        return "block align is not 2 bytes per channel";
    // Written as a negated range test so that a NaN rate, as extendedToDouble gives for an
    // all-ones exponent, fails too.
    if (!(rate >= MIN_SAMPLE_RATE && rate <= MAX_SAMPLE_RATE))
        return "sample rate out of range";
    return nullptr;
}

// IEEE 754 80-bit extended float, big-endian, as AIFF stores its sample rate.
f64 extendedToDouble(const u8* b)
{
    // The top bit of the first byte is the sign; the other 15 bits of the first two bytes are the
    // exponent, biased by 16383.
    const u32 exponent = static_cast<u32>(b[0] & 0x7F) << 8 | b[1];
    u64 mantissa = 0;
    for (u32 i = 0; i < 8; ++i)
        mantissa = mantissa << 8 | b[2 + i];
    if (exponent == 0x7FFF)
        return NAN;
    // The mantissa keeps its explicit integer bit, hence the extra 63; e.g. 44100 is stored as
    // exponent 16398 and mantissa 44100 << 48, giving 44100 × 2^48 × 2^(16398 − 16383 − 63) =
    // 44100.
    const f64 value = std::ldexp(static_cast<f64>(mantissa), static_cast<int>(exponent) - 16383 - 63);
    return (b[0] & 0x80) ? -value : value;
}
} // namespace

PcmDecoder::~PcmDecoder()
{
    detach();
}

AUDIORESOURCEINFO PcmDecoder::parseResourceInfo(FileStream* stream, const char* name)
{
    RiffDiver diver(stream);
    if (!diver.isValid() || diver.isBigEndian())
        return refuse(name, "not a RIFF file whose size field is the file size - 8");
    if (diver.getFormType() != RiffDiver::fourCC("WAVE"))
        return refuse(name, "not a WAVE file");
    if (!diver.intoChunk(RiffDiver::fourCC("fmt ")))
        return refuse(name, "no \"fmt \" chunk");
    const u64 fmtAddr = diver.getChunkDataAddr();
    u8 fmt[20] = {};
    // Up to 20 bytes, enough for the 16 that hold the PCM fields; a shorter chunk yields fewer,
    // and the tag alone needs two.
    const u32 fmtBytes = diver.read(fmt, sizeof(fmt));
    if (fmtBytes < 2)
        return refuse(name, "\"fmt \" chunk too short");
    const u32 tag = le16(fmt);

    // The canonical 44-byte header only when "data" really follows "fmt " at byte 36: a "LIST"
    // or "fact" chunk there must not be played as sound.
    u8 header[CANONICAL_HEADER] = {};
    // The stream is read directly from byte 0; the diver seeks to an absolute offset before each
    // of its own reads, so its later chunk walk is unaffected.
    stream->seek(0, FileSystem::ORIGIN_START);
    const bool haveHeader = stream->read(header, 1, CANONICAL_HEADER) == CANONICAL_HEADER;
    // A fmtAddr of 20 means "fmt " is the first chunk after the 12-byte RIFF header.
    const bool canonical = haveHeader && fmtAddr == 20 && tag == WAVE_FORMAT_PCM &&
                           le32(header + 36) == RiffDiver::fourCC("data");

    AUDIORESOURCEINFO info;
    const u64 fileSize = diver.getFileSize();
    if (canonical)
    {
        const u32 channels = le16(header + 22);
        const u32 rate = le32(header + 24);
        const u32 bits = le16(header + 34);
        // The header's block-align field is not read: channels * 2 is passed, so only bits,
        // channels and rate are checked.
        if (const char* why = checkPcm(channels, bits, channels * 2, rate))
            return refuse(name, why);
        info.channels = channels;
        info.sampleRate = static_cast<f32>(rate);
        // E.g. stereo gives 32 bits and 4 bytes per frame.
        info.bitsPerFrame = bits * channels;
        info.bytesPerFrame = info.bitsPerFrame / 8;
        // fileSize is at least 44 here, because the whole header was read, so the cap below cannot
        // wrap.
        info.dataOffset = CANONICAL_HEADER;
        // A file cut short plays what it holds.
        info.dataSize = static_cast<u32>(std::min<u64>(le32(header + 40), fileSize - CANONICAL_HEADER));
        info.stockSize = CANONICAL_STOCK;
    }
    else if (fmtAddr > CANONICAL_HEADER || tag == WAVE_FORMAT_EXTENSIBLE ||
             (fmtAddr == 20 && tag == WAVE_FORMAT_PCM))
    {
        // Reached when "fmt " lies past byte 44, is WAVE_FORMAT_EXTENSIBLE, or is plain PCM first
        // in the file without "data" at byte 36; the fields then come from the chunk itself and
        // "data" is searched for.
        if (fmtBytes < 16)
            return refuse(name, "\"fmt \" chunk too short");
        const u32 channels = le16(fmt + 2);
        const u32 rate = le32(fmt + 4);
        const u32 blockAlign = le16(fmt + 12);
        const u32 bits = le16(fmt + 14);
        if (const char* why = checkPcm(channels, bits, blockAlign, rate))
            return refuse(name, why);
        // Back to the RIFF level, because "data" is a sibling of "fmt ", not inside it.
        diver.outofChunk();
        if (!diver.intoChunk(RiffDiver::fourCC("data")))
            return refuse(name, "no \"data\" chunk inside the file");
        info.channels = channels;
        info.sampleRate = static_cast<f32>(rate);
        info.bytesPerFrame = blockAlign;
        info.bitsPerFrame = blockAlign * 8;
        info.dataOffset = static_cast<u32>(diver.getChunkDataAddr());
        // The declared size is used as is; intoChunk has already refused a chunk running past its
        // parent or the file.
        info.dataSize = static_cast<u32>(diver.getChunkSize());
        info.stockSize = WALKED_STOCK;
    }
    else
    {
        // E.g. a "fmt " chunk at byte 20 with a tag that is neither PCM nor extensible, or a
        // non-extensible one between bytes 21 and 44.
        return refuse(name, "not PCM, or \"fmt \" where no chunk walk looks for it");
    }
    // One or two channels are plain WAVE; three or more are multichannel PCM.
    info.format = info.channels < 3 ? AUDIOFORMAT_WAVE : AUDIOFORMAT_PCM_MULTI;
    // checkPcm refused zero channels, so bytesPerFrame is nonzero; a trailing partial frame is
    // dropped, e.g. 10 bytes of stereo give 2 frames.
    info.frameCount = info.dataSize / info.bytesPerFrame;
    info.valid = 1;
    return info;
}

AUDIORESOURCEINFO PcmDecoder::parseAiffInfo(FileStream* stream, const char* name)
{
    RiffDiver diver(stream);
    if (!diver.isValid() || !diver.isBigEndian())
        return refuse(name, "not an IFF \"FORM\" file that fits in the file");
    if (diver.getFormType() != RiffDiver::fourCC("AIFF"))
        return refuse(name, "not an AIFF file");
    if (!diver.intoChunk(RiffDiver::fourCC("COMM")))
        return refuse(name, "no \"COMM\" chunk");
    // COMM holds channels (2 bytes), frame count (4), bits per sample (2) and the 10-byte extended
    // sample rate, all big-endian.
    u8 comm[18];
    if (diver.read(comm, sizeof(comm)) != sizeof(comm))
        return refuse(name, "\"COMM\" chunk too short");
    const u32 channels = be16(comm);
    const u32 frames = be32(comm + 2);
    const u32 bits = be16(comm + 6);
    const f64 rate = extendedToDouble(comm + 8);
    if (const char* why = checkPcm(channels, bits, channels * 2, rate))
        return refuse(name, why);
    diver.outofChunk();
    if (!diver.intoChunk(RiffDiver::fourCC("SSND")))
        return refuse(name, "no \"SSND\" chunk inside the file");
    u8 ssnd[8];
    if (diver.read(ssnd, sizeof(ssnd)) != sizeof(ssnd))
        return refuse(name, "\"SSND\" chunk too short");
    // SSND begins with a 4-byte offset to the first sample and a 4-byte block size, which is not
    // used; the offset is 64-bit, so offset + 8 cannot wrap.
    const u64 offset = be32(ssnd);
    const u64 size = diver.getChunkSize();
    if (offset + 8 > size)
        return refuse(name, "\"SSND\" offset past its chunk");

    AUDIORESOURCEINFO info;
    info.channels = channels;
    info.sampleRate = static_cast<f32>(rate);
    info.bitsPerFrame = channels * 16;
    info.bytesPerFrame = channels * 2;
    info.dataOffset = static_cast<u32>(diver.getChunkDataAddr() + 8 + offset);
    // The smaller of COMM's count and what fits after the offset; e.g. a 1008-byte stereo SSND
    // with offset 0 holds 250 frames, so a COMM count of 300 becomes 250.
    info.frameCount = std::min<u32>(frames, static_cast<u32>((size - 8 - offset) / info.bytesPerFrame));
    info.dataSize = info.frameCount * info.bytesPerFrame;
    // Four channels map to the multichannel format; any other count stays AIFF.
    info.format = channels == 4 ? AUDIOFORMAT_PCM_MULTI : AUDIOFORMAT_AIFF;
    info.stockSize = WALKED_STOCK;
    // Marks the samples for the byte swap in decodeTo.
    info.bigEndian = 1;
    info.valid = 1;
    return info;
}

u64 PcmDecoder::dataEnd() const
{
    return static_cast<u64>(m_info.dataOffset) + static_cast<u64>(m_info.frameCount) * m_info.bytesPerFrame;
}

u32 PcmDecoder::decodeTo(u32 frames, void* out, u32& decoded)
{
    decoded = 0;
    const u32 bpf = m_info.bytesPerFrame;
    if (bpf == 0)
        return MAUX_END_OF_DATA;
    // Never past the data chunk: chunks after it are not sound.
    const u64 end = dataEnd();
    // Whole frames left between the raw position and dataEnd; zero once at or past it.
    const u64 left = end > tellRaw() ? (end - tellRaw()) / bpf : 0;
    const u32 wanted = static_cast<u32>(std::min<u64>(frames, left));
    const u32 bytes = readRaw(out, wanted * bpf);
    decoded = bytes / bpf;
    // Swaps each byte pair in place over the whole frames returned.
    if (m_info.bigEndian)
    {
        u8* b = static_cast<u8*>(out);
        for (u32 i = 0; i + 1 < decoded * bpf; i += 2)
            std::swap(b[i], b[i + 1]);
    }
    // Any short read, including one capped at the data end, reports end of data; e.g. 100 stereo
    // frames asked with 30 left read 120 bytes, 120 < 400, so decoded is 30 and the result is
    // MAUX_END_OF_DATA.
    return bytes < static_cast<u64>(frames) * bpf ? MAUX_END_OF_DATA : MAUX_OK;
}

const void* PcmDecoder::getDecoded_backend(u32 frames, u32& available)
{
    available = 0;
    u32 bytesLeft = 0;
    const u8* data = getDataRaw(bytesLeft);
    if (!data || m_info.bytesPerFrame == 0)
        return nullptr;
    const u64 end = dataEnd();
    // Usable bytes are capped both by dataEnd and by what getDataRaw reports.
    const u64 left = end > tellRaw() ? std::min<u64>(end - tellRaw(), bytesLeft) : 0;
    available = static_cast<u32>(std::min<u64>(left / m_info.bytesPerFrame, frames));
    // Null rather than a pointer when no whole frame is available.
    return available ? data : nullptr;
}

u32 PcmDecoder::seekToFrame_backend(u32 frame)
{
    if (frame >= m_info.frameCount)
        return MAUX_OUT_OF_RANGE;
    // E.g. frame 10 of stereo WAVE with data at byte 44 lies at byte 84.
    const u64 pos = static_cast<u64>(m_info.dataOffset) + static_cast<u64>(m_info.bytesPerFrame) * frame;
    // A position beyond 32 bits cannot be passed to seekRaw and, like a failed seek, gives
    // MAUX_END_IN_FLIGHT.
    if (pos > 0xFFFFFFFFull || !seekRaw(static_cast<u32>(pos)))
        return MAUX_END_IN_FLIGHT;
    return MAUX_OK;
}
} // namespace ZORBEL
