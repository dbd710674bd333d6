/*
 * Turns a JSON source of shows into a served directory. writeCatalogueUnchecked validates each
 * show in order, packs its story (plus any common directory) into files/ with the signer,
 * optionally draws a gradient poster there and builds the show's catalogue entry. The entries go
 * to catalogue.json, with the signer's certificate beside it. writeCatalogue wraps this so that
 * JSON type errors become an error message, and the first failure stops the run.
 */
#include "packaging/Catalogue.h"

#include "ferrowe/service/linux/PngFile.h"
#include "libcontent/PackageSignature.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace ZORBEL::packaging
{
namespace
{
constexpr unsigned MAX_POSTER_SIDE = 4096;

// Parent of a path: "a/b/c.json" gives "a/b", and a bare file name gives ".".
std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// RFC 3339 in its UTC form "YYYY-MM-DDTHH:MM:SSZ", which every client parses.
bool isDateTime(const std::string& text)
{
    // A 'd' means any digit and every other character must match exactly, so the text has 20
    // characters; fields aren't range-checked, so a month of 99 passes.
    static const char PATTERN[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != sizeof(PATTERN) - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (PATTERN[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != PATTERN[i])
            return false;
    }
    return true;
}

// Sums the sizes of regular files under a directory, leaving symlinks out; a directory that can't
// be opened counts 0.
uint64_t treeSize(const std::string& directory)
{
    uint64_t total = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, ignored))
    {
        if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored))
            total += entry.file_size(ignored);
    }
    return total;
}
} // namespace

bool drawPoster(const std::string& path, unsigned width, unsigned height, uint32_t primary, uint32_t accent,
                std::string& error)
{
    // The 4096 cap bounds the buffer at 4096 × 4096 × 4 bytes, which is 64 MiB.
    if (width == 0 || height == 0 || width > MAX_POSTER_SIDE || height > MAX_POSTER_SIDE)
    {
        error = "a poster's sides must be 1 to 4096 pixels";
        return false;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (unsigned y = 0; y < height; ++y)
    {
        // t runs from 0 at the top row to 255 at the bottom: height 5 gives 0, 63, 127, 191, 255,
        // and height 1 keeps the whole poster at primary.
        const unsigned t = height > 1 ? y * 255 / (height - 1) : 0;
        for (unsigned x = 0; x < width; ++x)
        {
            uint8_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c)
            {
                // Colours are 0xRRGGBB: c = 0, 1, 2 shifts by 16, 8, 0 for red, green, blue.
                const unsigned from = (primary >> (16 - 8 * c)) & 0xFF;
                const unsigned to = (accent >> (16 - 8 * c)) & 0xFF;
                // Linear blend: going from 255 to 0 at t = 127 gives 255 × 128 / 255 = 128.
                pixel[c] = static_cast<uint8_t>((from * (255 - t) + to * t) / 255);
            }
            pixel[3] = 0xFF;
        }
    }
    return writePng(path.c_str(), pixels.data(), width, height, false, error);
}

