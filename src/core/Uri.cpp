#include "core/Uri.h"

#include "core/Stream.h"
#include "core/String.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace ZORBEL
{
namespace
{
// Serialised buffers are read in steps of this many bytes.
constexpr u32 READ_CHUNK = 64 * 1024;

// The heap block of a URI is malloc'd, so that a block read from a stream can be handed over.
struct FreeBlock
{
    void operator()(char* block) const { std::free(block); }
};

u32 kindOf(const char* scheme)
{
    if (::strcasecmp(scheme, "file") == 0)
        return Uri::KIND_FILE;
    if (::strcasecmp(scheme, "http") == 0)
        return Uri::KIND_HTTP;
    if (::strcasecmp(scheme, "https") == 0)
        return Uri::KIND_HTTPS;
    if (std::strcmp(scheme, "*") == 0)
        return Uri::KIND_ANY;
    return Uri::KIND_OTHER;
}

u32 writeU32(Stream* stream, u32 value)
{
    const u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                         static_cast<u8>(value >> 24)};
    return stream->writeBuffer(bytes, 4, 1);
}

bool readU32(Stream* stream, u32& value)
{
    u8 bytes[4];
    if (stream->readBuffer(bytes, 4, 1) != 1)
        return false;
    value = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 | static_cast<u32>(bytes[2]) << 16 |
            static_cast<u32>(bytes[3]) << 24;
    return true;
}
} // namespace

Uri::Uri(const char* text, u32 length)
{
    if (!text)
        return;
    // The text ends at length or at its terminator, whichever comes first.
    const size_t measured = length ? ::strnlen(text, length) : std::strlen(text);
    // Two copies and their terminators must fit the 32-bit buffer size.
    if (measured == 0 || measured > 0x7FFFFFFEu)
        return;
    length = static_cast<u32>(measured);

    if (!allocate(2 * length + 2))
        return;
    m_length = length;
    std::memcpy(m_buffer, text, length);
    m_buffer[length] = '\0';
    m_text = m_buffer + length + 1;
    std::memcpy(m_text, text, length);
    m_text[length] = '\0';
    m_valid = splitUri(m_buffer, false);
    m_hash = hashstr(m_text);
}

Uri::Uri(const Uri& other)
{
    copyFrom(other);
}

Uri& Uri::operator=(const Uri& other)
{
    copyFrom(other);
    return *this;
}

Uri::Uri(Uri&& other) noexcept
{
    moveFrom(other);
}

Uri& Uri::operator=(Uri&& other) noexcept
{
    moveFrom(other);
    return *this;
}

void Uri::moveFrom(Uri& other)
{
    if (&other == this)
        return;
    if (!other.m_buffer || other.m_buffer == other.m_inline)
    {
        copyFrom(other);
        other.reset();
        return;
    }
    reset();
    // The pointers into the heap block stay valid: the block itself moves.
    m_valid = other.m_valid;
    m_buffer = other.m_buffer;
    m_bufferSize = other.m_bufferSize;
    m_length = other.m_length;
    m_text = other.m_text;
    m_scheme = other.m_scheme;
    m_path = other.m_path;
    m_fragment = other.m_fragment;
    m_hash = other.m_hash;
    m_kind = other.m_kind;
    other.m_buffer = nullptr;
    other.reset();
}

Uri::~Uri()
{
    reset();
}

void Uri::reset()
{
    if (m_buffer && m_buffer != m_inline)
        std::free(m_buffer);
    m_valid = false;
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_length = 0;
    m_text = m_scheme = m_path = m_fragment = nullptr;
    m_hash = 0;
    m_kind = KIND_OTHER;
}

bool Uri::allocate(u32 size)
{
    reset();
    if (size < INLINE_SIZE)
    {
        m_buffer = m_inline;
    }
    else
    {
        m_buffer = static_cast<char*>(std::malloc(size));
        if (!m_buffer)
            return false;
    }
    m_bufferSize = size;
    return true;
}

void Uri::copyFrom(const Uri& other)
{
    if (&other == this)
        return;
    if (!other.m_buffer)
    {
        reset();
        return;
    }
    if (!allocate(other.m_bufferSize))
        return;
    std::memcpy(m_buffer, other.m_buffer, other.m_bufferSize);
    const auto rebase = [&](const char* pointer) -> char*
    { return pointer ? m_buffer + (pointer - other.m_buffer) : nullptr; };
    m_valid = other.m_valid;
    m_length = other.m_length;
    m_text = rebase(other.m_text);
    m_scheme = rebase(other.m_scheme);
    m_path = rebase(other.m_path);
    m_fragment = rebase(other.m_fragment);
    m_hash = other.m_hash;
    m_kind = other.m_kind;
}

