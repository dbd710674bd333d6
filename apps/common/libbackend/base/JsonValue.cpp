/*
 * Implements the JSON value tree, a variant that holds scalars by value and arrays and objects
 * behind shared pointers. The numeric readers convert between bool, the two integer types and
 * double, clamping instead of overflowing. Deep equality and deep copy recurse through the friend
 * helpers equalAtDepth and copyAtDepth, which stop descending at MAX_DEPTH. JsonObject keeps its
 * entries in a vector in insertion order. Once it holds more than INDEX_THRESHOLD keys it also
 * keeps a hash map from key to vector position, which set, erase and clear keep in step with the
 * vector.
 */
#include "libbackend/base/JsonValue.h"

#include <cmath>
#include <limits>

namespace ZORBEL
{

namespace
{
// Objects with more keys than this keep a hash index beside their ordered entries.
constexpr std::size_t INDEX_THRESHOLD = 8;
// The largest size_t can never be the position of a real entry, so indexOf uses it to report an
// absent key.
constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

// Returned by reference for a value of another type, so these need static lifetime: a reference to
// a local or temporary would dangle at the caller.
const std::string s_emptyString;
const std::shared_ptr<JsonArray> s_noArray;
const std::shared_ptr<JsonObject> s_noObject;

// Converts a double to an integer type without the undefined behaviour of an out-of-range cast.
// NaN gives 0, values beyond either end saturate, and anything else is cut toward zero. For
// uint64_t, -0.5 is at or below 0.0 and gives 0, and 3.9 gives 3.
template <typename T> T clampDouble(double value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    // The largest integers are not exactly representable as doubles; compare against 2^63 / 2^64.
    constexpr double upper = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    // The type's max rounds up to 2^63 or 2^64 as a double, so a test against it would let that
    // value through to an undefined cast; upper is built as (max/2+1)*2 to land exactly on that
    // power of two.
    if (value >= upper)
    {
        return std::numeric_limits<T>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<T>::min()))
    {
        return std::numeric_limits<T>::min();
    }
    return static_cast<T>(value);
}

// Exact comparison of an integer with a double: 2^53 + 1 is not equal to the double 2^53.
bool intEqualsDouble(std::int64_t i, double d)
{
    // NaN fails both comparisons and returns false here; the range check also keeps the casts
    // below defined.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
    {
        return false;
    }
    // The round trip rejects fractions: d = 2.5 casts to 2, but 2.0 != 2.5, so 2 and 2.5 are
    // unequal even though the truncated integers match.
    return static_cast<std::int64_t>(d) == i && static_cast<double>(static_cast<std::int64_t>(d)) == d;
}

bool uintEqualsDouble(std::uint64_t u, double d)
{
    if (!(d >= 0.0 && d < 18446744073709551616.0))
    {
        return false;
    }
    return static_cast<std::uint64_t>(d) == u && static_cast<double>(static_cast<std::uint64_t>(d)) == d;
}
} // namespace

// A null pointer leaves the value as JSON null, so an array-typed value built here holds a real
// container, which the helpers below dereference without checking.
JsonValue::JsonValue(std::shared_ptr<JsonArray> array)
{
    if (array)
    {
        m_value = std::move(array);
    }
}

JsonValue::JsonValue(std::shared_ptr<JsonObject> object)
{
    if (object)
    {
        m_value = std::move(object);
    }
}

JsonValue JsonValue::array()
{
    return JsonValue(std::make_shared<JsonArray>());
}

JsonValue JsonValue::object()
{
    return JsonValue(std::make_shared<JsonObject>());
}

// Strings, arrays, objects and null read as false, even a string "true" or a non-empty container.
bool JsonValue::asBool() const
{
    switch (type())
    {
    case TYPE_BOOL:
        return std::get<bool>(m_value);
    case TYPE_INT:
        return std::get<std::int64_t>(m_value) != 0;
    case TYPE_UINT:
        return std::get<std::uint64_t>(m_value) != 0;
    case TYPE_DOUBLE:
        return std::get<double>(m_value) != 0.0;
    default:
        return false;
    }
}

std::int64_t JsonValue::asInt64() const
{
    switch (type())
    {
    case TYPE_BOOL:
        return std::get<bool>(m_value) ? 1 : 0;
    case TYPE_INT:
        return std::get<std::int64_t>(m_value);
    case TYPE_UINT:
    {
        std::uint64_t value = std::get<std::uint64_t>(m_value);
        // A uint above INT64_MAX saturates, so 2^63 reads as 9223372036854775807.
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(value);
    }
    case TYPE_DOUBLE:
        return clampDouble<std::int64_t>(std::get<double>(m_value));
    default:
        return 0;
    }
}

std::uint64_t JsonValue::asUInt64() const
{
    switch (type())
    {
    case TYPE_BOOL:
        return std::get<bool>(m_value) ? 1 : 0;
    case TYPE_INT:
    {
        std::int64_t value = std::get<std::int64_t>(m_value);
        // Negative values read as 0 instead of wrapping around.
        return value < 0 ? 0 : static_cast<std::uint64_t>(value);
    }
    case TYPE_UINT:
        return std::get<std::uint64_t>(m_value);
    case TYPE_DOUBLE:
        return clampDouble<std::uint64_t>(std::get<double>(m_value));
    default:
        return 0;
    }
}

