/*
 * Reads a story configuration from XML and chooses the manifests a device may stream. parseConfig
 * resets everything, then fills the permitted bundle, one bundle per exclusion and one per
 * manifest from "Param" elements. getCompatibleManifests builds the device's bundle from its
 * capabilities and tests it against the exclusions first, then against each manifest. A bundle
 * matches when each of its parameters finds a device parameter of that name and accepts it through
 * its own contains().
 */
#include "player/story/StoryConfig.h"

#include "capabilities/CapabilityTypes.h"
#include "capabilities/DeviceCapabilities.h"
#include "core/Buffer.h"
#include "core/Log.h"
#include "player/story/DocumentDownload.h"
#include "player/story/XmlNumber.h"

#include <tinyxml2.h>

#include <regex.h>

#include <climits>
#include <cstring>

namespace ZORBEL
{
namespace
{
// Levels outside i32 are clamped, so a huge bound stays a bound rather than wrapping to -1.
i32 toLevel(const char* text)
{
    // Example: "3000000000" parses above INT_MAX and becomes 2147483647.
    const i64 value = parseXmlNumber(text);
    if (value < INT_MIN)
        return INT_MIN;
    return value > INT_MAX ? INT_MAX : static_cast<i32>(value);
}

// Returns the first item element inside the first list element; null when the parent, the list or
// the item is missing, so later lists of the same name are never read.
const tinyxml2::XMLElement* first(const tinyxml2::XMLElement* parent, const char* list, const char* item)
{
    const tinyxml2::XMLElement* element = parent ? parent->FirstChildElement(list) : nullptr;
    return element ? element->FirstChildElement(item) : nullptr;
}
} // namespace

bool StoryConfig::StringParameter::contains(const IParameter* device) const
{
    return device && device->m_kind == KIND_STRING &&
           static_cast<const StringParameter*>(device)->m_value == m_value;
}

void StoryConfig::StringParameter::print() const
{
    Log::message("Param String %s, value: %s", m_name.c_str(), m_value.c_str());
}

bool StoryConfig::MatchParameter::contains(const IParameter* device) const
{
    // Names must agree. Against another match parameter only the pattern text is compared; against
    // a string parameter the pattern is compiled and run on the device's value.
    if (!device || !(device->m_name == m_name))
        return false;
    if (device->m_kind == KIND_MATCH)
        return static_cast<const MatchParameter*>(device)->m_pattern == m_pattern;
    if (device->m_kind != KIND_STRING)
        return false;
    regex_t expression;
    // An invalid pattern never matches.
    if (regcomp(&expression, m_pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    // REG_NOSUB with no match array: only whether the pattern matches counts, not where.
    const bool matched = regexec(&expression, static_cast<const StringParameter*>(device)->m_value.c_str(), 0,
                                 nullptr, 0) == 0;
    regfree(&expression);
    return matched;
}

void StoryConfig::MatchParameter::print() const
{
    Log::message("Param Match %s, match: %s", m_name.c_str(), m_pattern.c_str());
}

// Device levels arrive with min equal to max. Example: a configuration with Min 21 and Max 28
// accepts a device at 24, rejects one at 19 (below the minimum) and one at 30 (above the maximum);
// -1 on either side skips that bound.
bool StoryConfig::ApiParameter::contains(const IParameter* device) const
{
    if (!device || device->m_kind != KIND_API)
        return false;
    const ApiParameter* level = static_cast<const ApiParameter*>(device);
    if (m_min != -1 && level->m_min != -1 && level->m_min < m_min)
        return false;
    if (m_max != -1 && level->m_max != -1 && level->m_max > m_max)
        return false;
    return true;
}

void StoryConfig::ApiParameter::print() const
{
    Log::message("Param API level %s, min: %i, max: %i", m_name.c_str(), m_min, m_max);
}

void StoryConfig::ParameterBundle::add(std::unique_ptr<IParameter> parameter)
{
    if (!parameter)
        return;
    // The index holds a raw pointer while m_owned keeps the object alive; a second parameter of
    // the same name takes over the index entry while the first stays owned.
    m_index.insert(hashstr(parameter->m_name.c_str()), parameter.get());
    m_owned.push_back(std::move(parameter));
}

const StoryConfig::IParameter* StoryConfig::ParameterBundle::find(const char* name) const
{
    const IParameter* parameter = nullptr;
    return m_index.find(hashstr(name ? name : ""), &parameter) ? parameter : nullptr;
}

// An empty bundle matches every device; the loop walks every bucket, so each indexed parameter is
// checked once.
bool StoryConfig::ParameterBundle::matches(const ParameterBundle& device) const
{
    const THashTable<const IParameter*>& index = m_index;
    for (u32 b = 0; b < index.bucketCount(); ++b)
    {
        for (const auto& entry : index.bucket(b))
        {
            const IParameter* wanted = entry.value;
            const IParameter* held = device.find(wanted->m_name.c_str());
            if (!held || !wanted->contains(held))
                return false;
        }
    }
    return true;
}

void StoryConfig::ParameterBundle::clear()
{
    m_index.clear();
    m_owned.clear();
}

// A Param without "Name" gets the empty name. With none of Match, Value, Min or Max it yields
// null, which add() drops.
std::unique_ptr<StoryConfig::IParameter> StoryConfig::parseXMLElement(const tinyxml2::XMLElement* element)
{
    if (!element)
        return nullptr;
    const char* name = element->Attribute("Name");
    name = name ? name : "";
    if (const char* pattern = element->Attribute("Match"))
        return std::make_unique<MatchParameter>(name, pattern);
    if (const char* value = element->Attribute("Value"))
        return std::make_unique<StringParameter>(name, value);
    const char* min = element->Attribute("Min");
    const char* max = element->Attribute("Max");
    if (min || max)
        return std::make_unique<ApiParameter>(name, min ? toLevel(min) : -1, max ? toLevel(max) : -1);
    return nullptr;
}

void StoryConfig::parseParameterBundle(const tinyxml2::XMLElement* element, ParameterBundle& out)
{
    if (!element)
        return;
    for (const tinyxml2::XMLElement* p = element->FirstChildElement("Param"); p;
         p = p->NextSiblingElement("Param"))
        out.add(parseXMLElement(p));
}

bool StoryConfig::parseConfigRemote(const char* address)
{
    Buffer document;
    if (!DocumentDownload::fetch(address, document))
    {
        reset();
        return false;
    }
    // fetch leaves a NUL after the body, so the buffer reads as a C string.
    return parseConfig(reinterpret_cast<const char*>(document.data()));
}

bool StoryConfig::parseConfig(const char* text)
{
    // Resetting first means every failure below leaves the configuration invalid and empty.
    reset();
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!text || document.Parse(text) != tinyxml2::XML_SUCCESS)
    {
        Log::error("StoryConfig: the document does not parse (%s)", text ? document.ErrorStr() : "no text");
        return false;
    }
    const tinyxml2::XMLElement* root = document.FirstChildElement("StoryConfig");
    if (!root)
    {
        Log::error("StoryConfig: the document has no \"StoryConfig\"");
        return false;
    }
    if (const tinyxml2::XMLElement* api = root->FirstChildElement("ZorbelAPI"))
        m_apiLevel = toLevel(api->Attribute("zorbelApiLevel"));
    // Only the first Permit of the first Permitted list is read.
    parseParameterBundle(first(root, "Permitted", "Permit"), m_permitted);
    for (const tinyxml2::XMLElement* e = first(root, "Exclusions", "Exclusion"); e;
         e = e->NextSiblingElement("Exclusion"))
    {
        auto bundle = std::make_unique<ParameterBundle>();
        parseParameterBundle(e, *bundle);
        m_exclusions.push_back(std::move(bundle));
    }
    // A manifest without a URL keeps an empty one; its parameters are the Manifest element's Param
    // children.
    for (const tinyxml2::XMLElement* e = first(root, "Manifests", "Manifest"); e;
         e = e->NextSiblingElement("Manifest"))
    {
        auto manifest = std::make_unique<Manifest>();
        const char* url = e->Attribute("URL");
        manifest->url = url ? url : "";
        parseParameterBundle(e, manifest->parameters);
        m_manifests.push_back(std::move(manifest));
    }
    m_valid = true;
    return true;
}

// The device bundle is built anew on each call, so capability changes between calls are seen.
TArray<const StoryConfig::Manifest*> StoryConfig::getCompatibleManifests() const
{
    TArray<const Manifest*> compatible;
    const std::unique_ptr<ParameterBundle> device = getDeviceParameterBundle();
    // An exclusion without parameters matches every device.
    for (const std::unique_ptr<ParameterBundle>& exclusion : m_exclusions)
    {
        // Any matching exclusion returns the empty list before any manifest is tested.
        if (exclusion->matches(*device))
            return compatible;
    }
    for (const std::unique_ptr<Manifest>& manifest : m_manifests)
    {
        if (manifest->parameters.matches(*device))
            compatible.pushBack(manifest.get());
    }
    return compatible;
}

u32 StoryConfig::getCompatibleManifestCount() const
{
    return getCompatibleManifests().count();
}

String StoryConfig::getCompatibleManifestURL(i32 index) const
{
    const TArray<const Manifest*> compatible = getCompatibleManifests();
    // Negative and too-large indexes both give the empty string; the list is rebuilt for this
    // call.
    if (index < 0 || static_cast<u32>(index) >= compatible.count())
        return String();
    return compatible[static_cast<u32>(index)]->url;
}

std::unique_ptr<StoryConfig::ParameterBundle> StoryConfig::getDeviceParameterBundle()
{
    auto bundle = std::make_unique<ParameterBundle>();
    // Without capabilities the bundle is empty, so only manifests without parameters can match,
    // and exclusions with parameters cannot.
    const DeviceCapabilities* capabilities = DeviceCapabilities::get();
    if (!capabilities)
        return bundle;
    const CapabilityType texts[] = {PELLUX_OS_BUILD_DEVICE, PELLUX_OS_BUILD_BOARD, PELLUX_OS_BUILD_MODEL};
    for (CapabilityType type : texts)
    {
        if (capabilities->hasCapability(type))
            bundle->add(std::make_unique<StringParameter>(
                CapabilityTypes::capEnumToString(type).c_str(),
                capabilities->getCapability<String>(type, String()).c_str()));
    }
    if (capabilities->hasCapability(PELLUX_OS_BUILD_VERSION_SDK_INT))
    {
        const String text = capabilities->getCapability<String>(PELLUX_OS_BUILD_VERSION_SDK_INT, String());
        // The SDK level is a single value stored as both bounds, so a configuration range tests it
        // from either side.
        const i32 level = toLevel(text.c_str());
        bundle->add(std::make_unique<ApiParameter>(
            CapabilityTypes::capEnumToString(PELLUX_OS_BUILD_VERSION_SDK_INT).c_str(), level, level));
    }
    return bundle;
}

void StoryConfig::reset()
{
    m_apiLevel = 0;
    m_permitted.clear();
    m_exclusions.clear();
    m_manifests.clear();
    m_valid = false;
}
} // namespace ZORBEL
