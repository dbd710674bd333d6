#pragma once

// Small services of the backend client: URL building and escaping, filtering arrays of JSON
// objects by key path, version comparison, number coercion of texts, and the library's version.

#include "libbackend/base/JsonValue.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZORBEL
{

class QRNUtilities
{
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    // Nothing for an empty text; the text itself without parameters; otherwise the parameters,
    // keys sorted without regard to case, each "key=value" escaped as a parameter, joined by "&"
    // and appended after "?" (or after "&" when the text already holds a "?").
    static std::optional<std::string> URLWithString(std::string_view text, const Parameters& parameters);

    // Percent escaping of the UTF-8 text: every byte but letters, digits and "-_.~" and the URL
    // delimiters "!*'();:@&=+$,/?#".
    static std::string stringByURLEncodingString(std::string_view text);
    // The same, escaping the delimiters "!*'();:@&=+$,/?%#[]" too.
    static std::string stringByURLEncodingForURI(std::string_view text);
    // As stringByURLEncodingForURI, with blanks written "+".
    static std::string stringByURLEncodingStringParameter(std::string_view text);
    // Bytes below 32, "%" and bytes from 127 up written "%XX"; the same object when no byte needs
    // it; null for a null text or one that is not valid UTF-8.
    static std::shared_ptr<const std::string>
    stringByPercentEncodingUTF8ForString(const std::shared_ptr<const std::string>& text);

    // The elements of the array whose value at the key path ("a.b": member b of member a) equals
    // value; with a null value, the elements that have no value there.
    static std::vector<JsonValue> objectsFromArray(const JsonArray& array, const JsonValue* value,
                                                   std::string_view keyPath);
    static std::optional<JsonValue> firstObjectFromArray(const JsonArray& array, const JsonValue* value,
                                                         std::string_view keyPath);
    // The value at the key path of a JSON object, or null when a step is missing.
    static const JsonValue* valueForKeyPath(const JsonValue& value, std::string_view keyPath);

    // -1, 0 or 1: up to four "."-separated integers each, a missing part counting 0, compared in
    // order. A part too large for 64 bits counts as the largest value.
    static int compareVersion(std::string_view first, std::string_view second);
};

// Both absent, or both present and equal.
bool QRN_AreEqualOrBothNil(const JsonValue* a, const JsonValue* b);
// A text made a number where the whole text reads as one: with "." a double, with a leading "-"
// an int64, otherwise a uint64 in base 10. Any other value, or a text that does not read whole
// (or would not fit), is returned unchanged.
JsonValue QRN_EnsureNSNumber(const JsonValue& value);
// "2.0".
const char* QRNFrameworkVersionString();

} // namespace ZORBEL
