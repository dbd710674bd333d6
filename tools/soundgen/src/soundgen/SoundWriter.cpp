/*
 * Writes generated test signals as Ogg Vorbis or 16-bit WAVE files, and assembles the test
 * fixtures and the demo sound set. writeOgg opens the file and hands it to an Encoder, which sets
 * up the libvorbis states, writes the three header packets, then feeds the signal in pieces and
 * drains finished pages to disk after each piece. writeFixtures encodes each entry of FIXTURES
 * under a temporary name and renames it into place. writeDemo writes two Ogg files, a WAVE click
 * and the bytes from makeDemoHrtf into directory/sounds.
 */
#include "soundgen/SoundWriter.h"

#include "soundgen/HrtfSet.h"

#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

namespace soundgen
{
namespace
{
// Deleter for File, so the stream is closed on every return path of writeOgg and writeWave.
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool writePage(std::FILE* file, const ogg_page& page)
{
    // True only if both the page header and the page body were written in full.
    return std::fwrite(page.header, 1, page.header_len, file) == static_cast<size_t>(page.header_len) &&
           std::fwrite(page.body, 1, page.body_len, file) == static_cast<size_t>(page.body_len);
}

// Every libvorbis state of one encode, cleared in reverse order of set-up.
class Encoder
{
public:
    Encoder() { vorbis_info_init(&m_info); }
    // The ready flags skip states that encode never reached, for example when
    // vorbis_encode_init_vbr rejects the format.
    ~Encoder()
    {
        if (m_streamReady)
            ogg_stream_clear(&m_stream);
        if (m_blockReady)
            vorbis_block_clear(&m_block);
        if (m_dspReady)
            vorbis_dsp_clear(&m_dsp);
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool encode(std::FILE* file, const SignalSpec& spec, float quality, std::string& error)
    {
        vorbis_comment_init(&m_comment);
        if (vorbis_encode_init_vbr(&m_info, static_cast<long>(spec.channels), static_cast<long>(spec.rate),
                                   quality) != 0)
        {
            error = "the encoder refused the format";
            return false;
        }
        vorbis_comment_add_tag(&m_comment, "ENCODER", "zorbel_soundgen");
        vorbis_analysis_init(&m_dsp, &m_info);
        m_dspReady = true;
        vorbis_block_init(&m_dsp, &m_block);
        m_blockReady = true;
        // A fixed serial number keeps the files the same from run to run.
        ogg_stream_init(&m_stream, 20261213);
        m_streamReady = true;

        ogg_packet header, comment, codebooks;
        vorbis_analysis_headerout(&m_dsp, &m_comment, &header, &comment, &codebooks);
        ogg_stream_packetin(&m_stream, &header);
        ogg_stream_packetin(&m_stream, &comment);
        ogg_stream_packetin(&m_stream, &codebooks);
        ogg_page page;
        // Flushing puts the header packets on pages of their own, so audio data starts on a fresh
        // page as Ogg Vorbis expects.
        while (ogg_stream_flush(&m_stream, &page) != 0)
        {
            if (!writePage(file, page))
                return writeFailed(error);
        }

        const std::vector<float> samples = generate(spec);
        constexpr uint32_t PIECE = 1024;
        for (uint32_t done = 0; done < spec.frames; done += PIECE)
        {
            // The last piece is shorter, e.g. 48000 frames leaves 48000 - 46*1024 = 896.
            const uint32_t count = std::min(PIECE, spec.frames - done);
            float** buffer = vorbis_analysis_buffer(&m_dsp, static_cast<int>(count));
            for (uint32_t n = 0; n < count; ++n)
            {
                for (uint32_t c = 0; c < spec.channels; ++c)
                    buffer[c][n] = samples[static_cast<size_t>(done + n) * spec.channels + c];
            }
            vorbis_analysis_wrote(&m_dsp, static_cast<int>(count));
            if (!drain(file, error))
                return false;
        }
        // Writing zero frames marks the end of the stream, so the final drain emits the remaining
        // blocks and the last page.
        vorbis_analysis_wrote(&m_dsp, 0);
        return drain(file, error);
    }

private:
    static bool writeFailed(std::string& error)
    {
        error = "cannot write the file";
        return false;
    }

    bool drain(std::FILE* file, std::string& error)
    {
        // Takes out each block that has enough input, analyses it and moves its packets into the
        // stream. pageout returns only full pages, so the closing flush also writes the partial
        // page after every piece.
        while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1)
        {
            vorbis_analysis(&m_block, nullptr);
            vorbis_bitrate_addblock(&m_block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&m_dsp, &packet) == 1)
            {
                ogg_stream_packetin(&m_stream, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&m_stream, &page) != 0)
                {
                    if (!writePage(file, page))
                        return writeFailed(error);
                }
            }
        }
        ogg_page page;
        while (ogg_stream_flush(&m_stream, &page) != 0)
        {
            if (!writePage(file, page))
                return writeFailed(error);
        }
        return true;
    }

