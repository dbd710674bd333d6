/*
 * Describes model classes and keeps a process-wide name registry, so a class can be found by name
 * and asked to build an instance. The registry and its mutex are function-local statics created on
 * first use, so they exist before any class built during static initialisation registers. Only
 * classes with a factory register; the built-ins from stringClass and its siblings have none. The
 * declare methods record properties, JSON keys, array element classes and the class for additional
 * properties on the class object.
 */
#include "libbackend/model/QRNClass.h"

#include <cstdio>
#include <mutex>

namespace ZORBEL
{

namespace
{
std::mutex& registryMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

std::map<std::string, const QRNClass*, std::less<>>& registry()
{
    // std::less<> lets find take a string_view without building a std::string.
    static std::map<std::string, const QRNClass*, std::less<>> s_registry;
    return s_registry;
}
} // namespace

QRNClass::QRNClass(std::string name, const QRNClass* superclass, Factory factory)
    : m_name(std::move(name)), m_superclass(superclass), m_factory(std::move(factory))
{
    if (m_factory)
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        // emplace keeps the first class under a name, and a later one with that name stays
        // unregistered. The registry stores this address, so a registered class must stay in place
        // for as long as named() can return it.
        if (!registry().emplace(m_name, this).second)
        {
            // Runs during static initialisation, before the log can be relied on.
            std::fprintf(
                stderr,
                "QRNClass: the model class name \"%s\" is taken; fields naming it build the first one\n",
                m_name.c_str());
        }
    }
}

const QRNClass& QRNClass::stringClass()
{
    static const QRNClass s_class("NSString", nullptr, nullptr);
    return s_class;
}

const QRNClass& QRNClass::numberClass()
{
    static const QRNClass s_class("NSNumber", nullptr, nullptr);
    return s_class;
}

const QRNClass& QRNClass::dateTimeClass()
{
    static const QRNClass s_class("QRNDateTime", nullptr, nullptr);
    return s_class;
}

const QRNClass& QRNClass::arrayClass()
{
    static const QRNClass s_class("NSArray", nullptr, nullptr);
    return s_class;
}

const QRNClass& QRNClass::anyObjectClass()
{
    static const QRNClass s_class("NSObject", nullptr, nullptr);
    return s_class;
}

const QRNClass* QRNClass::named(std::string_view name)
{
    // The built-ins have no factory and are not registered, so QRNDateTime is matched here by
    // name, and the other built-in names give nullptr.
    if (name == "QRNDateTime")
    {
        return &dateTimeClass();
    }
    std::lock_guard<std::mutex> lock(registryMutex());
    auto found = registry().find(name);
    return found == registry().end() ? nullptr : found->second;
}

bool QRNClass::isSubclassOf(const QRNClass& other) const
{
    // The walk starts at this class, so a class counts as a subclass of itself.
    for (const QRNClass* cls = this; cls; cls = cls->m_superclass)
    {
        if (cls == &other)
        {
            return true;
        }
    }
    return false;
}

std::shared_ptr<QRNObject> QRNClass::make() const
{
    // Returns nullptr when the class has no factory, as for every built-in.
    return m_factory ? m_factory() : nullptr;
}

bool QRNClass::declareProperty(PropertySpec spec)
{
    // Specs are appended as given, so declaring a name twice keeps both.
    m_properties.push_back(std::move(spec));
    return true;
}

bool QRNClass::declareJSONKey(std::string property, std::string jsonKey)
{
    // A later call for the same property replaces its key.
    m_propertyToJSONKeyMap[std::move(property)] = std::move(jsonKey);
    return true;
}

bool QRNClass::declareArrayClass(std::string jsonKey, std::string className)
{
    m_arrayPropertyToClassMap[std::move(jsonKey)] = std::move(className);
    return true;
}

bool QRNClass::declareAdditionalPropertiesClass(std::string className)
{
    m_classForAdditionalProperties = std::move(className);
    return true;
}

} // namespace ZORBEL
