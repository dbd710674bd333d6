#pragma once

// JSON values of the backend client. Scalars are held by value; arrays and objects are shared,
// mutable containers: copying a JsonValue shares its container (so a model object built over a
// nested dictionary writes through to its parent's JSON), deepCopy() copies it. Objects keep their
// keys in insertion order; setting a key that exists replaces its value in place.
//
// Containers are not locked: a tree is built on one thread and then handed over whole.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace ZORBEL
{

class JsonArray;
class JsonObject;

class JsonValue
{
public:
    enum EType : std::uint8_t
    {
        TYPE_NULL = 0,
        TYPE_BOOL = 1,
        TYPE_INT = 2,
        TYPE_UINT = 3,
        TYPE_DOUBLE = 4,
        TYPE_STRING = 5,
        TYPE_ARRAY = 6,
        TYPE_OBJECT = 7,
    };

    // Containers nested deeper than this are not parsed, written, compared deeply or copied deeply.
    static constexpr unsigned MAX_DEPTH = 256;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : m_value(value) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, bool>) JsonValue(T value) : m_value(static_cast<std::int64_t>(value)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) JsonValue(T value) : m_value(static_cast<std::uint64_t>(value)) {}
    JsonValue(double value) : m_value(value) {}
    JsonValue(std::string value) : m_value(std::move(value)) {}
    JsonValue(std::string_view value) : m_value(std::string(value)) {}
    JsonValue(const char* value) : m_value(std::string(value)) {}
    JsonValue(std::shared_ptr<JsonArray> array);
    JsonValue(std::shared_ptr<JsonObject> object);

    // New, empty containers.
    static JsonValue array();
    static JsonValue object();

    EType type() const { return static_cast<EType>(m_value.index()); }
    bool isNull() const { return type() == TYPE_NULL; }
    bool isBool() const { return type() == TYPE_BOOL; }
    bool isNumber() const { return type() >= TYPE_INT && type() <= TYPE_DOUBLE; }
    bool isString() const { return type() == TYPE_STRING; }
    bool isArray() const { return type() == TYPE_ARRAY; }
    bool isObject() const { return type() == TYPE_OBJECT; }

    // Scalars read as the given type: numbers convert (a double is cut toward zero and clamped to
    // the integer's range, NaN gives 0), a bool reads 0 or 1, anything else gives 0.
    bool asBool() const;
    std::int64_t asInt64() const;
    std::uint64_t asUInt64() const;
    double asDouble() const;

    // The text of a string value; an empty text for any other type.
    const std::string& asString() const;
    // The container, or null for any other type.
    const std::shared_ptr<JsonArray>& asArray() const;
    const std::shared_ptr<JsonObject>& asObject() const;

    // Deep for containers; numbers compare by value across their three types (1 == 1.0).
    bool operator==(const JsonValue& other) const;
    // The same value with every container copied, down to MAX_DEPTH (below that, shared).
    JsonValue deepCopy() const;
    // The same container (or both scalars and equal): identity, as for shared instances.
    bool isSameInstance(const JsonValue& other) const;

    // A short type name for messages: "null", "bool", "number", "string", "array", "object".
    const char* typeName() const;

private:
    friend bool equalAtDepth(const JsonValue& a, const JsonValue& b, unsigned depth);
    friend JsonValue copyAtDepth(const JsonValue& value, unsigned depth);

    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                 std::shared_ptr<JsonArray>, std::shared_ptr<JsonObject>>
        m_value;
};

class JsonArray
{
public:
    JsonArray() = default;
    explicit JsonArray(std::vector<JsonValue> items) : m_items(std::move(items)) {}

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    // Null for an index out of range.
    const JsonValue* at(std::size_t index) const
    {
        return index < m_items.size() ? &m_items[index] : nullptr;
    }
    JsonValue* at(std::size_t index) { return index < m_items.size() ? &m_items[index] : nullptr; }
    void push_back(JsonValue value);
    void reserve(std::size_t count) { m_items.reserve(count); }
    void erase(std::size_t index);
    void clear() { m_items.clear(); }

    std::vector<JsonValue>& items() { return m_items; }
    const std::vector<JsonValue>& items() const { return m_items; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<JsonValue> m_items;
};

class JsonObject
{
public:
    using Entry = std::pair<std::string, JsonValue>;

    JsonObject() = default;
    JsonObject(const JsonObject& other);
    JsonObject& operator=(const JsonObject& other);

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // Null when the key is absent.
    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Replaces the value of an existing key where it stands, else appends the key.
    void set(std::string key, JsonValue value);
    bool erase(std::string_view key);
    void clear();

    // In insertion order.
    const std::vector<Entry>& entries() const { return m_entries; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    std::vector<std::string> keys() const;

private:
    std::size_t indexOf(std::string_view key) const;
    void rebuildIndex();

    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };

    std::vector<Entry> m_entries;
    // Built once an object grows past a few keys; small objects are searched in order.
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> m_index;
};

} // namespace ZORBEL