    vorbis_info m_info;
    vorbis_comment m_comment;
    vorbis_dsp_state m_dsp;
    vorbis_block m_block;
    ogg_stream_state m_stream;
    bool m_dspReady = false;
    bool m_blockReady = false;
    bool m_streamReady = false;
};

// Least significant byte first. With bytes = 2 only the low 16 bits are written.
void putLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
} // namespace

bool writeOgg(const std::string& path, const SignalSpec& spec, float quality, std::string& error)
{
    File file(std::fopen(path.c_str(), "wb"));
    if (!file)
    {
        error = "cannot create " + path;
        return false;
    }
    Encoder encoder;
    if (!encoder.encode(file.get(), spec, quality, error))
    {
        // Puts the path in front of the encoder's message.
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool writeWave(const std::string& path, const SignalSpec& spec, std::string& error)
{
    const std::vector<int16_t> samples = toPcm16(generate(spec));
    // Two bytes per sample. The demo click has 2400 frames × 2 channels = 4800 samples, which
    // gives 9600 bytes and a RIFF size of 36 + 9600 = 9636.
    const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
    std::string bytes = "RIFF";
    putLe(bytes, 36 + dataSize, 4);
    bytes += "WAVEfmt ";
    putLe(bytes, 16, 4);
    putLe(bytes, 1, 2);
    putLe(bytes, spec.channels, 2);
    putLe(bytes, spec.rate, 4);
    // Byte rate: 48000 × 2 channels × 2 bytes = 192000 for the click. The block align below is 4.
    putLe(bytes, spec.rate * spec.channels * 2, 4);
    putLe(bytes, spec.channels * 2, 2);
    putLe(bytes, 16, 2);
    bytes += "data";
    putLe(bytes, dataSize, 4);
    for (int16_t sample : samples)
        putLe(bytes, static_cast<uint16_t>(sample), 2);
    File file(std::fopen(path.c_str(), "wb"));
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool writeFixtures(const std::string& directory, std::string& error)
{
    std::error_code code;
    // The error code is not checked here. A directory that is still missing shows up when writeOgg
    // cannot create the file.
    std::filesystem::create_directories(directory, code);
    for (const FixtureFile& fixture : FIXTURES)
    {
        // Written aside and renamed, so that a reader never sees half a file.
        const std::string path = directory + "/" + fixture.name;
        // The process id keeps two runs that share the directory from writing to the same
        // temporary file.
        const std::string partial = path + ".partial" + std::to_string(static_cast<long>(::getpid()));
        if (!writeOgg(partial, fixture.spec, 0.6f, error))
            return false;
        // The rename replaces any fixture already at path.
        std::filesystem::rename(partial, path, code);
        if (code)
        {
            error = "cannot rename " + partial;
            return false;
        }
    }
    return true;
}

bool writeDemo(const std::string& directory, std::string& error)
{
    const std::string sounds = directory + "/sounds";
    std::error_code code;
    std::filesystem::create_directories(sounds, code);
    if (code)
    {
        error = "cannot create " + sounds;
        return false;
    }
    // A four-channel ambisonic bed, a mono loop and a short click.
    if (!writeOgg(sounds + "/bed.ogg", {48000, 4, 96000}, 0.4f, error) ||
        !writeOgg(sounds + "/loop.ogg", {48000, 1, 48000}, 0.4f, error) ||
        !writeWave(sounds + "/click.wav", {48000, 2, 2400}, error))
        return false;
    // The synthetic head-related filter set the ambisonic bed is rendered through.
    const std::string hrtf = makeDemoHrtf();
    // makeDemoHrtf uses its default rate of 48000, which matches the rate of the bed.
    std::ofstream file(sounds + "/demo.hrtf", std::ios::binary);
    if (!file.write(hrtf.data(), static_cast<std::streamsize>(hrtf.size())) || !file.flush())
    {
        error = "cannot write " + sounds + "/demo.hrtf";
        return false;
    }
    return true;
}
} // namespace soundgen
