/*
 * Writes 16-bit stereo PCM as a WAVE file while the frames arrive. open() creates the file and
 * writes a header with zero sizes, write() appends little-endian samples and counts frames, and
 * close() seeks back to rewrite the header with the final sizes. After any failed write, m_failed
 * blocks later writes and keeps close() from rewriting the header.
 */
#include "ferrowe/service/host/WavFile.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
// The fixed 44-byte PCM header: the RIFF, fmt and data chunk heads.
constexpr uint32_t HEADER_BYTES = 44;
// The data chunk's size must fit in the RIFF size field beside the header.
constexpr uint32_t MAX_DATA_BYTES = 0xFFFFFFFFu - HEADER_BYTES;

// Lowest byte first; 0x1234 in two bytes gives 0x34, 0x12.
void putLe(unsigned char* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}
} // namespace

WavFile::~WavFile()
{
    close();
}

bool WavFile::open(const std::string& path, uint32_t rate, std::string& error)
{
    // Reopening first finishes any file that is still open.
    close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
    {
        error = "cannot write the sound file \"" + path + "\"";
        return false;
    }
    m_rate = rate;
    m_frames = 0;
    m_failed = false;
    if (!writeHeader())
    {
        close();
        error = "cannot write the sound file \"" + path + "\"";
        return false;
    }
    return true;
}

bool WavFile::writeHeader()
{
    // Four bytes per stereo frame: 48000 frames make 192000 data bytes.
    const uint32_t dataBytes = m_frames * CHANNELS * 2;
    unsigned char header[HEADER_BYTES];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its first 8 bytes, which is 36 plus the data.
    putLe(header + 4, HEADER_BYTES - 8 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe(header + 16, 16, 4);
    putLe(header + 20, 1, 2); // PCM
    putLe(header + 22, CHANNELS, 2);
    putLe(header + 24, m_rate, 4);
    putLe(header + 28, m_rate * CHANNELS * 2, 4);
    putLe(header + 32, CHANNELS * 2, 2);
    putLe(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    putLe(header + 40, dataBytes, 4);
    // Writing at offset 0 lets close() overwrite the header that open() wrote.
    return std::fseek(m_file, 0, SEEK_SET) == 0 &&
           std::fwrite(header, 1, HEADER_BYTES, m_file) == HEADER_BYTES;
}

bool WavFile::write(const int16_t* samples, uint32_t frames)
{
    if (!m_file || m_failed)
        return false;
    // The sum is taken in 64 bits; a write that would pass the limit marks the file failed and
    // writes nothing.
    if (static_cast<uint64_t>(m_frames + uint64_t(frames)) * CHANNELS * 2 > MAX_DATA_BYTES)
    {
        m_failed = true;
        return false;
    }
    // Samples go out little-endian whatever the host's order.
    unsigned char buffer[4096];
    size_t count = size_t(frames) * CHANNELS;
    while (count > 0)
    {
        // The buffer holds 2048 samples, so 3000 frames (6000 samples) go out as 2048, 2048 and
        // 1904.
        const size_t chunk = count < sizeof(buffer) / 2 ? count : sizeof(buffer) / 2;
        for (size_t i = 0; i < chunk; ++i)
            putLe(buffer + 2 * i, static_cast<uint16_t>(samples[i]), 2);
        if (std::fwrite(buffer, 2, chunk, m_file) != chunk)
        {
            m_failed = true;
            return false;
        }
        samples += chunk;
        count -= chunk;
    }
    m_frames += frames;
    return true;
}

bool WavFile::close()
{
    if (!m_file)
        return false;
    // The file is closed even when the header cannot be rewritten, and the result is false then.
    bool ok = !m_failed && writeHeader();
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    return ok;
}
} // namespace ZORBEL
