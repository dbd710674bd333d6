/*
 * Turns a hit's parameter map into the JSON object text the store keeps, and back again.
 * encodeParameters writes the text through nlohmann-json. decodeParameters rejects oversize text,
 * then runs ParameterReader, a single forward cursor that parses straight into a scratch map; the
 * caller's map changes only when the whole object has been read. convertOlderParameters decodes an
 * older store's text the same way, then prefixes each name with "&" and adds the secure flag and
 * version entries.
 */
#include "libanalytics/QRWStoredHit.h"

#include <nlohmann/json.hpp>

namespace ZORBEL
{

std::string QRWStoredHitCodec::encodeParameters(const QRWHitParameters& parameters)
{
    // Starting from an explicit object makes an empty map write "{}" instead of the "null" of a
    // default json value.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : parameters)
        object[name] = value;
    // Compact output (indent -1), non-ASCII written as raw UTF-8 rather than escaped, and bad
    // UTF-8 replaced instead of throwing.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace
{
// A strict reader of the one JSON shape the store writes, an object whose values are all texts,
// straight into the map: no document tree is built. It accepts exactly what a conforming JSON
// parser accepts of that shape (a leading UTF-8 byte order mark, the four whitespace bytes, every
// escape, surrogate pairs, UTF-8 checked as RFC 3629 has it; of repeated names the last counts;
// a NUL byte after the object ends the text).
class ParameterReader
{
public:
    explicit ParameterReader(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    // Members are inserted as they are read, so a failure can leave out partly filled;
    // decodeParameters passes a scratch map for that reason.
    bool read(QRWHitParameters& out)
    {
        // Skips a leading UTF-8 byte order mark.
        if (m_end - m_at >= 3 && std::string_view(m_at, 3) == "\xEF\xBB\xBF")
            m_at += 3;
        skipWhitespace();
        if (!take('{'))
            return false;
        skipWhitespace();
        // "{}" followed only by whitespace or a NUL is a valid empty object.
        if (take('}'))
            return atEnd();
        std::string name;
        std::string value;
        for (;;)
        {
            name.clear();
            // Clearing instead of redeclaring keeps the buffers' capacity, and gives value a
            // defined empty state after the move below.
            value.clear();
            if (!readString(name))
                return false;
            skipWhitespace();
            if (!take(':'))
                return false;
            skipWhitespace();
            if (!readString(value))
                return false;
            // A repeated name overwrites the earlier entry, so the last one counts.
            out.insert_or_assign(name, std::move(value));
            skipWhitespace();
            if (take('}'))
                return atEnd();
            // After a comma the loop expects a name, so a trailing comma such as {"a":"b",} fails
            // in readString.
            if (!take(','))
                return false;
            skipWhitespace();
        }
    }

private:
    // A NUL byte ends the text, as it does for nlohmann-json, which wrote these texts.
    bool atEnd()
    {
        skipWhitespace();
        // Anything after the first NUL byte is ignored.
        return m_at == m_end || *m_at == '\0';
    }

    void skipWhitespace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool take(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    static bool inRange(unsigned char c, unsigned char low, unsigned char high)
    {
        return c >= low && c <= high;
    }

    // Length of the well-formed UTF-8 sequence of two to four bytes at m_at, or 0.
    size_t multiByteLength() const
    {
        // The caller guarantees m_at is not at m_end. Bytes past the lead are read only after left
        // has been checked against length, because the condition short-circuits.
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(m_at[i]); };
        const size_t left = static_cast<size_t>(m_end - m_at);
        const unsigned char lead = byte(0);
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        size_t length = 0;
        // C0 and C1 are excluded because they could only start overlong forms of ASCII. For E0 the
        // second byte starts at A0 (no overlong forms), for ED it ends at 9F (no surrogates), for
        // F0 it starts at 90, and for F4 it ends at 8F (nothing above U+10FFFF). For example "é"
        // is C3 A9, giving length 2.
        if (inRange(lead, 0xC2, 0xDF))
            length = 2;
        else if (inRange(lead, 0xE0, 0xEF))
        {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        }
        else if (inRange(lead, 0xF0, 0xF4))
        {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        if (length == 0 || left < length || !inRange(byte(1), low, high))
            return 0;
        for (size_t i = 2; i < length; ++i)
        {
            if (!inRange(byte(i), 0x80, 0xBF))
                return 0;
        }
        return length;
    }

    // m_at advances even on failure, but any failure aborts the whole read.
    bool readHex4(unsigned& value)
    {
        if (m_end - m_at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char c = *m_at++;
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            // For example "00e9" gives 0xE9.
            value = value * 16 + digit;
        }
        return true;
    }

    // code is at most 0x10FFFF here. For example 0xE9 is written as C3 A9.
    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80)
            out += static_cast<char>(code);
        else if (code < 0x800)
        {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool readEscape(std::string& out)
    {
        if (m_at == m_end)
            return false;
        const char c = *m_at++;
        switch (c)
        {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        unsigned code = 0;
        if (!readHex4(code))
            return false;
        // A lone low surrogate is rejected.
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false; // a low surrogate without its high one
        if (code >= 0xD800 && code <= 0xDBFF)
        {
            unsigned low = 0;
            if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                return false;
            m_at += 2;
            if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }

    // Appends to out without clearing it first.
    bool readString(std::string& out)
    {
        if (!take('"'))
            return false;
        for (;;)
        {
            // Plain ASCII runs are copied in one piece.
            const char* run = m_at;
            while (m_at != m_end)
            {
                const auto c = static_cast<unsigned char>(*m_at);
                // A run stops at a control byte, a non-ASCII byte, a quote or a backslash.
                if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                    break;
                ++m_at;
            }
            out.append(run, static_cast<size_t>(m_at - run));
            // Text ending inside a string is unterminated.
            if (m_at == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"')
            {
                ++m_at;
                return true;
            }
            if (c == '\\')
            {
                ++m_at;
                if (!readEscape(out))
                    return false;
                continue;
            }
            // JSON requires raw control bytes to be escaped.
            if (c < 0x20)
                return false;
            const size_t length = multiByteLength();
            if (length == 0)
                return false;
            out.append(m_at, length);
            m_at += length;
        }
    }

    const char* m_at;
    const char* m_end;
};
} // namespace

bool QRWStoredHitCodec::decodeParameters(std::string_view text, QRWHitParameters& out)
{
    // Checked before any parsing, so oversize text costs no work.
    if (text.size() > MAX_PARAMETERS_TEXT)
        return false;
    // The parse goes into result, so out stays untouched on failure.
    QRWHitParameters result;
    if (!ParameterReader(text).read(result))
        return false;
    out = std::move(result);
    return true;
}

bool QRWStoredHitCodec::convertOlderParameters(std::string_view text, const std::string& dispatchUrl,
                                               const std::string& version, QRWHitParameters& out)
{
    QRWHitParameters stored;
    if (!decodeParameters(text, stored))
        return false;
    QRWHitParameters result;
    for (auto& [name, value] : stored)
        result["&" + name] = std::move(value);
    // rfind with position 0 is a case-sensitive prefix test, so "HTTP:" and other schemes leave
    // useSecure unset.
    if (dispatchUrl.rfind("http:", 0) == 0)
        result[kQRWUseSecure] = std::string(1, '0'); // moved in: g++ 12 warns falsely (-Wrestrict) on = "0"
    // Always written, and it replaces any stored entry of that name.
    result[kQRWVersionKey] = version;
    out = std::move(result);
    return true;
}

} // namespace ZORBEL
