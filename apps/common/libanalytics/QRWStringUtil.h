#pragma once

// Text helpers of the analytics library: number texts as the collection protocol writes them,
// percent encoding of hit parameters and the decoding of query texts.

#include "core/Types.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ZORBEL
{

class QRWStringUtil
{
public:
    // White space and line breaks removed at both ends.
    static std::string trim(std::string_view text);
    static std::string intString(i64 value);
    static std::string uintString(u64 value);
    // value with that many decimals, trailing zeros (and a bare point) removed: (1.5, 3) → "1.5".
    static std::string decimalString(f64 value, int decimals);
    // An amount in millionths: 1500000 → "1.5", 500000 → ".5", -2000000 → "-2".
    static std::string currencyMicrosString(i64 micros);
    // UTF-8 percent escapes for everything but letters, digits, "-", ".", "_", "~" and the
    // apostrophe; a blank becomes "+".
    static std::string percentEncode(std::string_view text);
    // "+" becomes a blank, then percent escapes are resolved; a malformed escape is kept as text.
    static std::string percentDecode(std::string_view text);
    // "a=1&b" → {a: "1", b: ""}; names and values percent-decoded, later items replace earlier.
    static std::map<std::string, std::string> decodeParametersFromQuery(std::string_view query);
    // Nothing when the text is not a URL (no scheme); the decoded query otherwise (empty without).
    static std::optional<std::map<std::string, std::string>> decodeParametersFromUrl(std::string_view url);
    // The text after the first "?", or "".
    static std::string urlParams(std::string_view url);
    // Removes one leading "&".
    static std::string stripLeadingAmpersand(std::string_view text);
};

} // namespace ZORBEL
