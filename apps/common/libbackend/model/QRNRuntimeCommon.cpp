/*
 * Resolves accessor selectors of JSON-backed model classes into stored dispatch entries (JSON key,
 * return class, element class, kind), and uses them to read and write fields in a QRNJSONOwner's
 * JSON. resolveInstanceMethod walks the class chain up to the ancestor for a matching property,
 * merges the key and array-class maps, and records an entry through setStoredDispatch. bind finds
 * that entry for an accessor site, resolving it on the first miss, and caches a Binding in the
 * site that is checked against a global generation counter. The getters turn stored JSON into
 * numbers, booleans or built values and cache built children in the owner; the setters write JSON
 * back and update or clear that cache. Replaced entries and superseded bindings are kept in the
 * static table rather than freed.
 */
#include "libbackend/model/QRNRuntimeCommon.h"

#include "libbackend/base/QRNUtilities.h"
#include "libbackend/model/QRNObject.h"

#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace ZORBEL
{

namespace
{

// The record a site's lastBinding points to; it is reused only while objectClass is the owner's
// class and generation equals s_generation.
struct Binding
{
    const QRNClass* objectClass;
    const QRNStoredDispatch* dispatch;
    // Value of s_generation when the binding was made; replacing any dispatch bumps the counter,
    // which invalidates every site's fast path at once.
    unsigned generation;
};

// Moves on whenever a stored dispatch is replaced, so that accessors bind again.
std::atomic<unsigned> s_generation{0};

// Process-wide store, with every member guarded by mutex; std::less<> lets selectors be looked up
// as string_view without building a std::string.
struct DispatchTable
{
    std::mutex mutex;
    std::map<const QRNClass*, std::map<std::string, std::unique_ptr<QRNStoredDispatch>, std::less<>>> entries;
    // Replaced entries and every binding handed to an accessor stay alive: accessors keep pointers.
    std::vector<std::unique_ptr<QRNStoredDispatch>> replaced;
    // Keyed by site and class, so a site used with several classes keeps one binding per class,
    // although its lastBinding holds only the most recent one.
    std::map<std::pair<const QRNAccessorSite*, const QRNClass*>, std::unique_ptr<Binding>> bindings;
    std::vector<std::unique_ptr<Binding>> oldBindings;
};

// Function-local static, so the table is built on first use with thread-safe initialisation.
DispatchTable& dispatchTable()
{
    static DispatchTable s_table;
    return s_table;
}

// Merged maps keyed by (class, ancestor, map kind); handed out as shared_ptr to const, so callers
// read them after the lock is released.
struct MergedMaps
{
    std::mutex mutex;
    std::map<std::tuple<const QRNClass*, const QRNClass*, int>, std::shared_ptr<const QRNClass::StringMap>>
        cache;
};

MergedMaps& mergedMaps()
{
    static MergedMaps s_maps;
    return s_maps;
}

// First character without case, the rest exactly, equal lengths.
bool namesMatch(std::string_view a, std::string_view b)
{
    // Example: "title" matches "Title" but not "TITLE" or "titles"; two empty names never match.
    if (a.size() != b.size() || a.empty())
    {
        return false;
    }
    return std::tolower(static_cast<unsigned char>(a[0])) == std::tolower(static_cast<unsigned char>(b[0])) &&
           a.substr(1) == b.substr(1);
}

// The class a getter returns for kinds with a fixed class; PROPERTY_OBJECT and unknown kinds give
// nullptr, and resolveInstanceMethod looks object classes up by name instead.
const QRNClass* fixedReturnClass(EPropertyKind kind)
{
    switch (kind)
    {
    case PROPERTY_STRING:
        return &QRNClass::stringClass();
    case PROPERTY_NUMBER:
        return &QRNClass::numberClass();
    case PROPERTY_DATETIME:
        return &QRNClass::dateTimeClass();
    case PROPERTY_ARRAY:
        return &QRNClass::arrayClass();
    case PROPERTY_UNTYPED:
        return &QRNClass::anyObjectClass();
    default:
        return nullptr;
    }
}

// NSString's boolValue: after blanks and an optional sign and zeros, "Y", "y", "T", "t" or a digit
// 1-9 is true.
bool textBool(const std::string& text)
{
    // Only space, tab and newline count as blanks. Traces: " -007" skips the blank, sign and zeros
    // and stops at '7', true; "000" is consumed entirely, false; "no" stops at 'n', false.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
    {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        ++i;
    }
    while (i < text.size() && text[i] == '0')
    {
        ++i;
    }
    if (i >= text.size())
    {
        return false;
    }
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Turns a value into its JSON form; nil gives none. Only the top level reports cacheability, and
// it is false just for raw JSON, so an array reports true even when its elements are raw.
std::optional<JsonValue> jsonAtDepth(const QRNValue& value, const QRNClass* expectedClass, bool* isCacheable,
                                     unsigned depth)
{
    bool cacheable = true;
    std::optional<JsonValue> result;
    switch (value.kind())
    {
    case QRNValue::KIND_NIL:
        break;
    case QRNValue::KIND_JSON:
        // Texts, numbers and nulls as they are; raw containers too, rather than dropping them.
        result = value.json();
        cacheable = false;
        break;
    case QRNValue::KIND_OBJECT:
    {
        QRNObject& object = *value.object();
        if (object.JSON().isNull())
        {
            // An object with null JSON is first given an empty JSON object, so it converts to {}
            // rather than null and keeps that JSON afterwards.
            object.setJSON(JsonValue::object());
        }
        result = object.JSON();
        break;
    }
    case QRNValue::KIND_DATETIME:
        result = JsonValue(value.dateTime()->stringValue());
        break;
    case QRNValue::KIND_ARRAY:
    {
        JsonValue array = JsonValue::array();
        // Past MAX_DEPTH the array is written empty instead of recursing further, which bounds
        // recursion on deeply nested values.
        if (depth < JsonValue::MAX_DEPTH)
        {
            array.asArray()->reserve(value.array()->size());
            for (const QRNValue& item : *value.array())
            {
                std::optional<JsonValue> converted = jsonAtDepth(item, expectedClass, nullptr, depth + 1);
                // An element with no JSON form is written as null, keeping the others' places.
                array.asArray()->push_back(converted ? std::move(*converted) : JsonValue());
            }
        }
        result = std::move(array);
        break;
    }
    }
    if (isCacheable)
    {
        *isCacheable = cacheable;
    }
    return result;
}

// The reverse of jsonAtDepth: JSON objects become model objects, arrays become QRNArray
// recursively, strings become date-times only under the date-time class, and anything else is
// wrapped as raw JSON and reported not cacheable.
QRNValue objectAtDepth(const JsonValue& json, const QRNClass* cls,
                       const std::shared_ptr<const QRNSurrogates>& surrogates, bool* isCacheable,
                       unsigned depth)
{
    bool cacheable = true;
    QRNValue result;
    if (json.isObject())
    {
        // Example: a null cls, the any-object class or a non-model class such as the string class
        // all build the base QRNObject class.
        const QRNClass* defaultClass = (!cls || cls == &QRNClass::anyObjectClass() || !cls->isModelClass())
                                           ? &QRNObject::staticClass()
                                           : cls;
        result = QRNObject::objectForJSON(json, defaultClass, surrogates, nullptr);
        // An empty dictionary builds an object without JSON; give it this one, so that writes
        // through it reach the parent as they do for any other nested object.
        if (const auto& object = result.object(); object && object->JSON().isNull())
        {
            object->setJSON(json);
        }
    }
    else if (json.isArray())
    {
        auto array = std::make_shared<QRNArray>();
        // Same depth cap as jsonAtDepth: past it the array is returned empty.
        if (depth < JsonValue::MAX_DEPTH)
        {
            array->reserve(json.asArray()->size());
            for (const JsonValue& item : *json.asArray())
            {
                array->push_back(objectAtDepth(item, cls, surrogates, nullptr, depth + 1));
            }
        }
        result = QRNValue(std::shared_ptr<const QRNArray>(std::move(array)));
    }
    else if (json.isString() && cls == &QRNClass::dateTimeClass())
    {
        // A string under any other class falls through and stays raw JSON text.
        result = QRNValue(QRNDateTime::dateTimeWithRFC3339String(json.asString()));
    }
    else
    {
        result = QRNValue(json);
        cacheable = false;
    }
    if (isCacheable)
    {
        *isCacheable = cacheable;
    }
    return result;
}

} // namespace

// Finds the property a selector names, searching from cls up to and including ancestor (or to the
// root if ancestor is not on the chain), and stores a dispatch entry for it under cls. Returns
// false when nothing matches.
bool QRNRuntimeCommon::resolveInstanceMethod(std::string_view selector, const QRNClass& cls,
                                             const QRNClass& ancestor)
{
    bool isSetter = !selector.empty() && selector.back() == ':';
    std::string_view sought = selector;
    if (isSetter)
    {
        // The shortest setter is "set" plus one character plus ':', hence the 5; "set:" and
        // "title:" are rejected.
        if (selector.size() < 5 || selector.substr(0, 3) != "set")
        {
            return false;
        }
        // Example: "setTitle:" has size 9, so substr(3, 5) gives "Title", which namesMatch pairs
        // with a property named "title".
        sought = selector.substr(3, selector.size() - 4);
    }
    for (const QRNClass* current = &cls; current; current = current->superclass())
    {
        for (const PropertySpec& property : current->properties())
        {
            // Setters match only by property name; getters also match a declared custom getter
            // name exactly.
            bool matches = isSetter ? namesMatch(property.name, sought)
                                    : ((!property.getterName.empty() && property.getterName == sought) ||
                                       namesMatch(property.name, sought));
            if (!matches)
            {
                continue;
            }
            // PROPERTY_OBJECT has no fixed class, so it is looked up by the class name the
            // property declares.
            const QRNClass* returnClass = fixedReturnClass(property.kind);
            if (property.kind == PROPERTY_OBJECT)
            {
                returnClass = QRNClass::named(property.className);
            }
            // The receiving class's maps: a subclass names the element class of an inherited
            // array field ("items" of a collection) and may rename inherited keys.
            auto keys = mergedMap(cls, ancestor, CLASS_MAP_JSON_KEYS);
            auto mapped = keys->find(property.name);
            // Without an entry in the merged map the property name itself is the JSON key.
            std::string jsonKey = mapped == keys->end() ? property.name : mapped->second;
            const QRNClass* containedClass = nullptr;
            if (property.kind == PROPERTY_ARRAY)
            {
                auto arrays = mergedMap(cls, ancestor, CLASS_MAP_ARRAY_CLASSES);
                auto element = arrays->find(jsonKey);
                if (element != arrays->end())
                {
                    containedClass = QRNClass::named(element->second);
                }
            }
            // Recorded under the receiving class and keyed by the full selector, so a getter and
            // its setter get separate entries.
            setStoredDispatch(cls, selector, returnClass, containedClass, jsonKey, property.kind);
            // The first match wins: subclasses are searched before superclasses, and properties in
            // declared order.
            return true;
        }
        if (current == &ancestor)
        {
            break;
        }
    }
    return false;
}

// Builds the entry before taking the lock. The first entry for a class and selector is added
// without a generation bump, since no binding can yet point at it.
void QRNRuntimeCommon::setStoredDispatch(const QRNClass& cls, std::string_view selector,
                                         const QRNClass* returnClass, const QRNClass* containedClass,
                                         const std::string& jsonKey, EPropertyKind kind)
{
    DispatchTable& table = dispatchTable();
    auto entry =
        std::make_unique<QRNStoredDispatch>(QRNStoredDispatch{jsonKey, returnClass, containedClass, kind});
    std::lock_guard<std::mutex> lock(table.mutex);
    auto& bySelector = table.entries[&cls];
    auto found = bySelector.find(selector);
    if (found != bySelector.end())
    {
        // The old entry is kept alive in replaced because bindings and callers may still hold its
        // pointer; bumping the generation makes every site bind again.
        table.replaced.push_back(std::move(found->second));
        found->second = std::move(entry);
        s_generation.fetch_add(1, std::memory_order_acq_rel);
    }
    else
    {
        bySelector.emplace(std::string(selector), std::move(entry));
    }
}

// Unlike bind, this walks superclasses and returns the first entry found from cls up to ancestor.
// Each out-parameter may be null, and all are filled while the lock is held.
bool QRNRuntimeCommon::getStoredDispatch(const QRNClass& cls, std::string_view selector,
                                         const QRNClass& ancestor, const QRNClass** returnClass,
                                         const QRNClass** containedClass, std::string* jsonKey,
                                         EPropertyKind* kind)
{
    DispatchTable& table = dispatchTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const QRNClass* current = &cls; current; current = current->superclass())
    {
        auto byClass = table.entries.find(current);
        if (byClass != table.entries.end())
        {
            auto found = byClass->second.find(selector);
            if (found != byClass->second.end())
            {
                const QRNStoredDispatch& entry = *found->second;
                if (returnClass)
                {
                    *returnClass = entry.returnClass;
                }
                if (containedClass)
                {
                    *containedClass = entry.containedClass;
                }
                if (jsonKey)
                {
                    *jsonKey = entry.jsonKey;
                }
                if (kind)
                {
                    *kind = entry.kind;
                }
                return true;
            }
        }
        if (current == &ancestor)
        {
            break;
        }
    }
    return false;
}

// The lock-free fast path returns the site's last dispatch when class and generation still match.
// Otherwise it looks up cls's own entry under the lock, resolves the selector on a miss and looks
// up once more; the result is null when no property matches.
const QRNStoredDispatch* QRNRuntimeCommon::bind(const QRNJSONOwner& owner, QRNAccessorSite& site)
{
    const QRNClass* cls = &owner.objectClass();
    // Acquire pairs with the release store below, so a Binding's fields are fully visible before
    // they are read.
    const Binding* last = static_cast<const Binding*>(site.lastBinding.load(std::memory_order_acquire));
    if (last && last->objectClass == cls && last->generation == s_generation.load(std::memory_order_acquire))
    {
        return last->dispatch;
    }
    const QRNClass& ancestor = owner.ancestorClass();
    DispatchTable& table = dispatchTable();
    // Each class binds for itself, with its own maps, rather than borrowing a superclass's entry.
    auto lookup = [&]() -> const QRNStoredDispatch*
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        {
            auto byClass = table.entries.find(cls);
            if (byClass != table.entries.end())
            {
                auto found = byClass->second.find(std::string_view(site.selector));
                if (found != byClass->second.end())
                {
                    // operator[] creates an empty slot the first time this site and class meet.
                    std::unique_ptr<Binding>& binding = table.bindings[{&site, cls}];
                    unsigned generation = s_generation.load(std::memory_order_acquire);
                    // A new binding is needed when none exists, when the entry was replaced, or
                    // when the generation moved on because of some other replacement.
                    if (!binding || binding->dispatch != found->second.get() ||
                        binding->generation != generation)
                    {
                        // A binding an accessor may still read is never changed: a new one replaces it,
                        // and the old one is kept.
                        if (binding)
                        {
                            table.oldBindings.push_back(std::move(binding));
                        }
                        binding = std::make_unique<Binding>(Binding{cls, found->second.get(), generation});
                    }
                    // Published only after the binding is complete, so the fast path never sees a
                    // partly built one.
                    site.lastBinding.store(binding.get(), std::memory_order_release);
                    return found->second.get();
                }
            }
        }
        return nullptr;
    };
    if (const QRNStoredDispatch* dispatch = lookup())
    {
        return dispatch;
    }
    // Called after lookup has returned and released the mutex; setStoredDispatch, reached through
    // it, takes the same non-recursive mutex.
    if (!resolveInstanceMethod(site.selector, *cls, ancestor))
    {
        return nullptr;
    }
    // The second lookup finds the entry that resolveInstanceMethod just stored for cls and binds
    // the site to it.
    return lookup();
}

