/*
 * Builds model objects from reply JSON and implements their shared behaviour. The class is chosen
 * from the "kind" registry, then the default class, then the receiver, and finally swapped for its
 * surrogate. Each object reads and writes keys of its own JSON dictionary, keeps converted
 * children in a cache made on first use, and exposes keys that no field names as additional
 * properties, converted through QRNRuntimeCommon. Collection, result-array and error objects add
 * lookups and conversions on top of that JSON. The kind registry is the only state shared between
 * objects, and a mutex guards it.
 */
#include "libbackend/model/QRNObject.h"

#include "libbackend/base/QRNJSONParser.h"
#include "libbackend/base/QRNUtilities.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <set>

namespace ZORBEL
{

namespace
{

// Every read and write of s_kinds takes this lock.
std::mutex s_kindMutex;
// The transparent comparator lets registeredObjectClassForKind look up a string_view without
// building a std::string.
std::map<std::string, const QRNClass*, std::less<>> s_kinds;

// The child-cache key under which itemsWithItemClass keeps its converted array, in the same cache
// that field getters use.
const char* const RESULT_ARRAY_ITEMS_KEY = "result_array_items";

// Three-way compare by byte, ignoring case; when one string is a prefix of the other, the shorter
// sorts first: "Name" vs "name" gives 0, "ab" vs "ABC" gives -1.
int compareWithoutCase(const std::string& a, const std::string& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        // Each char is cast to unsigned char first, because std::tolower is undefined for negative
        // values other than EOF.
        int x = std::tolower(static_cast<unsigned char>(a[i]));
        int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A value as description() shows it.
std::string valueDescription(const JsonValue& value)
{
    // Goes one level deep only: an array shows its count ("[3]") and a dictionary its keys
    // ("{a,b}"), so nested values are never expanded.
    switch (value.type())
    {
    case JsonValue::TYPE_NULL:
        return "<null>";
    case JsonValue::TYPE_BOOL:
        return value.asBool() ? "1" : "0";
    case JsonValue::TYPE_INT:
        return std::to_string(value.asInt64());
    case JsonValue::TYPE_UINT:
        return std::to_string(value.asUInt64());
    case JsonValue::TYPE_DOUBLE:
    {
        // std::to_chars without a precision writes the shortest text that reads back as the same
        // double, and 40 bytes hold any such text.
        char buffer[40];
        auto result = std::to_chars(buffer, buffer + sizeof(buffer), value.asDouble());
        return std::string(buffer, result.ptr);
    }
    case JsonValue::TYPE_STRING:
        return "\"" + value.asString() + "\"";
    case JsonValue::TYPE_ARRAY:
        return "[" + std::to_string(value.asArray()->size()) + "]";
    case JsonValue::TYPE_OBJECT:
    {
        std::string text = "{";
        bool first = true;
        for (const JsonObject::Entry& entry : *value.asObject())
        {
            text += first ? "" : ",";
            text += entry.first;
            first = false;
        }
        return text + "}";
    }
    }
    return std::string();
}

// Appends one path per field, with keys sorted without case at each level. A scalar gives its key,
// a dictionary gives "key/sub", and an array gives "key(a,b)" built from its first element only.
// Null values, empty arrays and empty dictionaries add nothing. Example:
// {"b":1,"A":{"x":true},"c":[{"y":2}]} gives "A/x", "b", "c(y)".
void fieldElements(const JsonValue& json, unsigned depth, std::vector<std::string>& out)
{
    if (!json.isObject())
    {
        return;
    }
    std::vector<const JsonObject::Entry*> entries;
    for (const JsonObject::Entry& entry : *json.asObject())
    {
        entries.push_back(&entry);
    }
    // stable_sort keeps keys that differ only in case in the dictionary's own order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return compareWithoutCase(a->first, b->first) < 0; });
    for (const JsonObject::Entry* entry : entries)
    {
        const JsonValue& value = entry->second;
        if (value.isObject())
        {
            // At the depth limit, the dictionary's key is listed as a leaf instead of recursing
            // further.
            if (depth + 1 >= JsonValue::MAX_DEPTH)
            {
                // Deeper than any parsed document: a dictionary that holds itself.
                out.push_back(entry->first);
                continue;
            }
            std::vector<std::string> nested;
            fieldElements(value, depth + 1, nested);
            for (const std::string& element : nested)
            {
                out.push_back(entry->first + "/" + element);
            }
        }
        else if (value.isString() || value.isNumber() || value.isBool())
        {
            out.push_back(entry->first);
        }
        else if (value.isArray() && !value.asArray()->empty())
        {
            // Only the first element decides the shape; later elements are never inspected.
            const JsonValue& first = *value.asArray()->at(0);
            if (first.isObject() && depth + 1 < JsonValue::MAX_DEPTH)
            {
                std::vector<std::string> nested;
                fieldElements(first, depth + 1, nested);
                std::string joined;
                for (std::size_t i = 0; i < nested.size(); ++i)
                {
                    joined += (i ? "," : "") + nested[i];
                }
                out.push_back(entry->first + "(" + joined + ")");
            }
            else
            {
                out.push_back(entry->first);
            }
        }
    }
}

// Builds the change from old to new. A key missing from new becomes a default (null) JsonValue, a
// changed key takes the new value, and a key that is a dictionary on both sides is diffed
// recursively. Keys only in new are added and unchanged keys are left out. Example: old
// {"a":1,"b":{"x":1,"y":2},"c":3} and new {"a":1,"b":{"x":5},"d":4} give
// {"b":{"x":5,"y":null},"c":null,"d":4}.
JsonValue patchAtDepth(const JsonValue& newJSON, const JsonValue& oldJSON, unsigned depth)
{
    JsonValue patch = JsonValue::object();
    JsonObject& out = *patch.asObject();
    static const JsonObject s_empty;
    // A side that is not a dictionary counts as empty, so every key of the other side ends up in
    // the patch.
    const JsonObject& older = oldJSON.isObject() ? *oldJSON.asObject() : s_empty;
    const JsonObject& newer = newJSON.isObject() ? *newJSON.asObject() : s_empty;
    for (const JsonObject::Entry& entry : older)
    {
        const JsonValue* now = newer.find(entry.first);
        if (!now)
        {
            out.set(entry.first, JsonValue());
        }
        else if (*now == entry.second)
        {
            continue;
        }
        else if (now->isObject() && entry.second.isObject() && depth + 1 < JsonValue::MAX_DEPTH)
        {
            out.set(entry.first, patchAtDepth(*now, entry.second, depth + 1));
        }
        else
        {
            out.set(entry.first, *now);
        }
    }
    for (const JsonObject::Entry& entry : newer)
    {
        if (!older.contains(entry.first))
        {
            out.set(entry.first, entry.second);
        }
    }
    return patch;
}

} // namespace

const QRNClass& QRNObject::staticClass()
{
    // Created on first call; it has no superclass, so every superclass chain ends here.
    static const QRNClass s_class("QRNObject", nullptr,
                                  [] { return std::shared_ptr<QRNObject>(std::make_shared<QRNObject>()); });
    return s_class;
}

const QRNClass& QRNObject::objectClass() const
{
    return staticClass();
}

QRNValue QRNObject::objectForJSON(const JsonValue& json, const QRNClass* defaultClass,
                                  const std::shared_ptr<const QRNSurrogates>& surrogates,
                                  const QRNBatchClassMap* batchClassMap, const QRNClass& receiver)
{
    if (json.isNull())
    {
        return QRNValue();
    }
    if (!json.isObject() && !json.isArray())
    {
        // A bare text or number (a JSON-RPC "result" may be one): nothing to build.
        return QRNValue(json);
    }
    // A value class given as default is ignored, since only a model class can make an object.
    const QRNClass* cls = defaultClass && defaultClass->isModelClass() ? defaultClass : nullptr;
    bool empty = json.isObject() ? json.asObject()->empty() : json.asArray()->empty();
    if (empty)
    {
        // An empty container never reaches the kind lookup or the receiver: it gives either a
        // fresh object of the default class with no JSON, or nil.
        return cls ? QRNValue(cls->make()) : QRNValue();
    }
    if (json.isObject())
    {
        const JsonValue* kind = json.asObject()->find("kind");
        // A "kind" replaces the default class only when it is registered; an unknown kind falls
        // through unchanged.
        if (kind && kind->isString() && !kind->asString().empty())
        {
            if (const QRNClass* registered = registeredObjectClassForKind(kind->asString()))
            {
                cls = registered;
            }
        }
    }
    if (!cls)
    {
        cls = &receiver;
    }
    // The surrogate is applied once and not followed further, and only when it is a model class.
    if (surrogates)
    {
        auto found = surrogates->find(cls);
        if (found != surrogates->end() && found->second && found->second->isModelClass())
        {
            cls = found->second;
        }
    }
    // make() gives null for a value class, for example a receiver that is one; the result is then
    // nil.
    std::shared_ptr<QRNObject> object = cls->make();
    if (!object)
    {
        return QRNValue();
    }
    // Surrogates and JSON are set before createItemsWithClassMap runs.
    object->setSurrogates(surrogates);
    object->setJSON(json);
    if (object->createsBatchItems())
    {
        object->createItemsWithClassMap(batchClassMap);
    }
    return QRNValue(std::move(object));
}

void QRNObject::registerObjectClassForKind(const QRNClass& cls, const std::string& kind)
{
    std::lock_guard<std::mutex> lock(s_kindMutex);
    // Registering a kind again replaces the class registered earlier.
    s_kinds[kind] = &cls;
}

const QRNClass* QRNObject::registeredObjectClassForKind(std::string_view kind)
{
    std::lock_guard<std::mutex> lock(s_kindMutex);
    auto found = s_kinds.find(kind);
    return found == s_kinds.end() ? nullptr : found->second;
}

const JsonValue* QRNObject::JSONValueForKey(std::string_view key) const
{
    return m_json.isObject() ? m_json.asObject()->find(key) : nullptr;
}

// nullopt erases the key. Without a dictionary, an erase does nothing and creates nothing, while a
// set replaces whatever JSON was there (an array, for instance) with a new dictionary.
void QRNObject::setJSONValue(std::optional<JsonValue> value, const std::string& key)
{
    if (!m_json.isObject())
    {
        if (!value)
        {
            return;
        }
        m_json = JsonValue::object();
    }
    if (value)
    {
        m_json.asObject()->set(key, std::move(*value));
    }
    else
    {
        m_json.asObject()->erase(key);
    }
}

QRNValue QRNObject::cacheChildForKey(std::string_view key) const
{
    if (!m_childCache)
    {
        return QRNValue();
    }
    auto found = m_childCache->find(key);
    return found == m_childCache->end() ? QRNValue() : found->second;
}

// A nil child erases the entry, so the cache never holds nil, and a nil from cacheChildForKey
// means "not cached".
void QRNObject::setCacheChild(QRNValue child, const std::string& key) const
{
    if (child.isNil())
    {
        if (m_childCache)
        {
            m_childCache->erase(key);
        }
        return;
    }
    if (!m_childCache)
    {
        m_childCache = std::make_unique<std::map<std::string, QRNValue, std::less<>>>();
    }
    (*m_childCache)[key] = std::move(child);
}

// Keys are compared after field names are mapped to JSON keys: if "showID" maps to "id", a JSON
// key "id" is known and a key "showID" counts as additional.
std::optional<std::vector<std::string>> QRNObject::additionalJSONKeys() const
{
    if (!m_json.isObject())
    {
        return std::nullopt;
    }
    std::vector<std::string> known = allKnownKeys(objectClass());
    std::set<std::string, std::less<>> knownSet(known.begin(), known.end());
    std::vector<std::string> keys;
    for (const JsonObject::Entry& entry : *m_json.asObject())
    {
        if (!knownSet.count(entry.first))
        {
            keys.push_back(entry.first);
        }
    }
    if (keys.empty())
    {
        return std::nullopt;
    }
    return keys;
}

// The cache is checked first. On a miss the value is converted into the class for additional
// properties, and it is stored only when objectFromJSON reports it cacheable.
QRNValue QRNObject::additionalPropertyForName(const std::string& name) const
{
    QRNValue cached = cacheChildForKey(name);
    if (!cached.isNil())
    {
        return cached;
    }
    const JsonValue* value = JSONValueForKey(name);
    if (!value)
    {
        return QRNValue();
    }
    bool cacheable = false;
    QRNValue result = QRNRuntimeCommon::objectFromJSON(
        *value, QRNRuntimeCommon::classForAdditionalProperties(objectClass(), ancestorClass()), m_surrogates,
        &cacheable);
    if (cacheable)
    {
        setCacheChild(result, name);
    }
    return result;
}

void QRNObject::setAdditionalProperty(const QRNValue& value, const std::string& name)
{
    bool cacheable = false;
    setJSONValue(QRNRuntimeCommon::jsonFromAPIObject(
                     value, QRNRuntimeCommon::classForAdditionalProperties(objectClass(), ancestorClass()),
                     &cacheable),
                 name);
    // A value that is not cached must not leave an earlier child behind to answer for it.
    setCacheChild(cacheable ? value : QRNValue(), name);
}

std::vector<std::pair<std::string, QRNValue>> QRNObject::additionalProperties() const
{
    std::vector<std::pair<std::string, QRNValue>> properties;
    // Each call converts every additional key again, except those already in the cache.
    for (const std::string& key : additionalJSONKeys().value_or(std::vector<std::string>()))
    {
        properties.emplace_back(key, additionalPropertyForName(key));
    }
    return properties;
}

// Lists the class's own fields first, then each superclass's fields upward; duplicate names are
// kept.
std::vector<std::string> QRNObject::allDeclaredProperties(const QRNClass& cls)
{
    std::vector<std::string> names;
    for (const QRNClass* current = &cls; current; current = current->superclass())
    {
        for (const PropertySpec& property : current->properties())
        {
            names.push_back(property.name);
        }
    }
    return names;
}

std::vector<std::string> QRNObject::allKnownKeys(const QRNClass& cls)
{
    // Walks up to the root class, which bounds the merge of JSON-key maps below.
    const QRNClass* ancestor = &cls;
    while (ancestor->superclass())
    {
        ancestor = ancestor->superclass();
    }
    auto keys = QRNRuntimeCommon::mergedMap(cls, *ancestor, QRNRuntimeCommon::CLASS_MAP_JSON_KEYS);
    std::vector<std::string> names = allDeclaredProperties(cls);
    for (std::string& name : names)
    {
        auto mapped = keys->find(name);
        if (mapped != keys->end())
        {
            name = mapped->second;
        }
    }
    return names;
}

std::string QRNObject::JSONString() const
{
    // A null JSON that fails to write gives empty text rather than the error's description.
    Error error;
    std::optional<std::string> text = QRNJSONParser::stringWithObject(&m_json, true, &error);
    if (text)
    {
        return *text;
    }
    return m_json.isNull() ? std::string() : error.description();
}

bool QRNObject::isEqual(const QRNObject& other) const
{
    if (this == &other)
    {
        return true;
    }
    const QRNClass& mine = objectClass();
    const QRNClass& theirs = other.objectClass();
    // The classes must be related either way: sibling classes are never equal, even with identical
    // JSON.
    if (!mine.isSubclassOf(theirs) && !theirs.isSubclassOf(mine))
    {
        return false;
    }
    return m_json == other.m_json;
}

std::size_t QRNObject::hash() const
{
    // Uses the address of QRNObject's own record, which is the same for every object of every
    // class, so objects that isEqual finds equal always hash alike.
    return reinterpret_cast<std::size_t>(&staticClass());
}

std::shared_ptr<QRNObject> QRNObject::copy() const
{
    std::shared_ptr<QRNObject> made = objectClass().make();
    // The deep copy keeps edits to the copy's JSON away from the original; the child cache and
    // user properties are not carried over.
    made->m_json = m_json.deepCopy();
    made->m_surrogates = m_surrogates;
    return made;
}

std::string QRNObject::description() const
{
    // snprintf truncates the prefix to 160 bytes, so a very long class name is cut short.
    char prefix[160];
    std::snprintf(prefix, sizeof(prefix), "%s %p: {", objectClass().name().c_str(),
                  static_cast<const void*>(this));
    std::string text = prefix;
    if (m_json.isObject())
    {
        std::vector<std::string> known = allKnownKeys(objectClass());
        std::set<std::string, std::less<>> knownSet(known.begin(), known.end());
        bool first = true;
        for (const JsonObject::Entry& entry : *m_json.asObject())
        {
            text += first ? "" : " ";
            first = false;
            text += entry.first;
            text += knownSet.count(entry.first) ? "" : "?";
            text += ":";
            text += valueDescription(entry.second);
        }
    }
    else if (m_json.isArray())
    {
        // A JSON array, as in batch results, is shown only by its count.
        text += valueDescription(m_json);
    }
    return text + "}";
}

std::string QRNObject::fieldsDescriptionForJSON(const JsonValue& json)
{
    std::vector<std::string> elements;
    fieldElements(json, 0, elements);
    std::string joined;
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        joined += (i ? "," : "") + elements[i];
    }
    return joined;
}

JsonValue QRNObject::patchDictionaryForJSON(const JsonValue& newJSON, const JsonValue& oldJSON)
{
    return patchAtDepth(newJSON, oldJSON, 0);
}

std::shared_ptr<QRNObject> QRNObject::patchObjectFromOriginal(const QRNObject& original) const
{
    JsonValue patch = patchDictionaryForJSON(m_json, original.m_json);
    // patchDictionaryForJSON always returns a dictionary, so asObject() is never null here.
    if (patch.asObject()->empty())
    {
        return nullptr;
    }
    std::shared_ptr<QRNObject> made = objectClass().make();
    made->setJSON(std::move(patch));
    return made;
}

void QRNObject::setProperty(std::any value, const std::string& key)
{
    // An empty std::any erases the key, and removing from a map that was never made does nothing.
    if (!value.has_value())
    {
        if (m_userProperties)
        {
            m_userProperties->erase(key);
        }
        return;
    }
    if (!m_userProperties)
    {
        m_userProperties = std::make_unique<std::map<std::string, std::any>>();
    }
    (*m_userProperties)[key] = std::move(value);
}

const std::any* QRNObject::propertyForKey(const std::string& key) const
{
    if (!m_userProperties)
    {
        return nullptr;
    }
    auto found = m_userProperties->find(key);
    return found == m_userProperties->end() ? nullptr : &found->second;
}

QRNValue QRNCollectionObject::itemAtIndex(std::size_t index) const
{
    // The local holds the items value so that the array reference stays valid during the lookup.
    QRNValue all = items();
    const auto& array = all.array();
    if (!array || index >= array->size())
    {
        return QRNValue();
    }
    return (*array)[index];
}

QRNValue QRNCollectionObject::operator[](long index) const
{
    // Negative indexes give nil instead of wrapping around to a huge size_t.
    return index < 0 ? QRNValue() : itemAtIndex(static_cast<std::size_t>(index));
}

QRNValue QRNCollectionObject::itemForIdentifier(const JsonValue& identifier) const
{
    // The map is built once from the items as they are at that moment; later changes to the items
    // stay unseen until resetIdentifierMap.
    if (!m_identifierMap)
    {
        m_identifierMap = std::make_unique<IdentifierMap>();
        QRNValue all = items();
        if (const auto& array = all.array())
        {
            for (const QRNValue& item : *array)
            {
                const auto& object = item.object();
                const JsonValue* id = object ? object->JSONValueForKey("identifier") : nullptr;
                // Items that are not objects, or that have no or a null "identifier", are skipped.
                if (!id || id->isNull())
                {
                    continue;
                }
                // The first item with an identifier keeps it.
                if (id->isString())
                {
                    // emplace never overwrites, so a later duplicate identifier is ignored.
                    m_identifierMap->texts.emplace(id->asString(), item);
                }
                else if (std::none_of(m_identifierMap->others.begin(), m_identifierMap->others.end(),
                                      [&](const auto& entry) { return entry.first == *id; }))
                {
                    m_identifierMap->others.emplace_back(*id, item);
                }
            }
        }
    }
    // A text identifier searches only the text map: the text "5" never matches an item whose
    // identifier is the number 5.
    if (identifier.isString())
    {
        auto found = m_identifierMap->texts.find(identifier.asString());
        return found == m_identifierMap->texts.end() ? QRNValue() : found->second;
    }
    for (const auto& entry : m_identifierMap->others)
    {
        if (entry.first == identifier)
        {
            return entry.second;
        }
    }
    return QRNValue();
}

QRNArray::const_iterator QRNCollectionObject::begin() const
{
    static const QRNArray s_empty;
    // begin() stores the array so that end() walks the same one; begin() must come first, and each
    // later begin() replaces the stored array.
    m_iterated = items().array();
    return m_iterated ? m_iterated->begin() : s_empty.begin();
}

QRNArray::const_iterator QRNCollectionObject::end() const
{
    static const QRNArray s_empty;
    return m_iterated ? m_iterated->end() : s_empty.end();
}

QRNValue QRNResultArray::itemsWithItemClass(const QRNClass* itemClass) const
{
    QRNValue cached = cacheChildForKey(RESULT_ARRAY_ITEMS_KEY);
    if (!cached.isNil())
    {
        return cached;
    }
    // A JSON that is not an array is handed back as a plain value and is not cached.
    if (!JSON().isArray())
    {
        return QRNValue(JSON());
    }
    // No batch class map is passed, so converted elements build no batch items of their own.
    QRNValue converted = QRNRuntimeCommon::objectFromJSON(JSON(), itemClass, surrogates(), nullptr);
    setCacheChild(converted, RESULT_ARRAY_ITEMS_KEY);
    return converted;
}

Error QRNErrorObject::foundationError() const
{
    const JsonValue* code = JSONValueForKey("code");
    // An absent "code" gives 0; a present one is turned into a number first and then read as
    // int64.
    Error error(kQRNJSONRPCErrorDomain, code ? QRN_EnsureNSNumber(*code).asInt64() : 0);
    // self is null when this object is not owned by a shared_ptr.
    auto self =
        std::static_pointer_cast<QRNErrorObject>(std::const_pointer_cast<QRNObject>(weak_from_this().lock()));
    error.userInfo[kQRNStructuredErrorKey] = self;
    if (const JsonValue* message = JSONValueForKey("message"))
    {
        // A message that is not text is shown through valueDescription: the number 42 gives "42"
        // and the failure reason "(42)".
        std::string text = message->isString() ? message->asString() : valueDescription(*message);
        error.userInfo[kQRNServerErrorStringKey] = text;
        error.userInfo[ERROR_FAILURE_REASON_KEY] = "(" + text + ")";
    }
    return error;
}

std::shared_ptr<QRNErrorObject> QRNErrorObject::underlyingObjectForError(const Error& error)
{
    const std::any* value = error.valueForKey(kQRNStructuredErrorKey);
    // The pointer form of any_cast gives null when the stored type is a different one, so the
    // result is null unless the key holds a shared_ptr to a QRNErrorObject.
    const auto* object = value ? std::any_cast<std::shared_ptr<QRNErrorObject>>(value) : nullptr;
    return object ? *object : nullptr;
}

} // namespace ZORBEL
