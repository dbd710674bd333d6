/*
 * Holds the display data of the built-in stories. A constant table of per-story specs is turned
 * into shared read-only items, once per MetaData. Their texts come from Strings by key prefix, and
 * their credits and banner path come from the Bundle. A lookup by content id hands out a fresh
 * copy of the matching item. MetaDataCache builds the table on its first get and keeps it for
 * every later call.
 */
#include "shell/core/MetaData.h"

#include "shell/core/Bundle.h"
#include "shell/core/Strings.h"

namespace ZORBEL
{

namespace
{

// One story's fixed data. The key prefix names its localised strings, and the three offsets fill
// the item's offsets map.
struct ItemSpec
{
    std::int32_t contentId;
    const char* keyPrefix;
    const char* creditsResource;
    const char* resumeImage;
    bool premium;
    float offset5s;
    float offset6;
    float offset6plus;
    Rgb background;
    Rgb play;
    Rgb stop;
    Rgb progressBackground;
};

constexpr ItemSpec SABLO = {.contentId = 3,
                            .keyPrefix = "SABLO",
                            .creditsResource = "/sablo_credits",
                            .resumeImage = "resumeicon_sablo",
                            .premium = false,
                            .offset5s = -90,
                            .offset6 = -105,
                            .offset6plus = -120,
                            .background = {92, 107, 192},
                            .play = {240, 98, 146},
                            .stop = {159, 168, 218},
                            .progressBackground = {78, 92, 167}};

// Takes the spec by value, so the copy gets the new id while SABLO itself keeps id 3.
constexpr ItemSpec withContentId(ItemSpec spec, std::int32_t contentId)
{
    spec.contentId = contentId;
    return spec;
}

// Item 0 repeats item 3 in everything but its id; the details screen falls back to it.
constexpr ItemSpec ITEMS[] = {
    withContentId(SABLO, 0),
    {1,
     "TOLVERIN",
     "/tolverin_credits",
     "resumeicon_tolverin",
     false,
     -130,
     -145,
     -160,
     {130, 119, 23},
     {255, 110, 64},
     {175, 180, 43},
     {130, 119, 23}},
    {2,
     "KESTRAMOND",
     "/kestramond_credits",
     "resumeicon_kestramond",
     false,
     -5,
     -5,
     -5,
     {0, 105, 92},
     {192, 202, 51},
     {38, 166, 154},
     {0, 105, 92}},
    SABLO,
    {4,
     "BRISKEL",
     "/briskel_credits",
     "resumeicon_briskel",
     true,
     -100,
     -115,
     -130,
     {84, 110, 122},
     {255, 152, 0},
     {144, 164, 174},
     {84, 110, 122}},
};

MetaDataItem buildItem(const ItemSpec& spec, const Bundle& bundle, const Strings& strings)
{
    MetaDataItem item;
    item.contentId = spec.contentId;
    // Each text key is the prefix plus a suffix; for example "SABLO" gives "SABLO_NAME".
    const std::string prefix = spec.keyPrefix;
    item.name = strings.get(prefix + "_NAME");
    item.director = strings.get(prefix + "_DIRECTOR");
    item.summary = strings.get(prefix + "_SUMMARY");
    item.studio = strings.get(prefix + "_STUDIO");
    item.genre = strings.get(prefix + "_GENRE");
    item.releaseDate = strings.get(prefix + "_RELEASEDATE");
    item.language = strings.get(prefix + "_LANGUAGE");
    item.credits = bundle.readText(spec.creditsResource, "txt");
    item.premiumContent = spec.premium;
    item.resumeBannerImageName = spec.resumeImage;
    item.resumeBannerImagePath = bundle.imagePath(spec.resumeImage);
    // These keys are the ones offsetKeyForScreen returns, so its result indexes this map.
    item.offsets = {{"5s", spec.offset5s}, {"6", spec.offset6}, {"6plus", spec.offset6plus}};
    item.backgroundColor = spec.background;
    item.buttonColorPlay = spec.play;
    item.buttonColorStop = spec.stop;
    item.progressBGColor = spec.progressBackground;
    return item;
}

} // namespace

// Only these exact point sizes match; any other size, near misses included, falls to "5s".
const char* offsetKeyForScreen(double width, double height)
{
    if (width == 414 && height == 736)
    {
        return "6plus";
    }
    if (width == 375 && height == 667)
    {
        return "6";
    }
    return "5s";
}

MetaData::MetaData(const Bundle& bundle, const Strings& strings)
{
    m_items.reserve(std::size(ITEMS));
    for (const ItemSpec& spec : ITEMS)
    {
        m_items.push_back(std::make_shared<const MetaDataItem>(buildItem(spec, bundle, strings)));
    }
}

std::shared_ptr<MetaDataItem> MetaData::getItemById(std::int64_t id) const
{
    // Only the low 32 bits are compared: a wider id names the same story as its low bits.
    const auto key = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(id)));
    // For example, id 0x100000003 keeps only its low 32 bits, 3, and finds SABLO's item. The five
    // ids differ, so at most one entry matches.
    for (const auto& item : m_items)
    {
        if (item->contentId == key)
        {
            // Copies the stored item, so a caller changing its result never touches the shared
            // read-only table.
            return std::make_shared<MetaDataItem>(*item);
        }
    }
    return nullptr;
}

const MetaData& MetaDataCache::get()
{
    if (!m_table)
    {
        // The returned reference stays valid while this cache lives, since the table is created
        // only here and never replaced.
        m_table = std::make_unique<MetaData>(m_bundle, m_strings);
    }
    return *m_table;
}

} // namespace ZORBEL