// Merges one kind of class map over cls and its superclasses up to ancestor, computing it once per
// (class, ancestor, kind) and reusing it afterwards. Example: if ancestor A maps title to "t" and
// subclass B maps title to "name", the chain is [B, A], A is applied first and then B, giving
// title to "name".
std::shared_ptr<const QRNClass::StringMap>
QRNRuntimeCommon::mergedMap(const QRNClass& cls, const QRNClass& ancestor, EClassMap which)
{
    MergedMaps& maps = mergedMaps();
    std::lock_guard<std::mutex> lock(maps.mutex);
    auto key = std::make_tuple(&cls, &ancestor, static_cast<int>(which));
    auto found = maps.cache.find(key);
    if (found != maps.cache.end())
    {
        return found->second;
    }
    // From the ancestor down, so that a key defined lower in the tree wins.
    std::vector<const QRNClass*> chain;
    for (const QRNClass* current = &cls; current; current = current->superclass())
    {
        chain.push_back(current);
        if (current == &ancestor)
        {
            break;
        }
    }
    auto merged = std::make_shared<QRNClass::StringMap>();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        const QRNClass::StringMap& own =
            which == CLASS_MAP_JSON_KEYS ? (*it)->propertyToJSONKeyMap() : (*it)->arrayPropertyToClassMap();
        for (const auto& entry : own)
        {
            (*merged)[entry.first] = entry.second;
        }
    }
    maps.cache.emplace(key, merged);
    return merged;
}

