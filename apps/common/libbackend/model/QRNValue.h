#pragma once

// What a model accessor hands out: nothing (nil), a plain JSON value (text, number, bool, the JSON
// null, or a raw container), a model object, a date-time, or an array of such values. Objects,
// date-times and arrays are shared instances: reading a cached field twice gives the same one.

#include "libbackend/base/JsonValue.h"
#include "libbackend/base/QRNDateTime.h"
#include "libbackend/model/QRNClass.h"

#include <memory>
#include <variant>
#include <vector>

namespace ZORBEL
{

class QRNObject;
class QRNValue;
using QRNArray = std::vector<QRNValue>;

class QRNValue
{
public:
    enum EKind : std::uint8_t
    {
        KIND_NIL = 0,
        KIND_JSON = 1,
        KIND_OBJECT = 2,
        KIND_DATETIME = 3,
        KIND_ARRAY = 4,
    };

    QRNValue() = default;
    QRNValue(JsonValue json) : m_value(std::move(json)) {}
    QRNValue(std::shared_ptr<QRNObject> object);
    QRNValue(std::shared_ptr<QRNDateTime> dateTime);
    QRNValue(std::shared_ptr<const QRNArray> array);
    template <typename T>
    requires std::derived_from<T, QRNObject> QRNValue(std::shared_ptr<T> object)
        : QRNValue(std::static_pointer_cast<QRNObject>(std::move(object)))
    {
    }

    // The JSON null, which a setter writes as an explicit null.
    static QRNValue nullValue() { return QRNValue(JsonValue()); }

    EKind kind() const { return static_cast<EKind>(m_value.index()); }
    bool isNil() const { return kind() == KIND_NIL; }
    bool isNull() const { return kind() == KIND_JSON && json().isNull(); }

    // The JSON value (JSON null for other kinds).
    const JsonValue& json() const;
    const std::shared_ptr<QRNObject>& object() const;
    // The object when it is of class T (or a subclass), else null.
    template <typename T> std::shared_ptr<T> objectAs() const;
    const std::shared_ptr<QRNDateTime>& dateTime() const;
    const std::shared_ptr<const QRNArray>& array() const;

    // A text value's text, else empty.
    const std::string& asString() const { return json().asString(); }

    // The same shared instance (objects, date-times, arrays, containers) or equal plain values.
    bool isSameInstance(const QRNValue& other) const;

private:
    std::variant<std::monostate, JsonValue, std::shared_ptr<QRNObject>, std::shared_ptr<QRNDateTime>,
                 std::shared_ptr<const QRNArray>>
        m_value;
};

} // namespace ZORBEL
