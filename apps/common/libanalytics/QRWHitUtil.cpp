/*
 * Gathers what a hit reports about the device and user, along with the hashes and identifiers a
 * hit needs. The locale comes from environment variables run through parseLocale. The user agent
 * joins uname() output with that locale, and the screen size is asked of the QRWDisplayInfo the
 * caller passes. vqHash decodes UTF-8 itself into one code unit per composed sequence before
 * hashing, hashIdfa hex-encodes an OpenSSL MD5 digest, and generateClientId formats 16 random
 * bytes as a UUID. No function keeps state, and systemLocale reads the environment again on each
 * call.
 */
#include "libanalytics/QRWHitUtil.h"

#include "libanalytics/QRWDisplayInfo.h"
#include "libanalytics/QRWLogger.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace ZORBEL
{

namespace
{
const char* firstSet(const char* value)
{
    // Null and the empty string both count as unset, so callers test one pointer.
    return value && *value ? value : nullptr;
}

// Takes the name by value because it trims and rewrites it in place. Example: "pt_BR.UTF-8@euro"
// is cut to "pt_BR", rewritten to "pt-br", and gives language "pt-br" and country "br".
QRWHitUtil::Locale parseLocale(std::string name)
{
    QRWHitUtil::Locale result;
    // The codeset and modifier are dropped before the tests below, so "C.UTF-8" also counts as the
    // C locale and gives "en".
    size_t cut = name.find_first_of(".@");
    if (cut != std::string::npos)
        name.erase(cut);
    if (name.empty() || name == "C" || name == "POSIX")
    {
        result.language = "en";
        return result;
    }
    // Only ASCII letters are lowered; every other byte passes through unchanged.
    for (char& c : name)
    {
        if (c == '_')
            c = '-';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    result.language = name;
    // The country is everything after the first dash, so "zh-hant-tw" gives country "hant-tw".
    size_t dash = name.find('-');
    if (dash != std::string::npos)
        result.country = name.substr(dash + 1);
    return result;
}

// Decodes one UTF-8 sequence at text[i]; a malformed byte counts as U+FFFD.
u32 decodeUtf8(const std::string& text, size_t& i)
{
    // The lead byte is always consumed, so the caller's loop moves on. On a bad continuation byte,
    // i stays on that byte, and the next call decodes it as a lead.
    unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    // The count of continuation bytes is 1 for leads 0xC0-0xDF, 2 for 0xE0-0xEF and 3 for
    // 0xF0-0xF7. A stray continuation byte 0x80-0xBF gives -1.
    int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    // A sequence cut off by the end of the text yields U+FFFD without reading past the end.
    if (extra < 0 || i + static_cast<size_t>(extra) > text.size())
        return 0xFFFD;
    // Keeps the lead's payload bits. Example: "é" is C3 A9, so cp starts as 0x03 and becomes (0x03
    // << 6) | 0x29 = 0xE9.
    u32 cp = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k)
    {
        unsigned char next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (next & 0x3F);
        ++i;
    }
    return cp;
}

// Marks that join the character before them into one composed sequence.
bool isCombining(u32 cp)
{
    // Only these fixed ranges count; a mark outside them starts a new unit in vqHash.
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
           (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
           (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0xFE00 && cp <= 0xFE0F);
}
} // namespace

QRWHitUtil::Locale QRWHitUtil::localeFromEnvironment(const char* language, const char* lcAll,
                                                     const char* lcMessages, const char* lang)
{
    // LANGUAGE is a colon-separated list, and its first non-empty entry wins. Example: "::de:fr"
    // gives "de".
    if (firstSet(language))
    {
        std::string list = language;
        size_t start = 0;
        // The "<=" lets the loop reach the entry after the last colon; a trailing ":" pushes start
        // past the size and ends the loop.
        while (start <= list.size())
        {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                return parseLocale(list.substr(start, end - start));
            start = end + 1;
        }
    }
    // Reached only when LANGUAGE is unset or holds nothing but colons; the first set variable in
    // this order wins.
    for (const char* value : {lcAll, lcMessages, lang})
    {
        if (firstSet(value))
            return parseLocale(value);
    }
    return parseLocale(std::string());
}

QRWHitUtil::Locale QRWHitUtil::systemLocale()
{
    return localeFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                 std::getenv("LANG"));
}

std::string QRWHitUtil::systemScreenResolution(const QRWDisplayInfo* display)
{
    int width = 0;
    int height = 0;
    // A null display or a failed query both give "", and width and height are not formatted.
    if (!display || !display->screenSize(width, height))
        return std::string();
    char text[32];
    std::snprintf(text, sizeof(text), "%dx%d", width, height);
    return text;
}

std::string QRWHitUtil::userAgentStringWith(const std::string& product, const std::string& version,
                                            const std::string& deviceModel, const std::string& systemName,
                                            const std::string& systemVersion, const std::string& language,
                                            const std::string& country)
{
    // Plain concatenation, so empty parts leave gaps. Example: product "P", version "1", uname
    // failed, no country gives "P/1 (; U; CPU   like Mac OS X; en-)".
    return product + "/" + version + " (" + deviceModel + "; U; CPU " + systemName + " " + systemVersion +
           " like Mac OS X; " + language + "-" + country + ")";
}

std::string QRWHitUtil::userAgentString()
{
    struct utsname names = {};
    // If uname fails, the device fields stay empty, and language and country are each looked up in
    // a separate locale read.
    if (::uname(&names) != 0)
        return userAgentStringWith(QRWLog::PRODUCT_NAME, QRWLog::PRODUCT_VERSION, "", "", "",
                                   systemLanguage(), systemCountry());
    Locale locale = systemLocale();
    return userAgentStringWith(QRWLog::PRODUCT_NAME, QRWLog::PRODUCT_VERSION, names.machine, names.sysname,
                               names.release, locale.language, locale.country);
}

i64 QRWHitUtil::millisecondsElapsed(std::chrono::system_clock::time_point from,
                                    std::chrono::system_clock::time_point to)
{
    // Negative when to precedes from; partial milliseconds are truncated toward zero.
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

u32 QRWHitUtil::vqHash(const std::string& text)
{
    // The empty text returns 1, where the loop below would give 0.
    if (text.empty())
        return 1;
    // The first UTF-16 code unit of each composed character sequence, in text order.
    std::vector<u32> units;
    size_t i = 0;
    while (i < text.size())
    {
        u32 cp = decodeUtf8(text, i);
        // A mark that follows a unit is dropped, but one at the very start is kept because units
        // is still empty.
        if (!units.empty() && isCombining(cp))
            continue;
        // A character beyond the BMP keeps only its high surrogate. Example: U+1F600 gives 0xD800
        // + (0xF600 >> 10) = 0xD83D.
        units.push_back(cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp);
    }
    u32 h = 0;
    // Units are hashed from the last to the first.
    for (auto it = units.rbegin(); it != units.rend(); ++it)
    {
        u32 c = *it;
        // Example for "a" (0x61): h = 0x61 + 0x184000 = 0x184061. No bit of the mask below is set,
        // so the fold is skipped and 0x184061 is returned.
        h = ((h << 6) & 0x0FFFFFFFu) + c + (c << 14);
        u32 g = h & 0x0FE00000u;
        if (g != 0)
            h ^= g >> 21;
    }
    return h;
}

std::string QRWHitUtil::hashIdfa(const std::string& identifier, const std::string& clientId)
{
    std::string input = identifier + ":" + clientId;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success; on any other result the error is logged and "" returned.
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr) != 1)
    {
        QRW_LOG_ERROR("MD5 is not available");
        return std::string();
    }
    std::string result;
    char hex[3];
    for (unsigned int k = 0; k < length; ++k)
    {
        // Each byte becomes two lower-case digits, so MD5's 16 bytes give 32.
        std::snprintf(hex, sizeof(hex), "%02x", digest[k]);
        result += hex;
    }
    return result;
}

std::string QRWHitUtil::generateClientId()
{
    unsigned char bytes[16];
    // RAND_bytes returns 1 on success; otherwise each byte takes the low 8 bits of one
    // random_device draw.
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
    {
        // The system's entropy source still makes a usable identifier.
        std::random_device device;
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    // Forces the version nibble to 4 in the high half of byte 6.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Sets the top two bits of byte 8 to binary 10, the UUID variant.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 dashes and the terminator.
    char text[37];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

} // namespace ZORBEL