// Returns the class named by the nearest class from cls up to ancestor that names one; an empty
// name means none, and nullptr means no class on the chain names one.
const QRNClass* QRNRuntimeCommon::classForAdditionalProperties(const QRNClass& cls, const QRNClass& ancestor)
{
    for (const QRNClass* current = &cls; current; current = current->superclass())
    {
        if (!current->classForAdditionalProperties().empty())
        {
            return QRNClass::named(current->classForAdditionalProperties());
        }
        if (current == &ancestor)
        {
            break;
        }
    }
    return nullptr;
}

QRNValue QRNRuntimeCommon::objectFromJSON(const JsonValue& json, const QRNClass* cls,
                                          const std::shared_ptr<const QRNSurrogates>& surrogates,
                                          bool* isCacheable)
{
    // Depth starts at 0, so MAX_DEPTH counts nesting from this call.
    return objectAtDepth(json, cls, surrogates, isCacheable, 0);
}

std::optional<JsonValue> QRNRuntimeCommon::jsonFromAPIObject(const QRNValue& value,
                                                             const QRNClass* expectedClass, bool* isCacheable)
{
    return jsonAtDepth(value, expectedClass, isCacheable, 0);
}

namespace
{
// The JSON value made a number (texts coerced), for the scalar getters; absent or not a number: none.
std::optional<JsonValue> numberFor(const QRNJSONOwner& owner, const QRNStoredDispatch* dispatch)
{
    // An unbound selector, a missing key, or a value that is neither a number nor a boolean after
    // coercion all give none.
    if (!dispatch)
    {
        return std::nullopt;
    }
    const JsonValue* value = owner.JSONValueForKey(dispatch->jsonKey);
    if (!value)
    {
        return std::nullopt;
    }
    JsonValue number = QRN_EnsureNSNumber(*value);
    if (!number.isNumber() && !number.isBool())
    {
        return std::nullopt;
    }
    return number;
}
} // namespace