double JsonValue::asDouble() const
{
    switch (type())
    {
    case TYPE_BOOL:
        return std::get<bool>(m_value) ? 1.0 : 0.0;
    case TYPE_INT:
        return static_cast<double>(std::get<std::int64_t>(m_value));
    case TYPE_UINT:
        return static_cast<double>(std::get<std::uint64_t>(m_value));
    case TYPE_DOUBLE:
        return std::get<double>(m_value);
    default:
        return 0.0;
    }
}

// Returns a reference into the variant, valid only while this value exists and is not reassigned.
const std::string& JsonValue::asString() const
{
    const std::string* text = std::get_if<std::string>(&m_value);
    return text ? *text : s_emptyString;
}

const std::shared_ptr<JsonArray>& JsonValue::asArray() const
{
    const auto* array = std::get_if<std::shared_ptr<JsonArray>>(&m_value);
    return array ? *array : s_noArray;
}

const std::shared_ptr<JsonObject>& JsonValue::asObject() const
{
    const auto* object = std::get_if<std::shared_ptr<JsonObject>>(&m_value);
    return object ? *object : s_noObject;
}

const char* JsonValue::typeName() const
{
    switch (type())
    {
    case TYPE_NULL:
        return "null";
    case TYPE_BOOL:
        return "bool";
    case TYPE_INT:
    case TYPE_UINT:
    case TYPE_DOUBLE:
        return "number";
    case TYPE_STRING:
        return "string";
    case TYPE_ARRAY:
        return "array";
    case TYPE_OBJECT:
        return "object";
    }
    return "null";
}

// Numbers are matched first so that the three numeric types compare by value; every other case
// needs equal types. Containers recurse with depth + 1, and once depth reaches MAX_DEPTH two
// distinct containers of equal size count as unequal instead of being descended into.
bool equalAtDepth(const JsonValue& a, const JsonValue& b, unsigned depth)
{
    using T = JsonValue;
    T::EType ta = a.type();
    T::EType tb = b.type();
    if (a.isNumber() && b.isNumber())
    {
        if (ta == tb)
        {
            // Same-type numbers use the variant's own equality, so a NaN double is unequal even to
            // itself and 0.0 equals -0.0.
            return a.m_value == b.m_value;
        }
        if (ta == T::TYPE_DOUBLE || tb == T::TYPE_DOUBLE)
        {
            const JsonValue& d = ta == T::TYPE_DOUBLE ? a : b;
            const JsonValue& i = ta == T::TYPE_DOUBLE ? b : a;
            return i.type() == T::TYPE_INT
                       ? intEqualsDouble(std::get<std::int64_t>(i.m_value), d.asDouble())
                       : uintEqualsDouble(std::get<std::uint64_t>(i.m_value), d.asDouble());
        }
        const JsonValue& s = ta == T::TYPE_INT ? a : b;
        const JsonValue& u = ta == T::TYPE_INT ? b : a;
        std::int64_t si = std::get<std::int64_t>(s.m_value);
        // A negative signed value can never equal an unsigned one: -1 against UINT64_MAX is false,
        // although the bit patterns match.
        return si >= 0 && static_cast<std::uint64_t>(si) == std::get<std::uint64_t>(u.m_value);
    }
    if (ta != tb)
    {
        return false;
    }
    if (ta == T::TYPE_ARRAY)
    {
        const JsonArray& x = *a.asArray();
        const JsonArray& y = *b.asArray();
        // The same shared container is equal to itself without recursing, which also settles a
        // container that holds itself.
        if (&x == &y)
        {
            return true;
        }
        if (x.size() != y.size() || depth >= JsonValue::MAX_DEPTH)
        {
            return false;
        }
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            if (!equalAtDepth(x.items()[i], y.items()[i], depth + 1))
            {
                return false;
            }
        }
        return true;
    }
    if (ta == T::TYPE_OBJECT)
    {
        const JsonObject& x = *a.asObject();
        const JsonObject& y = *b.asObject();
        if (&x == &y)
        {
            return true;
        }
        if (x.size() != y.size() || depth >= JsonValue::MAX_DEPTH)
        {
            return false;
        }
        // Dictionaries: equal keys with equal values, whatever their order.
        for (const JsonObject::Entry& entry : x)
        {
            // Sizes are equal and set() keeps keys unique, so finding every key of x in y with an
            // equal value proves the key sets are the same.
            const JsonValue* other = y.find(entry.first);
            if (!other || !equalAtDepth(entry.second, *other, depth + 1))
            {
                return false;
            }
        }
        return true;
    }
    // Null, bool and string compare through the variant.
    return a.m_value == b.m_value;
}

bool JsonValue::operator==(const JsonValue& other) const
{
    return equalAtDepth(*this, other, 0);
}

