#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ZORBEL
{
// A 16-bit stereo WAVE file written as frames arrive; the sizes in its header are filled in when
// it is closed.
class WavFile
{
public:
    static constexpr uint32_t CHANNELS = 2;

    WavFile() = default;
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // False with the reason in error when the file cannot be made.
    bool open(const std::string& path, uint32_t rate, std::string& error);
    // Interleaved frames; false once a write failed.
    bool write(const int16_t* samples, uint32_t frames);
    // Writes the header's sizes and closes; false when any write failed.
    bool close();

    bool isOpen() const { return m_file != nullptr; }
    uint32_t getFrames() const { return m_frames; }

private:
    bool writeHeader();

    std::FILE* m_file = nullptr;
    uint32_t m_rate = 0;
    uint32_t m_frames = 0;
    bool m_failed = false;
};
} // namespace ZORBEL
