#pragma once

// The "catalogue" command: packs every show of a source list and writes what the catalogue
// server serves: DIR/catalogue.json, DIR/files/<packages and posters>, DIR/package-signer.der.

#include "packaging/Packager.h"

#include <string>

namespace ZORBEL::packaging
{
struct CatalogueOptions
{
    // The source list (JSON): {"latestVersion": "1.0.0", "shows": [{"id", "name", "version", "date",
    // "flags", "colors": {"accent", "credits", "highlight", "primary", "text"}, "story", "poster":
    // {"width", "height"}}]}. Story directories are relative to storiesDirectory ("" = the source's
    // own directory).
    std::string source;
    std::string storiesDirectory;
    std::string output;
    std::string password;
};

// Draws a show's poster: a vertical blend from its primary to its accent colour (0xRRGGBB).
bool drawPoster(const std::string& path, unsigned width, unsigned height, uint32_t primary, uint32_t accent,
                std::string& error);

bool writeCatalogue(const CatalogueOptions& options, const Signer& signer, std::string& error);
} // namespace ZORBEL::packaging