// Containers compare by pointer, so two separately built but equal arrays are not the same
// instance. Scalars fall back to ==, so 1 and 1.0 count as the same.
bool JsonValue::isSameInstance(const JsonValue& other) const
{
    if (isArray() && other.isArray())
    {
        return asArray() == other.asArray();
    }
    if (isObject() && other.isObject())
    {
        return asObject() == other.asObject();
    }
    return !isArray() && !isObject() && *this == other;
}

// Rebuilds arrays and objects level by level; scalars are returned as they are. At MAX_DEPTH the
// value is returned as is, so that level and everything below it stay shared with the source.
JsonValue copyAtDepth(const JsonValue& value, unsigned depth)
{
    if (depth >= JsonValue::MAX_DEPTH)
    {
        // Deeper than any parsed document: only a container that holds itself gets here.
        return value;
    }
    if (value.isArray())
    {
        auto copy = std::make_shared<JsonArray>();
        copy->reserve(value.asArray()->size());
        for (const JsonValue& item : *value.asArray())
        {
            copy->push_back(copyAtDepth(item, depth + 1));
        }
        return JsonValue(std::move(copy));
    }
    if (value.isObject())
    {
        auto copy = std::make_shared<JsonObject>();
        for (const JsonObject::Entry& entry : *value.asObject())
        {
            // The source keys are unique, so each set appends; the copy keeps the source's order
            // and builds its hash index as it passes the threshold.
            copy->set(entry.first, copyAtDepth(entry.second, depth + 1));
        }
        return JsonValue(std::move(copy));
    }
    return value;
}

JsonValue JsonValue::deepCopy() const
{
    return copyAtDepth(*this, 0);
}

// Out of line: inlined into callers, GCC 12 warns that the moved variant's text "may be used
// uninitialized" (a false positive).
void JsonArray::push_back(JsonValue value)
{
    m_items.push_back(std::move(value));
}

// An index past the end is ignored.
void JsonArray::erase(std::size_t index)
{
    if (index < m_items.size())
    {
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

// The positions in the index stay valid because the entries are copied in the same order. Copying
// the JsonValues shares their nested containers.
JsonObject::JsonObject(const JsonObject& other) : m_entries(other.m_entries), m_index(other.m_index) {}

JsonObject& JsonObject::operator=(const JsonObject& other)
{
    m_entries = other.m_entries;
    m_index = other.m_index;
    return *this;
}

// The hash map is consulted only above the threshold, the same size at which set and rebuildIndex
// fill it. The transparent hash lets a string_view look up the map without building a std::string.
std::size_t JsonObject::indexOf(std::string_view key) const
{
    if (m_entries.size() > INDEX_THRESHOLD)
    {
        auto found = m_index.find(key);
        return found == m_index.end() ? NOT_FOUND : found->second;
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        if (m_entries[i].first == key)
        {
            return i;
        }
    }
    return NOT_FOUND;
}

const JsonValue* JsonObject::find(std::string_view key) const
{
    std::size_t index = indexOf(key);
    // The pointer is valid until a set that appends, which may reallocate the vector, or until an
    // erase.
    return index == NOT_FOUND ? nullptr : &m_entries[index].second;
}

JsonValue* JsonObject::find(std::string_view key)
{
    std::size_t index = indexOf(key);
    return index == NOT_FOUND ? nullptr : &m_entries[index].second;
}

void JsonObject::set(std::string key, JsonValue value)
{
    // An existing key keeps its position and index entry; only its value changes.
    std::size_t index = indexOf(key);
    if (index != NOT_FOUND)
    {
        m_entries[index].second = std::move(value);
        return;
    }
    m_entries.emplace_back(std::move(key), std::move(value));
    // With 8 keys, adding a ninth makes the size INDEX_THRESHOLD + 1, so the whole map is built
    // from all nine entries. A tenth key then adds only itself, at position 9.
    if (m_entries.size() == INDEX_THRESHOLD + 1)
    {
        rebuildIndex();
    }
    else if (m_entries.size() > INDEX_THRESHOLD + 1)
    {
        m_index.emplace(m_entries.back().first, m_entries.size() - 1);
    }
}

bool JsonObject::erase(std::string_view key)
{
    std::size_t index = indexOf(key);
    if (index == NOT_FOUND)
    {
        return false;
    }
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    // Erasing shifts every later entry down one place, so the map is rebuilt from scratch; at 8 or
    // fewer entries rebuildIndex just leaves it empty.
    rebuildIndex();
    return true;
}

void JsonObject::clear()
{
    // Both are cleared together so that no stale position outlives its entry.
    m_entries.clear();
    m_index.clear();
}

void JsonObject::rebuildIndex()
{
    m_index.clear();
    if (m_entries.size() > INDEX_THRESHOLD)
    {
        m_index.reserve(m_entries.size());
        for (std::size_t i = 0; i < m_entries.size(); ++i)
        {
            m_index.emplace(m_entries[i].first, i);
        }
    }
}

// Returns copies of the keys in insertion order.
std::vector<std::string> JsonObject::keys() const
{
    std::vector<std::string> keys;
    keys.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
    {
        keys.push_back(entry.first);
    }
    return keys;
}

} // namespace ZORBEL