std::int64_t QRNRuntimeCommon::getInt64(const QRNJSONOwner& owner, QRNAccessorSite& site)
{
    // Every failure in binding or conversion reads as 0, so callers cannot tell an absent field
    // from a zero.
    std::optional<JsonValue> number = numberFor(owner, bind(owner, site));
    return number ? number->asInt64() : 0;
}

std::uint64_t QRNRuntimeCommon::getUInt64(const QRNJSONOwner& owner, QRNAccessorSite& site)
{
    std::optional<JsonValue> number = numberFor(owner, bind(owner, site));
    return number ? number->asUInt64() : 0;
}

float QRNRuntimeCommon::getFloat(const QRNJSONOwner& owner, QRNAccessorSite& site)
{
    std::optional<JsonValue> number = numberFor(owner, bind(owner, site));
    // Read as double and narrowed to float.
    return number ? static_cast<float>(number->asDouble()) : 0.0f;
}

double QRNRuntimeCommon::getDouble(const QRNJSONOwner& owner, QRNAccessorSite& site)
{
    std::optional<JsonValue> number = numberFor(owner, bind(owner, site));
    return number ? number->asDouble() : 0.0;
}

bool QRNRuntimeCommon::getBool(const QRNJSONOwner& owner, QRNAccessorSite& site)
{
    const QRNStoredDispatch* dispatch = bind(owner, site);
    const JsonValue* value = dispatch ? owner.JSONValueForKey(dispatch->jsonKey) : nullptr;
    if (!value)
    {
        return false;
    }
    // Texts go through textBool, so "yes" and "1" read true and "0" and "no" false; other JSON
    // goes through asBool. A missing field or unbound selector reads false.
    return value->isString() ? textBool(value->asString()) : value->asBool();
}

