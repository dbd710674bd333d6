#pragma once

// Class records of the backend's model objects. Each model class has one record: its name, its
// superclass, a factory, the typed fields it declares (each with the accessor row that reads and
// writes it) and its own class maps. Records register by name so that fields can name the class
// they build ("Show"), and the runtime (QRNRuntimeCommon) binds accessors from them on first use.
//
// Records are filled during static initialisation (the ZORBEL_QRN_* macros of QRNObject.h) and only
// read afterwards.

#include "core/NonCopyable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ZORBEL
{

class QRNObject;

// The accessor rows, in the order they are chosen.
enum EPropertyKind : std::uint8_t
{
    PROPERTY_INT64 = 0,
    PROPERTY_UINT64 = 1,
    PROPERTY_FLOAT = 2,
    PROPERTY_DOUBLE = 3,
    PROPERTY_BOOL = 4,
    PROPERTY_STRING = 5,
    PROPERTY_NUMBER = 6,
    PROPERTY_DATETIME = 7,
    PROPERTY_ARRAY = 8,
    PROPERTY_UNTYPED = 9,
    PROPERTY_OBJECT = 10,
};

struct PropertySpec
{
    std::string name;
    EPropertyKind kind;
    // The class a PROPERTY_OBJECT field builds, by name.
    std::string className;
    // A getter named otherwise than the property ("isHidden" for "hidden"); empty for none.
    std::string getterName;
};

class QRNClass : public NonCopyable
{
public:
    using Factory = std::function<std::shared_ptr<QRNObject>()>;
    using StringMap = std::map<std::string, std::string>;

    // A model class (a factory) or one of the value classes below (none).
    QRNClass(std::string name, const QRNClass* superclass, Factory factory);

    // The value classes accessors convert to: text, number, date-time, array, any object.
    static const QRNClass& stringClass();
    static const QRNClass& numberClass();
    static const QRNClass& dateTimeClass();
    static const QRNClass& arrayClass();
    static const QRNClass& anyObjectClass();

    // A registered model class, or null.
    static const QRNClass* named(std::string_view name);

    const std::string& name() const { return m_name; }
    const QRNClass* superclass() const { return m_superclass; }
    bool isModelClass() const { return static_cast<bool>(m_factory); }
    bool isSubclassOf(const QRNClass& other) const;
    // A new, empty instance; null for a value class.
    std::shared_ptr<QRNObject> make() const;

    const std::vector<PropertySpec>& properties() const { return m_properties; }
    // This class's own maps (the merged ones: QRNRuntimeCommon::mergedMap).
    const StringMap& propertyToJSONKeyMap() const { return m_propertyToJSONKeyMap; }
    // JSON key of an array field to the class name of its elements.
    const StringMap& arrayPropertyToClassMap() const { return m_arrayPropertyToClassMap; }
    // The class name additional keys' values are built into; empty: plain values.
    const std::string& classForAdditionalProperties() const { return m_classForAdditionalProperties; }

    // Declarations; static initialisation only. Each returns true so that it can initialise a
    // static member.
    bool declareProperty(PropertySpec spec);
    bool declareJSONKey(std::string property, std::string jsonKey);
    bool declareArrayClass(std::string jsonKey, std::string className);
    bool declareAdditionalPropertiesClass(std::string className);

private:
    std::string m_name;
    const QRNClass* m_superclass;
    Factory m_factory;
    std::vector<PropertySpec> m_properties;
    StringMap m_propertyToJSONKeyMap;
    StringMap m_arrayPropertyToClassMap;
    std::string m_classForAdditionalProperties;
};

} // namespace ZORBEL
