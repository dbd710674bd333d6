/*
 * Converts between JSON text and JsonValue trees in both directions. Reading feeds nlohmann's SAX
 * parser into a Builder that assembles arrays and objects through a stack of open containers,
 * refusing nesting beyond MAX_DEPTH, and turns failures into errors that carry a byte index
 * through jsonError. Writing walks a tree with a Writer that appends to one string, validating
 * UTF-8 and refusing non-finite doubles and over-deep nesting, with an optional two-space-indented
 * layout. Both public entry points accept only an array or object at top level and report through
 * an optional Error pointer.
 */
#include "libbackend/base/QRNJSONParser.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ZORBEL
{

namespace
{

// Builds the error every reading failure reports: the byte index under JSON_ERROR_INDEX_KEY, the
// given reason, and a description naming the same index; 64 bytes hold the fixed text plus the at
// most 20 digits of a size_t.
Error jsonError(std::size_t position, const std::string& reason)
{
    Error error(JSON_ERROR_DOMAIN, JSON_ERROR_CODE);
    error.userInfo[JSON_ERROR_INDEX_KEY] = position;
    error.userInfo[ERROR_FAILURE_REASON_KEY] = reason;
    char text[64];
    std::snprintf(text, sizeof(text), "The data couldn't be read (byte %zu).", position);
    error.userInfo[ERROR_DESCRIPTION_KEY] = std::string(text);
    return error;
}

// Builds JsonValues from the SAX events of nlohmann's parser, which parses without recursion; the
// builder refuses nesting beyond MAX_DEPTH itself by answering false.
class Builder
{
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return add(JsonValue()); }
    bool boolean(bool value) { return add(JsonValue(value)); }
    bool number_integer(number_integer_t value) { return add(JsonValue(static_cast<std::int64_t>(value))); }
    // For example 9223372036854775807 becomes an int64 while 9223372036854775808 stays a uint64,
    // so TYPE_UINT only ever holds values past INT64_MAX.
    bool number_unsigned(number_unsigned_t value)
    {
        // Only numbers beyond int64 stay unsigned.
        if (value <= static_cast<std::uint64_t>(INT64_MAX))
        {
            return add(JsonValue(static_cast<std::int64_t>(value)));
        }
        return add(JsonValue(static_cast<std::uint64_t>(value)));
    }
    // The number's source text is ignored; only the parsed double is kept.
    bool number_float(number_float_t value, const string_t&)
    {
        return add(JsonValue(static_cast<double>(value)));
    }
    bool string(string_t& value) { return add(JsonValue(std::move(value))); }
    // Answering false aborts the parse if a binary value is ever reported.
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t)
    {
        // The check runs before the push, so with MAX_DEPTH containers already open the next one
        // is refused; nlohmann does not call parse_error for a refusal, and m_tooDeep is what
        // tells objectWithData that this was the cause.
        if (m_stack.size() >= JsonValue::MAX_DEPTH)
        {
            m_tooDeep = true;
            return false;
        }
        auto object = std::make_shared<JsonObject>();
        // The raw pointer is taken before the shared_ptr is moved into the JsonValue, since object
        // is empty after the move; later values reach the container through this pointer.
        JsonObject* raw = object.get();
        if (!add(JsonValue(std::move(object))))
        {
            return false;
        }
        m_stack.push_back(Frame{nullptr, raw});
        return true;
    }
    bool key(string_t& key)
    {
        // The key waits here until the next value event, where add moves it into the open object.
        m_key = std::move(key);
        return true;
    }
    bool end_object()
    {
        // Pops without checking; nlohmann only sends an end event for a start that returned true.
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        if (m_stack.size() >= JsonValue::MAX_DEPTH)
        {
            m_tooDeep = true;
            return false;
        }
        auto array = std::make_shared<JsonArray>();
        JsonArray* raw = array.get();
        if (!add(JsonValue(std::move(array))))
        {
            return false;
        }
        m_stack.push_back(Frame{raw, nullptr});
        return true;
    }
    bool end_array()
    {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex)
    {
        // nlohmann counts the bytes read, the failing one included; callers want its index.
        m_errorPosition = position > 0 ? position - 1 : 0;
        // The exception text becomes the error's failure reason.
        m_errorText = ex.what();
        return false;
    }

    // Read by objectWithData once sax_parse returns; m_hasRoot tells a parsed top-level value
    // apart from none.
    JsonValue m_root;
    bool m_hasRoot = false;
    bool m_tooDeep = false;
    std::size_t m_errorPosition = 0;
    std::string m_errorText;

private:
    // One of the two pointers is set, which tells add whether to append or to set under m_key.
    struct Frame
    {
        JsonArray* array;
        JsonObject* object;
    };

    bool add(JsonValue value)
    {
        // With no open container the value becomes the root; for "[1]" the array becomes the root,
        // then 1 is appended through top.array.
        if (m_stack.empty())
        {
            m_root = std::move(value);
            m_hasRoot = true;
            return true;
        }
        Frame& top = m_stack.back();
        if (top.array)
        {
            top.array->push_back(std::move(value));
        }
        else
        {
            top.object->set(std::move(m_key), std::move(value));
        }
        return true;
    }

    std::vector<Frame> m_stack;
    std::string m_key;
};

