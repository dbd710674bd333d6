#pragma once

// Model objects of the backend client: thin typed views over one JSON dictionary. A model class
// declares its fields with the macros below; each field's getter reads its JSON key and converts
// (numbers from text, date-times from RFC 3339 text, nested dictionaries and arrays into model
// objects, kept in the child cache), and its setter converts back and writes the key. Keys that no
// field names stay reachable as additional properties.
//
//     class Show : public QRNObject
//     {
//         ZORBEL_QRN_CLASS(Show, QRNObject)
//         ZORBEL_QRN_STRING(showName, setShowName)
//         ZORBEL_QRN_NUMBER(showID, setShowID)
//         ZORBEL_QRN_OBJECT(poster, setPoster, Image)
//         ZORBEL_QRN_ARRAY(assets, setAssets)
//         ZORBEL_QRN_ARRAY_CLASS("assets", Asset)
//         ZORBEL_QRN_JSON_KEY(showID, "id")
//     };
//
// Model objects are never keys of hashed containers: hash() is one value for every object.

#include "libbackend/base/Error.h"
#include "libbackend/base/JsonValue.h"
#include "libbackend/model/QRNClass.h"
#include "libbackend/model/QRNRuntimeCommon.h"
#include "libbackend/model/QRNValue.h"

#include <any>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Declares the class record of a model class; first in its body.
#define ZORBEL_QRN_CLASS(ClassName, SuperName)                                                               \
public:                                                                                                      \
    static const ::ZORBEL::QRNClass& staticClass()                                                           \
    {                                                                                                        \
        return qrnMutableClass();                                                                            \
    }                                                                                                        \
    const ::ZORBEL::QRNClass& objectClass() const override                                                   \
    {                                                                                                        \
        return staticClass();                                                                                \
    }                                                                                                        \
    static ::ZORBEL::QRNClass& qrnMutableClass()                                                             \
    {                                                                                                        \
        static ::ZORBEL::QRNClass s_class(                                                                   \
            #ClassName, &SuperName::staticClass(),                                                           \
            [] { return std::static_pointer_cast<::ZORBEL::QRNObject>(std::make_shared<ClassName>()); });    \
        return s_class;                                                                                      \
    }

