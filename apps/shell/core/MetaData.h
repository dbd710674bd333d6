#pragma once

// The built-in display data of the five known stories: localised texts, credits, the resume
// banner's image, per-screen layout offsets and theme colours, keyed by the story's content id.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZORBEL
{

class Bundle;
class Strings;

struct Rgb
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct MetaDataItem
{
    std::int32_t contentId = 0;
    std::string name;
    std::string director;
    // The credits file's text; none when it is missing or unreadable.
    std::optional<std::string> credits;
    std::string summary;
    std::string studio;
    std::string genre;
    std::string releaseDate;
    std::string language;
    bool premiumContent = false;
    // The resume banner's image in the bundle; none when absent.
    std::optional<std::string> resumeBannerImagePath;
    std::string resumeBannerImageName;
    // Layout offsets of the details screen by screen class: "5s", "6", "6plus".
    std::map<std::string, float> offsets;
    Rgb backgroundColor;
    Rgb buttonColorPlay;
    Rgb buttonColorStop;
    Rgb progressBGColor;
};

// The screen class whose offset applies: "6plus" on 414 x 736 points, "6" on 375 x 667, else "5s".
const char* offsetKeyForScreen(double width, double height);

class MetaData
{
public:
    // Builds the five items (content ids 0 to 4) from the bundle's texts, credits and images.
    MetaData(const Bundle& bundle, const Strings& strings);

    const std::vector<std::shared_ptr<const MetaDataItem>>& metaData() const { return m_items; }

    // A new copy of the first item whose content id equals the low 32 bits of id; null when none.
    std::shared_ptr<MetaDataItem> getItemById(std::int64_t id) const;

private:
    std::vector<std::shared_ptr<const MetaDataItem>> m_items;
};

// Keeps one table once it is built: the texts and credits files are read on the first lookup only.
class MetaDataCache
{
public:
    MetaDataCache(const Bundle& bundle, const Strings& strings) : m_bundle(bundle), m_strings(strings) {}

    const MetaData& get();
    std::shared_ptr<MetaDataItem> getItemById(std::int64_t id) { return get().getItemById(id); }

private:
    const Bundle& m_bundle;   // not owned
    const Strings& m_strings; // not owned
    std::unique_ptr<MetaData> m_table;
};

} // namespace ZORBEL