// The byte at which nesting first goes past MAX_DEPTH, counting brackets outside strings.
std::size_t positionBeyondDepth(std::string_view data)
{
    unsigned depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        char c = data[i];
        if (inString)
        {
            if (c == '\\')
            {
                // Skips the escaped character so that an escaped quote does not end the string.
                ++i;
            }
            else if (c == '"')
            {
                inString = false;
            }
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            // Counts the same way the Builder refuses: if MAX_DEPTH were 2, "[[[" would return 2,
            // the index of the third bracket.
            if (++depth > JsonValue::MAX_DEPTH)
            {
                return i;
            }
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    // Nesting never went past the limit, so the end of the data is reported.
    return data.size();
}

// ---- Writing ----

class Writer
{
public:
    Writer(bool pretty) : m_pretty(pretty) {}

    // depth is the nesting level of value, 0 at top; only containers check it.
    bool write(const JsonValue& value, unsigned depth)
    {
        switch (value.type())
        {
        case JsonValue::TYPE_NULL:
            m_out += "null";
            return true;
        case JsonValue::TYPE_BOOL:
            m_out += value.asBool() ? "true" : "false";
            return true;
        case JsonValue::TYPE_INT:
        {
            // 24 bytes hold any int64 or uint64 (at most 20 characters), so to_chars cannot run
            // out of room.
            char buffer[24];
            auto result = std::to_chars(buffer, buffer + sizeof(buffer), value.asInt64());
            m_out.append(buffer, result.ptr);
            return true;
        }
        case JsonValue::TYPE_UINT:
        {
            char buffer[24];
            auto result = std::to_chars(buffer, buffer + sizeof(buffer), value.asUInt64());
            m_out.append(buffer, result.ptr);
            return true;
        }
        case JsonValue::TYPE_DOUBLE:
            return writeDouble(value.asDouble());
        case JsonValue::TYPE_STRING:
            return writeString(value.asString());
        case JsonValue::TYPE_ARRAY:
            return writeArray(*value.asArray(), depth);
        case JsonValue::TYPE_OBJECT:
            return writeObject(*value.asObject(), depth);
        }
        // Reached only for a type value outside the enumeration.
        return false;
    }

    // m_out collects the text; m_failure holds the reason dataWithObject reports when write
    // returns false.
    std::string m_out;
    std::string m_failure;

private:
    bool writeDouble(double value)
    {
        if (!std::isfinite(value))
        {
            m_failure = "Invalid number value (NaN or infinity) in JSON write";
            return false;
        }
        char buffer[40];
        // Without a format argument to_chars writes the shortest text that reads back as the same
        // double.
        auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
        std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
        m_out += text;
        // Keeps a whole double a double when read back.
        if (text.find_first_of(".eE") == std::string_view::npos)
        {
            m_out += ".0";
        }
        return true;
    }

    // Bytes that need no escaping are copied in runs by a single append; only quote, backslash and
    // bytes below 0x20 are escaped, and non-ASCII bytes pass through once validated as UTF-8.
    bool writeString(const std::string& text)
    {
        static const char HEX[] = "0123456789abcdef";
        m_out += '"';
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t size = text.size();
        std::size_t runStart = 0;
        std::size_t i = 0;
        while (i < size)
        {
            unsigned char c = bytes[i];
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\')
            {
                ++i;
                continue;
            }
            if (c >= 0x80)
            {
                std::size_t length = validUtf8Length(bytes + i, size - i);
                if (length == 0)
                {
                    m_failure = "Invalid UTF-8 text in JSON write";
                    return false;
                }
                i += length;
                continue;
            }
            // Flushes the pending unescaped run before writing the escape.
            m_out.append(text, runStart, i - runStart);
            if (c == '"' || c == '\\')
            {
                m_out += '\\';
                m_out += static_cast<char>(c);
            }
            else
            {
                char escape[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
                m_out.append(escape, sizeof(escape));
            }
            ++i;
            runStart = i;
        }
        m_out.append(text, runStart, size - runStart);
        m_out += '"';
        return true;
    }

    // The length of the well-formed UTF-8 sequence at bytes (no overlongs, no surrogates, at most
    // U+10FFFF), or 0.
    static std::size_t validUtf8Length(const unsigned char* bytes, std::size_t available)
    {
        unsigned char c = bytes[0];
        std::size_t length;
        // low and high bound the second byte: 0xC0 and 0xC1 would only start overlongs, 0xE0 needs
        // at least 0xA0 and 0xF0 at least 0x90 to avoid overlongs, 0xED at most 0x9F to exclude
        // surrogates, and 0xF4 at most 0x8F to stay at or below U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
        {
            length = 2;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            length = 3;
            if (c == 0xE0)
            {
                low = 0xA0;
            }
            else if (c == 0xED)
            {
                high = 0x9F;
            }
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            length = 4;
            if (c == 0xF0)
            {
                low = 0x90;
            }
            else if (c == 0xF4)
            {
                high = 0x8F;
            }
        }
        else
        {
            return 0;
        }
        // The length check comes first, so bytes[1] and later are only read when the whole
        // sequence is present.
        if (available < length || bytes[1] < low || bytes[1] > high)
        {
            return 0;
        }
        for (std::size_t k = 2; k < length; ++k)
        {
            if (bytes[k] < 0x80 || bytes[k] > 0xBF)
            {
                return 0;
            }
        }
        return length;
    }

    bool checkDepth(unsigned depth)
    {
        // A top-level container is level 0, so at most MAX_DEPTH containers can nest, the same
        // limit the Builder allows when reading.
        if (depth >= JsonValue::MAX_DEPTH)
        {
            m_failure = "JSON nesting too deep to write";
            return false;
        }
        return true;
    }

    void newline(unsigned depth)
    {
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    bool writeArray(const JsonArray& array, unsigned depth)
    {
        if (!checkDepth(depth))
        {
            return false;
        }
        m_out += '[';
        bool first = true;
        for (const JsonValue& item : array)
        {
            if (!first)
            {
                m_out += ',';
            }
            first = false;
            if (m_pretty)
            {
                newline(depth + 1);
            }
            if (!write(item, depth + 1))
            {
                return false;
            }
        }
        // An empty container stays "[]" with no line break inside it.
        if (m_pretty && !array.empty())
        {
            newline(depth);
        }
        m_out += ']';
        return true;
    }

    bool writeObject(const JsonObject& object, unsigned depth)
    {
        if (!checkDepth(depth))
        {
            return false;
        }
        m_out += '{';
        bool first = true;
        for (const JsonObject::Entry& entry : object)
        {
            if (!first)
            {
                m_out += ',';
            }
            first = false;
            if (m_pretty)
            {
                newline(depth + 1);
            }
            if (!writeString(entry.first))
            {
                return false;
            }
            m_out += m_pretty ? ": " : ":";
            if (!write(entry.second, depth + 1))
            {
                return false;
            }
        }
        if (m_pretty && !object.empty())
        {
            newline(depth);
        }
        m_out += '}';
        return true;
    }

    bool m_pretty;
};

} // namespace

std::optional<std::string> QRNJSONParser::dataWithObject(const JsonValue* object, bool humanReadable,
                                                         Error* error)
{
    // A null object yields none without setting the error.
    if (!object)
    {
        return std::nullopt;
    }
    // Top-level scalars are refused before writing, just as objectWithData refuses them when
    // reading.
    if (!object->isArray() && !object->isObject())
    {
        if (error)
        {
            *error = Error(JSON_ERROR_DOMAIN, JSON_ERROR_CODE,
                           {{ERROR_FAILURE_REASON_KEY, std::string("Invalid top-level type in JSON write")}});
        }
        return std::nullopt;
    }
    Writer writer(humanReadable);
    if (!writer.write(*object, 0))
    {
        if (error)
        {
            *error =
                Error(JSON_ERROR_DOMAIN, JSON_ERROR_CODE, {{ERROR_FAILURE_REASON_KEY, writer.m_failure}});
        }
        // Partial output of a failed write is discarded.
        return std::nullopt;
    }
    return std::move(writer.m_out);
}

std::optional<JsonValue> QRNJSONParser::objectWithData(std::string_view data, Error* error)
{
    // The size limit is checked before any parsing, and its error points at index MAX_INPUT_BYTES.
    if (data.size() > MAX_INPUT_BYTES)
    {
        if (error)
        {
            *error = jsonError(MAX_INPUT_BYTES, "JSON text larger than 64 MiB");
        }
        return std::nullopt;
    }
    Builder builder;
    // strict (true) requires that nothing but whitespace follows the value; comments (false) are
    // not accepted.
    bool parsed = nlohmann::json::sax_parse(data.begin(), data.end(), &builder,
                                            nlohmann::json::input_format_t::json, true, false);
    // m_hasRoot also guards against a successful parse that produced no value.
    if (!parsed || !builder.m_hasRoot)
    {
        if (error)
        {
            if (builder.m_tooDeep)
            {
                *error = jsonError(positionBeyondDepth(data), "JSON nesting deeper than 256");
            }
            else
            {
                *error = jsonError(std::min(builder.m_errorPosition, data.size()), builder.m_errorText);
            }
        }
        return std::nullopt;
    }
    // A scalar root is rejected with index 0, after it has been fully parsed.
    if (!builder.m_root.isArray() && !builder.m_root.isObject())
    {
        if (error)
        {
            *error = jsonError(0, "JSON text did not start with array or object");
        }
        return std::nullopt;
    }
    return std::move(builder.m_root);
}

} // namespace ZORBEL