// An unbound selector is ignored; no cache is touched because scalar fields are never cached.
void QRNRuntimeCommon::setNumber(QRNJSONOwner& owner, QRNAccessorSite& site, JsonValue number)
{
    if (const QRNStoredDispatch* dispatch = bind(owner, site))
    {
        owner.setJSONValue(std::move(number), dispatch->jsonKey);
    }
}

// Strings and numbers are read from JSON on every call; date-times, arrays, untyped fields and
// objects are built once and cached in the owner under the JSON key. A nil cache entry means "not
// built yet".
QRNValue QRNRuntimeCommon::getValue(const QRNJSONOwner& owner, QRNAccessorSite& site)
{
    const QRNStoredDispatch* dispatch = bind(owner, site);
    if (!dispatch)
    {
        return QRNValue();
    }
    const std::string& key = dispatch->jsonKey;
    switch (dispatch->kind)
    {
    case PROPERTY_STRING:
    {
        const JsonValue* value = owner.JSONValueForKey(key);
        return value ? QRNValue(*value) : QRNValue();
    }
    case PROPERTY_NUMBER:
    {
        const JsonValue* value = owner.JSONValueForKey(key);
        return value ? QRNValue(QRN_EnsureNSNumber(*value)) : QRNValue();
    }
    case PROPERTY_DATETIME:
    {
        QRNValue cached = owner.cacheChildForKey(key);
        if (!cached.isNil())
        {
            return cached;
        }
        const JsonValue* value = owner.JSONValueForKey(key);
        if (!value)
        {
            return QRNValue();
        }
        if (value->isString())
        {
            QRNValue made(QRNDateTime::dateTimeWithRFC3339String(value->asString()));
            // Only parsed date-times are cached; a null or non-text value is returned raw and read
            // again next time.
            owner.setCacheChild(made, key);
            return made;
        }
        // The null, or a value that is no date-time text, as it is.
        return QRNValue(*value);
    }
    case PROPERTY_ARRAY:
    {
        QRNValue cached = owner.cacheChildForKey(key);
        if (!cached.isNil())
        {
            return cached;
        }
        const JsonValue* value = owner.JSONValueForKey(key);
        QRNValue result;
        if (value)
        {
            // A non-array value is returned raw but still cached; a missing key caches nil, which
            // reads as "not built" next time.
            result = value->isArray()
                         ? objectFromJSON(*value, dispatch->containedClass, owner.surrogates(), nullptr)
                         : QRNValue(*value);
        }
        owner.setCacheChild(result, key);
        return result;
    }
    case PROPERTY_UNTYPED:
    {
        QRNValue cached = owner.cacheChildForKey(key);
        if (!cached.isNil())
        {
            return cached;
        }
        const JsonValue* value = owner.JSONValueForKey(key);
        if (!value)
        {
            return QRNValue();
        }
        // Cached only when objectFromJSON built something; with no class, texts, numbers and nulls
        // stay raw and are rebuilt on every read.
        bool cacheable = false;
        QRNValue result = objectFromJSON(*value, nullptr, owner.surrogates(), &cacheable);
        if (cacheable)
        {
            owner.setCacheChild(result, key);
        }
        return result;
    }
    case PROPERTY_OBJECT:
    {
        QRNValue cached = owner.cacheChildForKey(key);
        if (!cached.isNil())
        {
            return cached;
        }
        const JsonValue* value = owner.JSONValueForKey(key);
        if (!value)
        {
            return QRNValue();
        }
        if (value->isObject())
        {
            // A declared class that is not a model class falls back to the base QRNObject class.
            const QRNClass* cls = dispatch->returnClass && dispatch->returnClass->isModelClass()
                                      ? dispatch->returnClass
                                      : &QRNObject::staticClass();
            QRNValue made = QRNObject::objectForJSON(*value, cls, owner.surrogates(), nullptr);
            if (const auto& object = made.object(); object && object->JSON().isNull())
            {
                // An empty dictionary: the child still writes into its parent's.
                object->setJSON(*value);
            }
            owner.setCacheChild(made, key);
            return made;
        }
        if (value->isNull())
        {
            // JSON null clears the cache and returns the null value, which callers can tell apart
            // from the nil returned for a missing key.
            owner.setCacheChild(QRNValue(), key);
            return QRNValue::nullValue();
        }
        // Any other JSON type is returned raw and not cached.
        return QRNValue(*value);
    }
    default:
        return QRNValue();
    }
}

