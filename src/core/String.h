#pragma once

#include "core/Types.h"

#include <cstdarg>

namespace ZORBEL
{
class Stream;

// The engine's string: short texts live in an inline buffer, longer ones on the heap in
// power-of-two blocks. A string may have no buffer at all; it then reads as "".
class String
{
public:
    static constexpr u32 INLINE_CAPACITY = 96;

    String();
    explicit String(char c);
    String(const char* text);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);

    // Makes room for size characters plus the terminator; never shrinks.
    void expand(u32 size, bool keep);

    void copy(const char* text);
    void copy(const String& other) { copy(other.m_data); }
    void append(const char* text);
    void append(const String& other) { append(other.m_data); }
    void clear();
    ZORBEL_PRINTF_FORMAT(2, 3) void format(const char* fmt, ...);
    void vformat(const char* fmt, va_list args);
    void merge(const String* parts, u32 count, const char* separator);
    // Returns the number of tokens; *out receives a new[]-allocated array the caller delete[]s.
    u32 split(const char* delimiters, String** out) const;
    void replaceChar(char from, char to);
    u32 removeChar(char c);
    String slice(i32 start, i32 end) const;

    // Serialised form: u32 length, then the bytes without terminator.
    u32 read(Stream* stream);
    u32 write(Stream* stream) const;

    const char* c_str() const { return m_data ? m_data : ""; }
    char* data() { return m_data; }
    const char* data() const { return m_data; }
    bool hasText() const { return m_data && m_data[0] != '\0'; }
    u32 length() const;
    u32 capacity() const { return m_capacity; }
    char operator[](u32 index) const { return c_str()[index]; }

    // Compared by text; a string without text equals "". C++20 derives !=, and the reversed
    // forms ("abc" == s).
    bool operator==(const String& other) const;
    bool operator==(const char* text) const;

    // Strings alive in the process right now (the "numStrings" statistic reads it).
    static int getLiveCount();

private:
    bool isInline() const { return m_data == m_inline; }

    char* m_data = nullptr;
    u32 m_capacity = 0;
    char m_inline[INLINE_CAPACITY + 1];
};

// 32-bit FNV-1a over the bytes taken as signed chars (kept for compatibility with stored hashes).
u32 hashstr(const char* text);
// CRC-32 (IEEE 802.3, reflected 0xEDB88320); 0 for an empty input.
u32 crc32(const u8* data, u32 length);
// Characters the formatted text needs, terminator excluded.
u32 vscprintf(const char* fmt, va_list args);
// Points just past the last '/' or '\\' of path; null for null.
const char* stripPath(const char* path);
// "hh:mm:ss:mmm" in a static buffer overwritten by the next call.
const char* gettime_string(u32 milliseconds);
} // namespace ZORBEL
