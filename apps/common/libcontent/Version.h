#pragma once

#include "core/String.h"
#include "core/Types.h"

namespace ZORBEL
{
// A content version "major.minor1.minor2-tag". Parsed as sscanf would read "%u.%u.%u-%511s", then
// "%u.%u-%511s", then "%u-%511s" (blanks before a number skipped, text after the match ignored,
// the tag cut at white space and at 511 characters), except that a "-" sign or a number above
// 4294967295 does not match.
class Version
{
public:
    static constexpr u32 MAX_TAG_LENGTH = 511;

    Version() = default;
    Version(u32 major, u32 minor1, u32 minor2, const String& tag);
    explicit Version(const String& text);
    Version& operator=(const String& text);

    // "%u.%u.%u", then "-" and the tag when there is one; an invalid version prints 0.0.0.
    String str() const;

    bool isValid() const { return m_valid; }
    u32 major() const { return m_major; }
    u32 minor1() const { return m_minor1; }
    u32 minor2() const { return m_minor2; }
    const String& tag() const { return m_tag; }

    // Numbers and tag; validity is not compared.
    bool operator==(const Version& other) const;
    // Numbers in order, then the tags as text (an empty tag first).
    bool operator<(const Version& other) const;

private:
    bool parse(const char* text);

    bool m_valid = false;
    u32 m_major = 0;
    u32 m_minor1 = 0;
    u32 m_minor2 = 0;
    String m_tag;
};
} // namespace ZORBEL
