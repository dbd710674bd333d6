#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/Types.h"

#include <memory>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace ZORBEL
{
// A story configuration: the story's manifests, each with the device parameters it needs, and
// exclusion rules for devices that must get none. The story player reads one when the command
// line names a configuration instead of a manifest, and streams the first manifest compatible
// with the running device, which is described by its capabilities ("-cap" overrides).
class StoryConfig : public NonCopyable
{
public:
    // One parameter of a bundle. As a configuration parameter it says which device parameters it
    // accepts; the device's own are string and API parameters.
    class IParameter : public NonCopyable
    {
    public:
        enum EKind : u32
        {
            KIND_API = 0,
            KIND_STRING = 1,
            KIND_MATCH = 2,
        };

        IParameter(u32 kind, const char* name) : m_kind(kind), m_name(name) {}
        virtual ~IParameter() = default;
        // Whether this configuration parameter accepts the device's parameter of the same name.
        virtual bool contains(const IParameter* device) const = 0;
        // One message line describing the parameter.
        virtual void print() const = 0;

        const u32 m_kind;
        const String m_name;
    };

    class StringParameter : public IParameter
    {
    public:
        StringParameter(const char* name, const char* value) : IParameter(KIND_STRING, name), m_value(value)
        {
        }
        bool contains(const IParameter* device) const override;
        void print() const override;

        const String m_value;
    };

    // A POSIX extended regular expression that must match somewhere in a device's text.
    class MatchParameter : public IParameter
    {
    public:
        MatchParameter(const char* name, const char* pattern)
            : IParameter(KIND_MATCH, name), m_pattern(pattern)
        {
        }
        bool contains(const IParameter* device) const override;
        void print() const override;

        const String m_pattern;
    };

    // A level range; -1 leaves a bound open.
    class ApiParameter : public IParameter
    {
    public:
        ApiParameter(const char* name, i32 min, i32 max) : IParameter(KIND_API, name), m_min(min), m_max(max)
        {
        }
        bool contains(const IParameter* device) const override;
        void print() const override;

        const i32 m_min;
        const i32 m_max;
    };

    // Parameters by the hash of their names; a later parameter of a name replaces the earlier.
    class ParameterBundle : public NonCopyable
    {
    public:
        // Takes the parameter over.
        void add(std::unique_ptr<IParameter> parameter);
        const IParameter* find(const char* name) const;
        u32 count() const { return m_index.count(); }
        // Every parameter of this bundle finds a device parameter of its name that it accepts.
        bool matches(const ParameterBundle& device) const;
        void clear();

    private:
        std::vector<std::unique_ptr<IParameter>> m_owned;
        THashTable<const IParameter*> m_index{THashTable<const IParameter*>::DEFAULT_BUCKETS};
    };

    struct Manifest
    {
        String url;
        ParameterBundle parameters;
    };

    StoryConfig() = default;

    // Downloads the document and parses it; false when the transfer fails (a stalled server
    // fails when the downloader gives up on it) or the document is not a configuration.
    bool parseConfigRemote(const char* address);
    // Parses a NUL-terminated document, replacing an earlier configuration. False, leaving the
    // configuration invalid, when it does not parse or has no "StoryConfig".
    bool parseConfig(const char* text);
    bool isValid() const { return m_valid; }

    i32 getApiLevel() const { return m_apiLevel; }
    const ParameterBundle& getPermitted() const { return m_permitted; }
    u32 getExclusionCount() const { return static_cast<u32>(m_exclusions.size()); }
    u32 getManifestCount() const { return static_cast<u32>(m_manifests.size()); }
    // Every manifest in document order, compatible or not; null when index is not below the count.
    const Manifest* getManifest(u32 index) const
    {
        return index < m_manifests.size() ? m_manifests[index].get() : nullptr;
    }

    // The manifests compatible with this device, in document order; none when an exclusion
    // matches it. Each call asks the device capabilities anew.
    TArray<const Manifest*> getCompatibleManifests() const;
    u32 getCompatibleManifestCount() const;
    // Empty when index is not below the count.
    String getCompatibleManifestURL(i32 index) const;

    // The running device as parameters: "pellux.os.Build.DEVICE", "pellux.os.Build.BOARD",
    // "pellux.os.Build.MODEL" (text) and "pellux.os.Build.VERSION.SDK_INT" (level), each when the
    // device capabilities hold it.
    static std::unique_ptr<ParameterBundle> getDeviceParameterBundle();

    // A "Param" element as a parameter: "Match" makes a match parameter, else "Value" a string
    // one, else "Min"/"Max" an API one; null without any of them.
    static std::unique_ptr<IParameter> parseXMLElement(const tinyxml2::XMLElement* element);
    // The "Param" children of a "Permit", "Exclusion" or "Manifest" element.
    static void parseParameterBundle(const tinyxml2::XMLElement* element, ParameterBundle& out);

private:
    void reset();

    i32 m_apiLevel = 0;
    ParameterBundle m_permitted;
    std::vector<std::unique_ptr<ParameterBundle>> m_exclusions;
    std::vector<std::unique_ptr<Manifest>> m_manifests;
    bool m_valid = false;
};
} // namespace ZORBEL
