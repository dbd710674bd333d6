#pragma once

// JSON text to values and back for the backend client. Parsing gives mutable, shared containers
// (JsonValue); writing gives compact UTF-8, or text indented by two spaces when human-readable.
// Failures give no value and an Error in JSON_ERROR_DOMAIN whose userInfo holds the byte position
// (JSON_ERROR_INDEX_KEY) and a failure reason.

#include "libbackend/base/Error.h"
#include "libbackend/base/JsonValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace ZORBEL
{

class QRNJSONParser
{
public:
    // Larger inputs are refused before parsing.
    static constexpr std::size_t MAX_INPUT_BYTES = 64u << 20;

    // The UTF-8 text of an array or object. Refuses (no value, *error set when given) any other
    // top value, a number that is NaN or infinite, a text or key that is not valid UTF-8, and
    // nesting deeper than JsonValue::MAX_DEPTH (containers can hold themselves). Nothing for a
    // null object.
    static std::optional<std::string> dataWithObject(const JsonValue* object, bool humanReadable,
                                                     Error* error);
    static std::optional<std::string> stringWithObject(const JsonValue* object, bool humanReadable,
                                                       Error* error)
    {
        return dataWithObject(object, humanReadable, error);
    }

    // The array or object the text holds. Numbers become int64 when they fit, else uint64, else
    // double. A repeated key keeps its first place and its last value.
    static std::optional<JsonValue> objectWithData(std::string_view data, Error* error);
    static std::optional<JsonValue> objectWithString(std::string_view text, Error* error)
    {
        return objectWithData(text, error);
    }
};

} // namespace ZORBEL
