/*
 * Implements the accessors of a value that holds nothing, a JSON value, an object, a date-time or
 * an array. Each typed getter looks up its own alternative with get_if. When the value holds a
 * different kind, the getter returns a reference to a file-level empty instance, so callers always
 * get a valid reference. The pointer constructors leave the value nil for a null pointer instead
 * of storing an empty pointer, so KIND_OBJECT, KIND_DATETIME and KIND_ARRAY always mean a non-null
 * instance.
 */
#include "libbackend/model/QRNValue.h"

namespace ZORBEL
{

namespace
{
// Fallbacks the getters return by reference. They live for the whole program, so a returned
// reference never dangles.
const JsonValue s_null;
const std::shared_ptr<QRNObject> s_noObject;
const std::shared_ptr<QRNDateTime> s_noDateTime;
const std::shared_ptr<const QRNArray> s_noArray;
} // namespace

QRNValue::QRNValue(std::shared_ptr<QRNObject> object)
{
    if (object)
    {
        m_value = std::move(object);
    }
}

QRNValue::QRNValue(std::shared_ptr<QRNDateTime> dateTime)
{
    if (dateTime)
    {
        m_value = std::move(dateTime);
    }
}

QRNValue::QRNValue(std::shared_ptr<const QRNArray> array)
{
    if (array)
    {
        m_value = std::move(array);
    }
}

const JsonValue& QRNValue::json() const
{
    const JsonValue* json = std::get_if<JsonValue>(&m_value);
    return json ? *json : s_null;
}

const std::shared_ptr<QRNObject>& QRNValue::object() const
{
    const auto* object = std::get_if<std::shared_ptr<QRNObject>>(&m_value);
    return object ? *object : s_noObject;
}

const std::shared_ptr<QRNDateTime>& QRNValue::dateTime() const
{
    const auto* dateTime = std::get_if<std::shared_ptr<QRNDateTime>>(&m_value);
    return dateTime ? *dateTime : s_noDateTime;
}

const std::shared_ptr<const QRNArray>& QRNValue::array() const
{
    const auto* array = std::get_if<std::shared_ptr<const QRNArray>>(&m_value);
    return array ? *array : s_noArray;
}

bool QRNValue::isSameInstance(const QRNValue& other) const
{
    // The kinds are compared first, so a nil value and the JSON null from nullValue() are never
    // the same instance.
    if (kind() != other.kind())
    {
        return false;
    }
    switch (kind())
    {
    case KIND_NIL:
        return true;
    case KIND_JSON:
        return json().isSameInstance(other.json());
    case KIND_OBJECT:
        return object() == other.object();
    case KIND_DATETIME:
        return dateTime() == other.dateTime();
    case KIND_ARRAY:
        return array() == other.array();
    }
    return false;
}

} // namespace ZORBEL
