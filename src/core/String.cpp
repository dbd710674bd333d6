#include "core/String.h"

#include "core/Stream.h"
#include "stattracker/Stat.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace ZORBEL
{
namespace
{
// Strings are made and destroyed on every thread, so the count is atomic. Constant
// initialisation keeps it valid for strings built by other static initialisers.
constinit std::atomic<int> s_liveCount{0};

// The "numStrings" statistic reads the counter above whenever it is sampled.
struct LiveStringStat
{
    Stat stat{"numStrings", CSV::Variant(static_cast<int32_t>(0)), false};
    LiveStringStat() { stat.setSource(&s_liveCount); }
};
LiveStringStat s_numStringsStat;

// Heap blocks are powers of two; above this a request cannot be rounded up in 32 bits.
constexpr u32 MAX_HEAP_CAPACITY = 0x80000000u;

// String::read grows the buffer in steps of this much so that a corrupt length costs no more
// memory than the bytes actually present.
constexpr u32 READ_CHUNK = 64 * 1024;

bool pointsInto(const char* p, const char* begin, u32 size)
{
    return p && begin && std::less_equal<const char*>()(begin, p) &&
           std::less<const char*>()(p, begin + size);
}

constexpr std::array<u32, 256> makeCrcTable()
{
    std::array<u32, 256> table{};
    for (u32 i = 0; i < 256; ++i)
    {
        u32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<u32, 256> s_crcTable = makeCrcTable();
} // namespace

// The default string is the one-character form given the NUL: empty text in the inline buffer.
String::String() : String('\0') {}

String::String(char c)
{
    s_liveCount.fetch_add(1, std::memory_order_relaxed);
    m_inline[0] = c;
    m_inline[1] = '\0';
    m_data = m_inline;
    m_capacity = INLINE_CAPACITY;
}

String::String(const char* text)
{
    s_liveCount.fetch_add(1, std::memory_order_relaxed);
    copy(text);
}

String::String(const String& other)
{
    s_liveCount.fetch_add(1, std::memory_order_relaxed);
    copy(other.m_data);
}

String::String(String&& other) noexcept
{
    s_liveCount.fetch_add(1, std::memory_order_relaxed);
    // Without a buffer yet, the assignment takes a heap buffer over or copies an inline text.
    *this = std::move(other);
}

String::~String()
{
    if (m_data && !isInline())
        delete[] m_data;
    m_data = nullptr;
    m_capacity = 0;
    s_liveCount.fetch_sub(1, std::memory_order_relaxed);
}

String& String::operator=(const String& other)
{
    if (&other == this)
        return *this;
    // Assigning a string without text must leave this one equal to it: "".
    if (!other.m_data)
        clear();
    else
        copy(other.m_data);
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (&other == this)
        return *this;
    if (other.m_data && !other.isInline())
    {
        if (m_data && !isInline())
            delete[] m_data;
        m_data = other.m_data;
        m_capacity = other.m_capacity;
        other.m_inline[0] = '\0';
        other.m_data = other.m_inline;
        other.m_capacity = INLINE_CAPACITY;
    }
    else if (!other.m_data)
    {
        clear();
    }
    else
    {
        copy(other.m_data);
    }
    return *this;
}

String& String::operator=(const char* text)
{
    copy(text);
    return *this;
}

void String::expand(u32 size, bool keep)
{
    if (!m_data && size < INLINE_CAPACITY)
    {
        m_inline[0] = '\0';
        m_data = m_inline;
        m_capacity = INLINE_CAPACITY;
        return;
    }
    if (m_capacity >= size)
        return;
    if (size > MAX_HEAP_CAPACITY)
        return;

    const u32 capacity = nextPowerOfTwo(size);

    char* buffer = new (std::nothrow) char[static_cast<size_t>(capacity) + 1];
    if (!buffer)
        return;
    if (m_data && keep)
        std::memcpy(buffer, m_data, std::strlen(m_data) + 1);
    else
        buffer[0] = '\0';
    if (m_data && !isInline())
        delete[] m_data;
    m_data = buffer;
    m_capacity = capacity;
}

void String::copy(const char* text)
{
    if (!text || text == m_data)
        return;
    const size_t n = std::strlen(text);
    if (n > MAX_HEAP_CAPACITY)
        return;
    // A text inside our own buffer is shorter than the capacity, so expand keeps the buffer.
    expand(static_cast<u32>(n), true);
    if (!m_data || m_capacity < n)
        return;
    std::memmove(m_data, text, n);
    m_data[n] = '\0';
}

void String::append(const char* text)
{
    if (!text || text[0] == '\0')
        return;
    const u32 oldLength = length();
    const size_t add = std::strlen(text);
    if (add > MAX_HEAP_CAPACITY - oldLength)
        return;
    const u32 newLength = oldLength + static_cast<u32>(add);

    // Appending our own text: keep it alive across a reallocation.
    if (pointsInto(text, m_data, m_capacity + 1))
    {
        String copyOfText(text);
        append(copyOfText.m_data);
        return;
    }
    expand(newLength, true);
    if (!m_data || m_capacity < newLength)
        return;
    std::memcpy(m_data + oldLength, text, add);
    m_data[newLength] = '\0';
}

void String::clear()
{
    if (m_data)
        m_data[0] = '\0';
}

void String::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vformat(fmt, args);
    va_end(args);
}

void String::vformat(const char* fmt, va_list args)
{
    if (!fmt)
        return;
    va_list measure;
    va_copy(measure, args);
    const u32 n = vscprintf(fmt, measure);
    va_end(measure);
    if (n >= MAX_HEAP_CAPACITY)
        return;

    // The arguments may point into this string's buffer ("%s/x" of our own text), so the
    // text is formatted aside first and only then copied in.
    char small[256];
    char* scratch = n < sizeof(small) ? small : new (std::nothrow) char[static_cast<size_t>(n) + 1];
    if (!scratch)
        return;
    std::vsnprintf(scratch, static_cast<size_t>(n) + 1, fmt, args);

    expand(n + 1, true);
    if (m_data && m_capacity >= n)
    {
        std::memcpy(m_data, scratch, n);
        m_data[n] = '\0';
    }
    if (scratch != small)
        delete[] scratch;
}

void String::merge(const String* parts, u32 count, const char* separator)
{
    if (parts && count > 0 && std::less_equal<const String*>()(parts, this) &&
        std::less<const String*>()(this, parts + count))
    {
        // One of the parts is this string; clearing first would lose it.
        String merged;
        merged.merge(parts, count, separator);
        copy(merged.c_str());
        return;
    }
    clear();
    if (!parts)
        return;
    for (u32 i = 0; i < count; ++i)
    {
        append(parts[i].m_data);
        if (separator && i + 1 < count)
            append(separator);
    }
}

u32 String::split(const char* delimiters, String** out) const
{
    if (!m_data || !delimiters || !out)
        return 0;
    const size_t n = std::strlen(m_data);
    char* work = new (std::nothrow) char[n + 1];
    if (!work)
        return 0;

    std::memcpy(work, m_data, n + 1);
    u32 tokens = 0;
    char* state = nullptr;
    for (char* token = strtok_r(work, delimiters, &state); token;
         token = strtok_r(nullptr, delimiters, &state))
        ++tokens;

    std::memcpy(work, m_data, n + 1);
    String* result = new (std::nothrow) String[tokens];
    if (!result)
    {
        delete[] work;
        return 0;
    }
    u32 i = 0;
    state = nullptr;
    for (char* token = strtok_r(work, delimiters, &state); token && i < tokens;
         token = strtok_r(nullptr, delimiters, &state))
        result[i++].copy(token);
    delete[] work;
    *out = result;
    return tokens;
}

void String::replaceChar(char from, char to)
{
    if (!m_data)
        return;
    for (char* p = m_data; *p; ++p)
    {
        if (*p == from)
            *p = to;
    }
}

u32 String::removeChar(char c)
{
    if (!m_data)
        return 0;
    char* write = m_data;
    for (const char* p = m_data; *p; ++p)
    {
        if (*p != c)
            *write++ = *p;
    }
    *write = '\0';
    return static_cast<u32>(write - m_data);
}

String String::slice(i32 start, i32 end) const
{
    const i32 len = static_cast<i32>(length());
    if (end == -1 || end > len)
        end = len;
    // A start outside the text would read outside the buffer.
    if (start < 0)
        start = 0;
    if (start > len)
        start = len;
    String result;
    if (end - start < 1)
        return result;
    const u32 n = static_cast<u32>(end - start);
    result.expand(n, false);
    if (!result.m_data || result.m_capacity < n)
        return result;
    std::memcpy(result.m_data, m_data + start, n);
    result.m_data[n] = '\0';
    return result;
}

u32 String::read(Stream* stream)
{
    if (!stream)
        return 0;
    u32 declared = 0;
    if (stream->readBuffer(&declared, sizeof(declared), 1) != 1)
        return 0;

    // The length comes from the file: trust it only as far as bytes actually arrive.
    u32 done = 0;
    expand(declared < READ_CHUNK ? declared : READ_CHUNK, true);
    while (done < declared)
    {
        const u32 remaining = declared - done;
        const u32 chunk = remaining < READ_CHUNK ? remaining : READ_CHUNK;
        expand(done + chunk, true);
        if (!m_data || m_capacity < done + chunk)
            break;
        const u32 got = stream->readBuffer(m_data + done, 1, chunk);
        done += got < chunk ? got : chunk;
        // The next expand() copies the text up to its terminator.
        m_data[done] = '\0';
        if (got < chunk)
            break;
    }
    if (m_data)
        m_data[done] = '\0';
    return done;
}

u32 String::write(Stream* stream) const
{
    if (!stream)
        return 0;
    const u32 n = length();
    stream->writeBuffer(&n, sizeof(n), 1);
    return stream->writeBuffer(c_str(), 1, n);
}

u32 String::length() const
{
    return m_data ? static_cast<u32>(std::strlen(m_data)) : 0;
}

bool String::operator==(const String& other) const
{
    return m_data == other.m_data || std::strcmp(c_str(), other.c_str()) == 0;
}

bool String::operator==(const char* text) const
{
    return std::strcmp(c_str(), text ? text : "") == 0;
}

int String::getLiveCount()
{
    return s_liveCount.load(std::memory_order_relaxed);
}

u32 hashstr(const char* text)
{
    u32 hash = 0x811c9dc5u;
    if (!text)
        return hash;
    for (const char* p = text; *p; ++p)
    {
        // Bytes are widened as signed chars: 0x80..0xFF set the upper 24 bits.
        hash ^= static_cast<u32>(static_cast<i32>(static_cast<signed char>(*p)));
        hash *= 0x01000193u;
    }
    return hash;
}

u32 crc32(const u8* data, u32 length)
{
    if (!data || length == 0)
        return 0;
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < length; ++i)
        crc = s_crcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

u32 vscprintf(const char* fmt, va_list args)
{
    if (!fmt)
        return 0;
    va_list copyOfArgs;
    va_copy(copyOfArgs, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copyOfArgs);
    va_end(copyOfArgs);
    return n > 0 ? static_cast<u32>(n) : 0;
}

const char* stripPath(const char* path)
{
    if (!path)
        return nullptr;
    const char* name = path;
    for (const char* p = path; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

const char* gettime_string(u32 milliseconds)
{
    static char s_buffer[256];
    std::snprintf(s_buffer, sizeof(s_buffer), "%02d:%02d:%02d:%03d",
                  static_cast<int>(milliseconds / 3600000 % 100), static_cast<int>(milliseconds / 60000 % 60),
                  static_cast<int>(milliseconds / 1000 % 60), static_cast<int>(milliseconds % 1000));
    return s_buffer;
}
} // namespace ZORBEL