namespace
{
// The getters' sites of buildChildren for the built fields (objects, arrays, date-times) of a
// class and its superclasses up to its ancestor; made once per class and kept for the process, like
// the generated accessors' own sites.
const std::vector<std::unique_ptr<QRNAccessorSite>>& buildSites(const QRNClass& cls, const QRNClass& ancestor)
{
    static std::mutex s_mutex;
    static std::map<const QRNClass*, std::vector<std::unique_ptr<QRNAccessorSite>>> s_sites;
    std::lock_guard<std::mutex> lock(s_mutex);
    auto found = s_sites.find(&cls);
    if (found != s_sites.end())
    {
        return found->second;
    }
    std::vector<std::unique_ptr<QRNAccessorSite>>& sites = s_sites[&cls];
    // Stopping at the ancestor's superclass includes the ancestor's own properties. Because the
    // map is keyed only by cls, the ancestor passed on the first call fixes the list.
    const QRNClass* stop = ancestor.superclass();
    for (const QRNClass* current = &cls; current && current != stop; current = current->superclass())
    {
        for (const PropertySpec& property : current->properties())
        {
            if (property.kind == PROPERTY_DATETIME || property.kind == PROPERTY_ARRAY ||
                property.kind == PROPERTY_OBJECT)
            {
                // Class records live for the process, and with them the field's name.
                sites.push_back(std::make_unique<QRNAccessorSite>(property.name.c_str()));
            }
        }
    }
    return sites;
}

// Forces lazily built children into the owners' caches: it walks into array elements and, for
// objects backed by a JSON object, reads each built field through getValue, which caches it, then
// recurses into the result. Past MAX_DEPTH it stops silently.
void buildChildrenOf(const QRNValue& value, unsigned depth)
{
    if (depth > JsonValue::MAX_DEPTH)
    {
        return;
    }
    if (const std::shared_ptr<const QRNArray>& array = value.array())
    {
        for (const QRNValue& element : *array)
        {
            buildChildrenOf(element, depth + 1);
        }
        return;
    }
    const std::shared_ptr<QRNObject>& object = value.object();
    if (!object || !object->JSON().isObject())
    {
        return;
    }
    for (const std::unique_ptr<QRNAccessorSite>& site :
         buildSites(object->objectClass(), object->ancestorClass()))
    {
        buildChildrenOf(QRNRuntimeCommon::getValue(*object, *site), depth + 1);
    }
}
} // namespace