#define ZORBEL_QRN_DECLARE_FIELD_(name, kind, className)                                                     \
    inline static const bool s_qrnField_##name =                                                             \
        qrnMutableClass().declareProperty(::ZORBEL::PropertySpec{#name, kind, className, {}});

#define ZORBEL_QRN_SCALAR_FIELD_(name, setter, kind, Type, get, set)                                         \
    ZORBEL_QRN_DECLARE_FIELD_(name, kind, "")                                                                \
public:                                                                                                      \
    Type name() const                                                                                        \
    {                                                                                                        \
        static ::ZORBEL::QRNAccessorSite s_site(#name);                                                      \
        return ::ZORBEL::QRNRuntimeCommon::get(*this, s_site);                                               \
    }                                                                                                        \
    void setter(Type value)                                                                                  \
    {                                                                                                        \
        static ::ZORBEL::QRNAccessorSite s_site(#setter ":");                                                \
        ::ZORBEL::QRNRuntimeCommon::setNumber(*this, s_site, ::ZORBEL::JsonValue(set(value)));               \
    }

#define ZORBEL_QRN_VALUE_FIELD_(name, setter, kind, className)                                               \
    ZORBEL_QRN_DECLARE_FIELD_(name, kind, className)                                                         \
public:                                                                                                      \
    ::ZORBEL::QRNValue name() const                                                                          \
    {                                                                                                        \
        static ::ZORBEL::QRNAccessorSite s_site(#name);                                                      \
        return ::ZORBEL::QRNRuntimeCommon::getValue(*this, s_site);                                          \
    }                                                                                                        \
    void setter(const ::ZORBEL::QRNValue& value)                                                             \
    {                                                                                                        \
        static ::ZORBEL::QRNAccessorSite s_site(#setter ":");                                                \
        ::ZORBEL::QRNRuntimeCommon::setValue(*this, s_site, value);                                          \
    }

// One macro per accessor row.
#define ZORBEL_QRN_INT64(name, setter)                                                                       \
    ZORBEL_QRN_SCALAR_FIELD_(name, setter, ::ZORBEL::PROPERTY_INT64, std::int64_t, getInt64, std::int64_t)
#define ZORBEL_QRN_UINT64(name, setter)                                                                      \
    ZORBEL_QRN_SCALAR_FIELD_(name, setter, ::ZORBEL::PROPERTY_UINT64, std::uint64_t, getUInt64, std::uint64_t)
#define ZORBEL_QRN_FLOAT(name, setter)                                                                       \
    ZORBEL_QRN_SCALAR_FIELD_(name, setter, ::ZORBEL::PROPERTY_FLOAT, float, getFloat, double)
#define ZORBEL_QRN_DOUBLE(name, setter)                                                                      \
    ZORBEL_QRN_SCALAR_FIELD_(name, setter, ::ZORBEL::PROPERTY_DOUBLE, double, getDouble, double)
#define ZORBEL_QRN_BOOL(name, setter)                                                                        \
    ZORBEL_QRN_SCALAR_FIELD_(name, setter, ::ZORBEL::PROPERTY_BOOL, bool, getBool, bool)
#define ZORBEL_QRN_STRING(name, setter) ZORBEL_QRN_VALUE_FIELD_(name, setter, ::ZORBEL::PROPERTY_STRING, "")
#define ZORBEL_QRN_NUMBER(name, setter) ZORBEL_QRN_VALUE_FIELD_(name, setter, ::ZORBEL::PROPERTY_NUMBER, "")
#define ZORBEL_QRN_DATETIME(name, setter)                                                                    \
    ZORBEL_QRN_VALUE_FIELD_(name, setter, ::ZORBEL::PROPERTY_DATETIME, "")
#define ZORBEL_QRN_ARRAY(name, setter) ZORBEL_QRN_VALUE_FIELD_(name, setter, ::ZORBEL::PROPERTY_ARRAY, "")
#define ZORBEL_QRN_UNTYPED(name, setter) ZORBEL_QRN_VALUE_FIELD_(name, setter, ::ZORBEL::PROPERTY_UNTYPED, "")
#define ZORBEL_QRN_OBJECT(name, setter, ClassName)                                                           \
    ZORBEL_QRN_VALUE_FIELD_(name, setter, ::ZORBEL::PROPERTY_OBJECT, #ClassName)

// The class maps: a field whose JSON key differs from its name, the element class of an array
// field (by its JSON key), and the class additional keys are built into.
#define ZORBEL_QRN_JSON_KEY(name, jsonKey)                                                                   \
    inline static const bool s_qrnKey_##name = qrnMutableClass().declareJSONKey(#name, jsonKey);
#define ZORBEL_QRN_CONCAT2_(a, b) a##b
#define ZORBEL_QRN_CONCAT_(a, b) ZORBEL_QRN_CONCAT2_(a, b)
#define ZORBEL_QRN_ARRAY_CLASS(jsonKey, ClassName)                                                           \
    inline static const bool ZORBEL_QRN_CONCAT_(s_qrnArrayClass_, __LINE__) =                                \
        qrnMutableClass().declareArrayClass(jsonKey, #ClassName);
#define ZORBEL_QRN_ADDITIONAL_PROPERTIES_CLASS(ClassName)                                                    \
    inline static const bool s_qrnAdditionalClass =                                                          \
        qrnMutableClass().declareAdditionalPropertiesClass(#ClassName);

namespace ZORBEL
{

// Request id to the class its result is built into (batch replies).
using QRNBatchClassMap = std::map<std::string, const QRNClass*>;

class QRNObject : public QRNJSONOwner, public std::enable_shared_from_this<QRNObject>
{
public:
    QRNObject() = default;
    ~QRNObject() override = default;
    QRNObject(const QRNObject&) = delete;
    QRNObject& operator=(const QRNObject&) = delete;

    static const QRNClass& staticClass();
    const QRNClass& objectClass() const override;
    const QRNClass& ancestorClass() const override { return staticClass(); }

    // A new empty object of the class; with objectWithJSON, one over the given JSON (shared).
    template <typename T = QRNObject> static std::shared_ptr<T> object()
    {
        return std::static_pointer_cast<T>(T::staticClass().make());
    }
    template <typename T = QRNObject> static std::shared_ptr<T> objectWithJSON(JsonValue json)
    {
        std::shared_ptr<T> made = object<T>();
        made->setJSON(std::move(json));
        return made;
    }

    // Builds the result of a reply: nil for the JSON null or an empty container (but an empty
    // container with a default class gives an empty object of it, without JSON); a dictionary whose
    // "kind" is registered builds that class; else the default class, else the receiver class,
    // each replaced by its surrogate. A bare text or number is handed back as it is.
    static QRNValue objectForJSON(const JsonValue& json, const QRNClass* defaultClass,
                                  const std::shared_ptr<const QRNSurrogates>& surrogates,
                                  const QRNBatchClassMap* batchClassMap,
                                  const QRNClass& receiver = staticClass());

    // The kind registry: a "kind" text to the class built for it.
    static void registerObjectClassForKind(const QRNClass& cls, const std::string& kind);
    static const QRNClass* registeredObjectClassForKind(std::string_view kind);

    // The JSON dictionary (an array for batch results); null when there is none.
    const JsonValue& JSON() const { return m_json; }
    void setJSON(JsonValue json) { m_json = std::move(json); }
    const std::shared_ptr<const QRNSurrogates>& surrogates() const override { return m_surrogates; }
    void setSurrogates(std::shared_ptr<const QRNSurrogates> surrogates)
    {
        m_surrogates = std::move(surrogates);
    }

    const JsonValue* JSONValueForKey(std::string_view key) const override;
    // Makes the dictionary first when there is none; nothing removes the key.
    void setJSONValue(std::optional<JsonValue> value, const std::string& key) override;
    QRNValue cacheChildForKey(std::string_view key) const override;
    void setCacheChild(QRNValue child, const std::string& key) const override;

    // The JSON's keys that no field names; nothing when none remain.
    std::optional<std::vector<std::string>> additionalJSONKeys() const;
    QRNValue additionalPropertyForName(const std::string& name) const;
    void setAdditionalProperty(const QRNValue& value, const std::string& name);
    std::vector<std::pair<std::string, QRNValue>> additionalProperties() const;

    // Field names of the class and its superclasses; the same with their JSON keys.
    static std::vector<std::string> allDeclaredProperties(const QRNClass& cls);
    static std::vector<std::string> allKnownKeys(const QRNClass& cls);

    // The JSON null, to send an explicit null.
    static QRNValue nullValue() { return QRNValue::nullValue(); }
    // The JSON, human-readable; on failure the writer's error description.
    std::string JSONString() const;

    // The same object, or one of the same class or a subclass either way with equal JSON (or both
    // without).
    bool isEqual(const QRNObject& other) const;
    std::size_t hash() const;
    // Same class, a deep copy of the JSON, the same surrogates; no cache, no user properties.
    std::shared_ptr<QRNObject> copy() const;

    // "<class> <address>: {key:value key?:value}" with "?" for keys no field names.
    std::string description() const;
    std::string descriptionWithLocale() const { return description(); }
    std::string fieldsDescription() const { return fieldsDescriptionForJSON(m_json); }
    static std::string fieldsDescriptionForJSON(const JsonValue& json);

    // An object of this class holding what changed from original to this one; null when nothing.
    std::shared_ptr<QRNObject> patchObjectFromOriginal(const QRNObject& original) const;
    static JsonValue patchDictionaryForJSON(const JsonValue& newJSON, const JsonValue& oldJSON);

    // The caller's own values, not part of the JSON; an empty value removes the key.
    void setProperty(std::any value, const std::string& key);
    const std::any* propertyForKey(const std::string& key) const;
    void setUserData(std::any value) { setProperty(std::move(value), "_userData"); }
    const std::any* userData() const { return propertyForKey("_userData"); }

    // Batch results build their items when made (objectForJSON).
    virtual bool createsBatchItems() const { return false; }
    virtual void createItemsWithClassMap(const QRNBatchClassMap* classMap) {}

private:
    JsonValue m_json;
    std::shared_ptr<const QRNSurrogates> m_surrogates;
    mutable std::unique_ptr<std::map<std::string, QRNValue, std::less<>>> m_childCache;
    std::unique_ptr<std::map<std::string, std::any>> m_userProperties;
};

template <typename T> std::shared_ptr<T> QRNValue::objectAs() const
{
    const std::shared_ptr<QRNObject>& made = object();
    if (made && made->objectClass().isSubclassOf(T::staticClass()))
    {
        return std::static_pointer_cast<T>(made);
    }
    return nullptr;
}

// A model whose "items" field is an array, with lookup by index and by "identifier".
class QRNCollectionObject : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNCollectionObject, QRNObject)
    ZORBEL_QRN_ARRAY(items, setItems)

public:
    // Nil when the index is not below the count of items.
    QRNValue itemAtIndex(std::size_t index) const;
    // Nil for a negative index.
    QRNValue operator[](long index) const;
    // The first item whose "identifier" equals the value; the map is built on first use.
    QRNValue itemForIdentifier(const JsonValue& identifier) const;
    void resetIdentifierMap() { m_identifierMap.reset(); }

    // Iteration over items.
    QRNArray::const_iterator begin() const;
    QRNArray::const_iterator end() const;

private:
    struct IdentifierMap
    {
        // Text identifiers, the usual kind, by hash; others (numbers compare across their types)
        // in order.
        std::unordered_map<std::string, QRNValue> texts;
        std::vector<std::pair<JsonValue, QRNValue>> others;
    };
    mutable std::unique_ptr<IdentifierMap> m_identifierMap;
    mutable std::shared_ptr<const QRNArray> m_iterated; // keeps the array begin() and end() walk
};

// A result whose JSON is itself an array.
class QRNResultArray : public QRNCollectionObject
{
    ZORBEL_QRN_CLASS(QRNResultArray, QRNCollectionObject)

public:
    // The JSON array converted into elements of the class, cached; a JSON that is not an array is
    // handed back unchanged.
    QRNValue itemsWithItemClass(const QRNClass* itemClass) const;
};

class QRNErrorObjectData : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNErrorObjectData, QRNObject)
    ZORBEL_QRN_STRING(domain, setDomain)
    ZORBEL_QRN_STRING(reason, setReason)
    ZORBEL_QRN_STRING(message, setMessage)
    ZORBEL_QRN_STRING(location, setLocation)
};

// The "error" member of a JSON-RPC reply.
class QRNErrorObject : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNErrorObject, QRNObject)
    ZORBEL_QRN_NUMBER(code, setCode)
    ZORBEL_QRN_STRING(message, setMessage)
    ZORBEL_QRN_ARRAY(data, setData)
    ZORBEL_QRN_ARRAY_CLASS("data", QRNErrorObjectData)

public:
    // The error value of this object: kQRNJSONRPCErrorDomain, the "code" member's integer (0 when
    // absent), this object under "QRNStructuredError", and the message under "error" and, in
    // parentheses, as failure reason.
    Error foundationError() const;
    static std::shared_ptr<QRNErrorObject> underlyingObjectForError(const Error& error);
};

inline constexpr const char* kQRNStructuredErrorKey = "QRNStructuredError";
inline constexpr const char* kQRNServerErrorStringKey = "error";

} // namespace ZORBEL
