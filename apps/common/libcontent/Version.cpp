/*
 * Parses and prints content versions. parse tries the pattern with three numbers, then two, then
 * one, each time through scan. scan drives a Scanner over the text one item at a time and counts
 * the matches as sscanf would. The first pattern whose numbers all match is taken, together with a
 * tag when one follows. Versions compare by their three numbers, then by the tag text.
 */
#include "libcontent/Version.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one pattern the way sscanf does, counting the items matched.
class Scanner
{
public:
    explicit Scanner(const char* text) : m_cursor(text) {}

    // Skips blanks and one "+", then reads decimal digits. The cursor moves only on success, so a
    // failed number leaves it in place.
    bool number(u32& out)
    {
        const char* p = m_cursor;
        while (isBlank(*p))
            ++p;
        if (*p == '+')
            ++p;
        if (*p < '0' || *p > '9')
            return false;
        u64 value = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
        {
            value = value * 10 + static_cast<u64>(*p - '0');
            // Checked after every digit, so value stays far below the u64 limit: "4294967296"
            // fails at its last digit.
            if (value > 0xFFFFFFFFull)
                return false;
        }
        out = static_cast<u32>(value);
        m_cursor = p;
        return true;
    }

    // Unlike number and tag, this skips no blanks: "1 .2" matches only its first number.
    bool literal(char c)
    {
        if (*m_cursor != c)
            return false;
        ++m_cursor;
        return true;
    }

    bool tag(String& out)
    {
        const char* p = m_cursor;
        while (isBlank(*p))
            ++p;
        size_t length = 0;
        // The tag stops at the first blank, at the end of the text, or after MAX_TAG_LENGTH
        // characters; anything left over is ignored.
        while (p[length] && !isBlank(p[length]) && length < Version::MAX_TAG_LENGTH)
            ++length;
        if (length == 0)
            return false;
        char buffer[Version::MAX_TAG_LENGTH + 1];
        std::memcpy(buffer, p, length);
        buffer[length] = '\0';
        out = buffer;
        m_cursor = p + length;
        return true;
    }

private:
    const char* m_cursor;
};

// Numbers separated by ".", then "-" and a tag; returns the items matched, as sscanf would.
int scan(const char* text, int numbers, u32* out, String& tag)
{
    Scanner scanner(text);
    int matched = 0;
    for (int i = 0; i < numbers; ++i)
    {
        if (i > 0 && !scanner.literal('.'))
            return matched;
        if (!scanner.number(out[i]))
            return matched;
        ++matched;
    }
    if (!scanner.literal('-') || !scanner.tag(tag))
        return matched;
    return matched + 1;
}
} // namespace

Version::Version(u32 major, u32 minor1, u32 minor2, const String& tag)
    : m_valid(true), m_major(major), m_minor1(minor1), m_minor2(minor2), m_tag(tag)
{
}

Version::Version(const String& text)
{
    m_valid = parse(text.c_str());
}

Version& Version::operator=(const String& text)
{
    m_valid = parse(text.c_str());
    return *this;
}

bool Version::parse(const char* text)
{
    m_major = m_minor1 = m_minor2 = 0;
    m_tag.clear();
    // For "1.4-beta" the three-number pattern matches only 2 numbers, so the two-number pattern is
    // taken: 1, 4 and 0, with tag "beta". For "x" no pattern matches, and the version is invalid
    // with all fields cleared.
    for (int numbers = 3; numbers >= 1; --numbers)
    {
        u32 values[3] = {0, 0, 0};
        String tag;
        const int matched = scan(text, numbers, values, tag);
        if (matched < numbers)
            continue;
        m_major = values[0];
        m_minor1 = values[1];
        m_minor2 = values[2];
        if (matched == numbers + 1)
            m_tag = tag;
        return true;
    }
    return false;
}

String Version::str() const
{
    String text;
    if (m_tag.hasText())
        text.format("%u.%u.%u-%s", m_major, m_minor1, m_minor2, m_tag.c_str());
    else
        text.format("%u.%u.%u", m_major, m_minor1, m_minor2);
    return text;
}

bool Version::operator==(const Version& other) const
{
    return m_major == other.m_major && m_minor1 == other.m_minor1 && m_minor2 == other.m_minor2 &&
           m_tag == other.m_tag;
}

bool Version::operator<(const Version& other) const
{
    if (m_major != other.m_major)
        return m_major < other.m_major;
    if (m_minor1 != other.m_minor1)
        return m_minor1 < other.m_minor1;
    if (m_minor2 != other.m_minor2)
        return m_minor2 < other.m_minor2;
    return std::strcmp(m_tag.c_str(), other.m_tag.c_str()) < 0;
}
} // namespace ZORBEL