void QRNRuntimeCommon::buildChildren(const QRNValue& value)
{
    buildChildrenOf(value, 0);
}

// Writes a value to the bound JSON key and keeps the child cache consistent, so the next getValue
// returns the value just set or rebuilds it. An unbound selector is ignored.
void QRNRuntimeCommon::setValue(QRNJSONOwner& owner, QRNAccessorSite& site, const QRNValue& value)
{
    const QRNStoredDispatch* dispatch = bind(owner, site);
    if (!dispatch)
    {
        return;
    }
    const std::string& key = dispatch->jsonKey;
    auto write = [&](const QRNValue& v)
    {
        // Nil is written as no value (std::nullopt); any other value as its JSON.
        if (v.isNil())
        {
            owner.setJSONValue(std::nullopt, key);
        }
        else
        {
            owner.setJSONValue(v.json(), key);
        }
    };
    switch (dispatch->kind)
    {
    case PROPERTY_STRING:
    case PROPERTY_NUMBER:
        // Raw JSON and nil are written directly and other values are converted; the cache is left
        // alone because these kinds are never cached.
        if (value.kind() == QRNValue::KIND_JSON || value.isNil())
        {
            write(value);
        }
        else
        {
            owner.setJSONValue(jsonFromAPIObject(value, nullptr, nullptr), key);
        }
        return;
    case PROPERTY_DATETIME:
        // Null writes JSON null and clears the cache; a date-time writes its text and caches the
        // given object, so the next read returns that same object; anything else is converted and
        // the cache cleared so the next read rebuilds it.
        if (value.isNull())
        {
            owner.setJSONValue(JsonValue(), key);
            owner.setCacheChild(QRNValue(), key);
        }
        else if (value.kind() == QRNValue::KIND_DATETIME)
        {
            owner.setJSONValue(JsonValue(value.dateTime()->stringValue()), key);
            owner.setCacheChild(value, key);
        }
        else
        {
            owner.setJSONValue(jsonFromAPIObject(value, nullptr, nullptr), key);
            owner.setCacheChild(QRNValue(), key);
        }
        return;
    case PROPERTY_ARRAY:
        // The given value is cached as is, so the next read returns it rather than a rebuilt
        // array.
        owner.setJSONValue(jsonFromAPIObject(value, dispatch->containedClass, nullptr), key);
        owner.setCacheChild(value, key);
        return;
    case PROPERTY_UNTYPED:
    {
        bool cacheable = false;
        // Raw JSON reports not cacheable, so a nil cache entry is written and the next read
        // converts the value again.
        owner.setJSONValue(jsonFromAPIObject(value, nullptr, &cacheable), key);
        owner.setCacheChild(cacheable ? value : QRNValue(), key);
        return;
    }
    case PROPERTY_OBJECT:
        // Null and nil are written through write and clear the cache; a model object is converted
        // and cached as given; any other value is converted and the cache cleared.
        if (value.isNull() || value.isNil())
        {
            write(value);
            owner.setCacheChild(QRNValue(), key);
        }
        else if (value.kind() == QRNValue::KIND_OBJECT)
        {
            owner.setJSONValue(jsonFromAPIObject(value, dispatch->returnClass, nullptr), key);
            owner.setCacheChild(value, key);
        }
        else
        {
            owner.setJSONValue(jsonFromAPIObject(value, dispatch->returnClass, nullptr), key);
            owner.setCacheChild(QRNValue(), key);
        }
        return;
    default:
        return;
    }
}

} // namespace ZORBEL