namespace
{
bool writeCatalogueUnchecked(const CatalogueOptions& options, const Signer& signer, std::string& error)
{
    std::ifstream in(options.source);
    // With exceptions off, an unreadable file or invalid JSON yields a discarded value, which the
    // check below catches.
    const nlohmann::json source = nlohmann::json::parse(in, nullptr, false);
    if (source.is_discarded() || !source.is_object() || !source.contains("shows") ||
        !source["shows"].is_array())
    {
        error = options.source + " is not a catalogue source ({\"shows\": [...]})";
        return false;
    }
    // Story names are resolved against --stories or, when that is empty, against the source file's
    // directory.
    const std::string stories =
        options.storiesDirectory.empty() ? directoryOf(options.source) : options.storiesDirectory;
    std::error_code failed;
    // files/ holds the packages and posters, and the catalogue refers to them by bare file name.
    std::filesystem::create_directories(options.output + "/files", failed);
    if (failed)
    {
        error = "cannot make " + options.output + "/files: " + failed.message();
        return false;
    }
    nlohmann::json shows = nlohmann::json::array();
    for (const nlohmann::json& show : source["shows"])
    {
        if (!show.is_object())
        {
            error = "a show is not an object: " + show.dump();
            return false;
        }
        // Missing colors default to an empty object, so every colour below becomes 0.
        const nlohmann::json colors = show.value("colors", nlohmann::json::object());
        // The date must match isDateTime; an absent date reads as an empty string and fails.
        if (!show.contains("id") || !show["id"].is_number_integer() || !show.contains("name") ||
            !show["name"].is_string() || !show.contains("version") || !show["version"].is_string() ||
            !show.contains("story") || !show["story"].is_string() ||
            !isDateTime(show.value("date", std::string())) || !colors.is_object())
        {
            error =
                "a show needs an integer id, name, version, story and an RFC 3339 UTC date: " + show.dump();
            return false;
        }
        PackOptions packing;
        packing.showId = show["id"].get<int64_t>();
        packing.name = show["name"].get<std::string>();
        packing.version = show["version"].get<std::string>();
        packing.storyDirectory = stories + "/" + show["story"].get<std::string>();
        // The stories' shared directory ("common"), packed beside the story when the show names it.
        if (show.contains("common"))
        {
            // common must be a string accepted by package::isValidShowName before it is joined to
            // the stories path.
            if (!show["common"].is_string() ||
                !package::isValidShowName(show["common"].get<std::string>().c_str()))
            {
                error = "a show's common must name a directory beside the stories: " + show.dump();
                return false;
            }
            packing.commonDirectory = stories + "/" + show["common"].get<std::string>();
        }
        packing.password = options.password;
        const std::string id = std::to_string(packing.showId);
        // For example, name "Demo", id 7 and version "1.2" give "Demo-7-1.2.zip", used both as the
        // path under files/ and as the entry's file.
        const std::string packageName = packing.name + "-" + id + "-" + packing.version + ".zip";
        if (!pack(packing, signer, options.output + "/files/" + packageName, error))
            return false;
        // A missing colour key gives 0; a value that isn't a number throws a JSON type error,
        // which writeCatalogue turns into a refusal.
        const auto colour = [&](const char* key) { return colors.value(key, 0); };
        // sizeInBytesUnpacked adds the common tree's size only when a common directory was packed.
        nlohmann::json entry = {
            {"showID", packing.showId},
            {"showName", packing.name},
            {"releaseDate", show["date"]},
            {"specialBitFlags", show.value("flags", int64_t(0))},
            {"colorScheme",
             {{"accent", colour("accent")},
              {"credits", colour("credits")},
              {"highlight", colour("highlight")},
              {"primary", colour("primary")},
              {"text", colour("text")}}},
            {"package",
             {{"file", packageName},
              {"assetVersion", packing.version},
              {"sizeInBytes", std::filesystem::file_size(options.output + "/files/" + packageName, failed)},
              {"sizeInBytesUnpacked",
               treeSize(packing.storyDirectory) +
                   (packing.commonDirectory.empty() ? 0 : treeSize(packing.commonDirectory))}}},
        };
        if (show.contains("poster"))
        {
            const nlohmann::json& poster = show["poster"];
            const std::string posterName = packing.name + "-" + id + "-poster.png";
            // A missing width or height defaults to 0, which drawPoster refuses with its own
            // message.
            if (!poster.is_object() ||
                !drawPoster(options.output + "/files/" + posterName, poster.value("width", 0u),
                            poster.value("height", 0u), static_cast<uint32_t>(colour("primary")),
                            static_cast<uint32_t>(colour("accent")), error))
            {
                // A non-object poster skips drawPoster and so gets this message when none was set.
                if (error.empty())
                    error = "a poster needs a width and a height";
                return false;
            }
            entry["poster"] = posterName;
        }
        shows.push_back(entry);
    }
    nlohmann::json catalogue = {
        {"latestVersion", source.value("latestVersion", std::string("1.0.0"))},
        {"shows", shows},
    };
    const std::string text = catalogue.dump(2) + "\n";
    // The certificate is written after the catalogue, and a failure of either write makes the
    // result false.
    return writeFile(options.output + "/catalogue.json", reinterpret_cast<const uint8_t*>(text.data()),
                     text.size(), error) &&
           writeFile(options.output + "/package-signer.der", signer.certificate.data(),
                     signer.certificate.size(), error);
}
} // namespace

bool writeCatalogue(const CatalogueOptions& options, const Signer& signer, std::string& error)
{
    // The JSON library reports a value of the wrong type by throwing: the source is outside input,
    // so that is a refusal like any other.
    try
    {
        return writeCatalogueUnchecked(options, signer, error);
    }
    catch (const nlohmann::json::exception& failure)
    {
        error = options.source + ": " + failure.what();
        return false;
    }
}
} // namespace ZORBEL::packaging
