// The backend client's JSON parser over untrusted bytes: whatever parses is written back (compact
// and indented) and parses equal; what does not parse gives an error with a position inside the
// input. Deep nesting is an error, never a crash.

#include "FuzzSupport.h"

#include "libbackend/base/QRNJSONParser.h"

#include <any>
#include <string_view>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Error error;
    std::optional<JsonValue> value = QRNJSONParser::objectWithData(text, &error);
    if (!value)
    {
        FUZZ_CHECK(error.domain == JSON_ERROR_DOMAIN);
        const std::any* index = error.valueForKey(JSON_ERROR_INDEX_KEY);
        FUZZ_CHECK(index && std::any_cast<std::size_t>(index));
        FUZZ_CHECK(*std::any_cast<std::size_t>(index) <= size);
        return 0;
    }
    FUZZ_CHECK(value->isArray() || value->isObject());
    for (bool pretty : {false, true})
    {
        std::optional<std::string> written = QRNJSONParser::dataWithObject(&*value, pretty, &error);
        FUZZ_CHECK(written.has_value());
        std::optional<JsonValue> again = QRNJSONParser::objectWithData(*written, &error);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *value);
        // The writer's own output is a fixed point.
        FUZZ_CHECK(QRNJSONParser::dataWithObject(&*again, pretty, nullptr) == written);
    }
    FUZZ_CHECK(value->deepCopy() == *value);
    return 0;
}
