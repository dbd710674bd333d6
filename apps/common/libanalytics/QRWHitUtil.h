#pragma once

// What a hit says about the device and the user: language, country, screen, the user agent; the
// hash used for sampling and the identifiers.

#include "core/Types.h"

#include <chrono>
#include <string>

namespace ZORBEL
{

class QRWDisplayInfo;

class QRWHitUtil
{
public:
    struct Locale
    {
        std::string language; // "de-de", "en"
        std::string country;  // "de", or "" when the locale names no territory
    };

    // The user's language and country from the environment: the first entry of LANGUAGE, else the
    // first set of LC_ALL, LC_MESSAGES and LANG; codeset and modifier dropped, "_" → "-",
    // lower-cased; "en" when none is set or it is "C" or "POSIX".
    static Locale systemLocale();
    // The same rule on given values (null or "" = unset).
    static Locale localeFromEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                                        const char* lang);
    static std::string systemLanguage() { return systemLocale().language; }
    static std::string systemCountry() { return systemLocale().country; }

    // "%dx%d" of the display's screen, or "" when it is unknown (or there is no display).
    static std::string systemScreenResolution(const QRWDisplayInfo* display);
    static std::string systemScreenColorDepth() { return "24-bit"; }

    // "VexmoorAnalytics/3.10 (machine; U; CPU sysname release like Mac OS X; language-country)",
    // the device from uname(). The collector parses this layout, so it keeps its historic words.
    static std::string userAgentString();
    static std::string userAgentStringWith(const std::string& product, const std::string& version,
                                           const std::string& deviceModel, const std::string& systemName,
                                           const std::string& systemVersion, const std::string& language,
                                           const std::string& country);

    static i64 millisecondsElapsed(std::chrono::system_clock::time_point from,
                                   std::chrono::system_clock::time_point to);

    // The collector's sampling hash of a UTF-8 text; 1 for "".
    static u32 vqHash(const std::string& text);
    // MD5 of "identifier:clientId" as 32 lower-case hexadecimal digits.
    static std::string hashIdfa(const std::string& identifier, const std::string& clientId);
    // A random (version 4) UUID, lower-case, 36 characters.
    static std::string generateClientId();
};

} // namespace ZORBEL
