#pragma once

// Helpers shared by the fuzz targets: a reader that takes typed values off the fuzzer's bytes, and
// a scratch directory of the process for targets whose code under test only reads from a path.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace ZORBEL::fuzz
{
// Takes values off the front of the input. An exhausted input answers zeros and empty texts, so
// a target never needs to check what is left before asking.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_offset >= m_size; }
    size_t remaining() const { return m_size - m_offset; }

    uint8_t u8() { return empty() ? 0 : m_data[m_offset++]; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
    uint64_t u64() { return static_cast<uint64_t>(u32()) | static_cast<uint64_t>(u32()) << 32; }
    bool flag() { return (u8() & 1) != 0; }

    // A value in [0, count); 0 when count is 0.
    uint32_t below(uint32_t count) { return count ? u32() % count : 0; }

    // Up to n bytes, fewer at the end of the input.
    std::string bytes(size_t n)
    {
        n = n < remaining() ? n : remaining();
        std::string out(reinterpret_cast<const char*>(m_data + m_offset), n);
        m_offset += n;
        return out;
    }

    // A length byte (at most maxLength) and that many bytes.
    std::string piece(size_t maxLength = 255)
    {
        const size_t length = u8();
        return bytes(length < maxLength ? length : maxLength);
    }

    std::string rest() { return bytes(remaining()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// A directory made once per process under $TMPDIR (or /tmp) and removed with its files when the
// process exits normally; a crashing run leaves it behind for the reproducer.
inline const std::string& scratchDir()
{
    static const std::string s_dir = []
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/zorbel-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
        {
            std::perror("mkdtemp");
            std::abort();
        }
        static std::string s_removed;
        s_removed = pattern;
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(s_removed, ignored);
            });
        return pattern;
    }();
    return s_dir;
}

inline std::string scratchFile(const char* name)
{
    return scratchDir() + "/" + name;
}

inline bool writeFile(const std::string& path, const void* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

inline bool writeFile(const std::string& path, const std::string& bytes)
{
    return writeFile(path, bytes.data(), bytes.size());
}
// Damages bytes (an archive, usually) with 1 to 8 edits taken from the input: a byte replaced or
// flipped, the tail cut, a run of input bytes written over (names such as "../"), or a 32-bit
// value written, either from the input or one of the reader's edge values.
inline void damageBytes(std::string& bytes, FuzzInput& in, const uint32_t (&edges)[8])
{
    const uint32_t edits = in.u8() % 8 + 1;
    for (uint32_t i = 0; i < edits && !bytes.empty(); ++i)
    {
        const uint8_t kind = in.u8();
        const size_t at = in.u16() % bytes.size();
        switch (kind % 5)
        {
        case 0:
            bytes[at] = static_cast<char>(in.u8());
            break;
        case 1:
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (kind >> 5)));
            break;
        case 2:
            bytes.resize(at);
            break;
        case 3:
        {
            const std::string run = in.bytes(in.u8() % 16);
            bytes.replace(at, run.size(), run);
            break;
        }
        default:
        {
            const uint32_t value = (kind & 0x80) ? in.u32() : edges[(kind >> 3) % 8];
            for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k)
                bytes[at + k] = static_cast<char>(value >> (8 * k));
            break;
        }
        }
    }
}
} // namespace ZORBEL::fuzz

// A property the code under test promised did not hold: report it and stop the run as a crash.
#define FUZZ_CHECK(expr)                                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
        {                                                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #expr);                    \
            __builtin_trap();                                                                                \
        }                                                                                                    \
    } while (0)