bool Uri::splitUri(char* text, bool schemeOnly)
{
    if (!text)
        return false;
    char* const colon = std::strchr(text, ':');
    if (!colon)
        return false;
    *colon = '\0';
    m_scheme = text;
    m_path = colon + 1;
    m_fragment = nullptr;
    if (char* const sharp = std::strchr(m_path, '#'))
    {
        *sharp = '\0';
        m_fragment = sharp + 1;
    }
    if (!schemeOnly)
        m_kind = kindOf(m_scheme);
    return true;
}

u32 Uri::write(Stream* stream) const
{
    if (!stream)
        return 0;
    const u8 valid = m_valid ? 1 : 0;
    stream->writeBuffer(&valid, 1, 1);
    writeU32(stream, m_hash);
    writeU32(stream, m_bufferSize);
    writeU32(stream, m_length);
    writeU32(stream, m_kind);
    if (m_bufferSize)
        stream->writeBuffer(m_buffer, 1, m_bufferSize);
    writeU32(stream, offsetOf(m_scheme));
    writeU32(stream, offsetOf(m_path));
    return writeU32(stream, offsetOf(m_fragment));
}

u32 Uri::offsetOf(const char* pointer) const
{
    return pointer ? static_cast<u32>(pointer - m_buffer) : 0;
}

u32 Uri::read(Stream* stream)
{
    if (!stream)
        return 0;
    u8 valid = 0;
    u32 hash = 0, bufferSize = 0, length = 0, kind = 0;
    if (stream->readBuffer(&valid, 1, 1) != 1 || !readU32(stream, hash) || !readU32(stream, bufferSize) ||
        !readU32(stream, length) || !readU32(stream, kind))
        return 0;
    if (valid > 1 || kind > KIND_OTHER)
        return 0;

    u32 schemeOffset = 0, pathOffset = 0, fragmentOffset = 0;
    if (length == 0)
    {
        // An empty URI: no buffer, nothing split.
        if (bufferSize != 0 || valid || hash != 0 || kind != KIND_OTHER || !readU32(stream, schemeOffset) ||
            !readU32(stream, pathOffset) || !readU32(stream, fragmentOffset))
            return 0;
        if (schemeOffset || pathOffset || fragmentOffset)
            return 0;
        reset();
        return 1;
    }
    if (length > 0x7FFFFFFEu || bufferSize != 2 * length + 2)
        return 0;

    // Read into a block of our own so that a bad record leaves this URI as it was. The size comes
    // from the record: the block grows with the bytes that actually arrive, so a record claiming
    // gigabytes costs no more than the bytes behind it.
    std::unique_ptr<char, FreeBlock> block;
    u32 room = 0;
    for (u32 done = 0; done < bufferSize;)
    {
        const u32 chunk = bufferSize - done < READ_CHUNK ? bufferSize - done : READ_CHUNK;
        if (done + chunk > room)
        {
            // Doubling keeps a long text's copies linear; the record's size is never exceeded.
            u32 grown = room > bufferSize / 2 ? bufferSize : 2 * room;
            if (grown < done + chunk)
                grown = done + chunk;
            char* const larger = static_cast<char*>(std::realloc(block.get(), grown));
            if (!larger)
                return 0;
            // realloc has moved or kept the old block; the owner now holds the result.
            static_cast<void>(block.release());
            block.reset(larger);
            room = grown;
        }
        if (stream->readBuffer(block.get() + done, 1, chunk) != chunk)
            return 0;
        done += chunk;
    }
    if (!readU32(stream, schemeOffset) || !readU32(stream, pathOffset) || !readU32(stream, fragmentOffset))
        return 0;

    // A record holds together when it is exactly what writing the URI of its text gives: the text
    // is parsed again and every field compared with that.
    const Uri parsed(block.get() + length + 1, length);
    if (parsed.m_length != length || std::memcmp(parsed.m_buffer, block.get(), bufferSize) != 0 ||
        parsed.m_valid != (valid != 0) || parsed.m_hash != hash || parsed.m_kind != kind ||
        parsed.offsetOf(parsed.m_scheme) != schemeOffset || parsed.offsetOf(parsed.m_path) != pathOffset ||
        parsed.offsetOf(parsed.m_fragment) != fragmentOffset)
        return 0;

    reset();
    if (bufferSize < INLINE_SIZE)
    {
        std::memcpy(m_inline, block.get(), bufferSize);
        m_buffer = m_inline;
    }
    else
    {
        m_buffer = block.release();
    }
    m_bufferSize = bufferSize;
    m_length = length;
    m_valid = valid != 0;
    m_text = m_buffer + length + 1;
    m_scheme = valid ? m_buffer + schemeOffset : nullptr;
    m_path = valid ? m_buffer + pathOffset : nullptr;
    m_fragment = fragmentOffset ? m_buffer + fragmentOffset : nullptr;
    m_hash = hash;
    m_kind = kind;
    return 1;
}
} // namespace ZORBEL
