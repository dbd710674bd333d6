// The collector's parser of form-encoded hits (the catalogue server's "/collect" and "/batch"
// bodies) on arbitrary bytes. An accepted body has one hit per line, and each hit's names and values
// written back in form encoding parse to themselves.

#include "FuzzSupport.h"

#include "catalogue/CatalogueServer.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
std::string formEncode(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text)
    {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else
        {
            char escape[4];
            std::snprintf(escape, sizeof(escape), "%%%02X", c);
            out += escape;
        }
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    using Hits = std::vector<std::vector<std::pair<std::string, std::string>>>;
    Hits hits;
    if (!ZORBEL::catalogue::CatalogueServer::parseCollectBody(body, hits))
        return 0;
    size_t lines = 1;
    for (const char c : body)
        lines += c == '\n' ? 1 : 0;
    FUZZ_CHECK(hits.size() == lines);

    std::string again;
    for (const auto& hit : hits)
    {
        if (!again.empty())
            again += '\n';
        std::string line;
        for (const auto& [name, value] : hit)
        {
            if (!line.empty())
                line += '&';
            line += formEncode(name) + "=" + formEncode(value);
        }
        // A line of only separators holds no parameter; it is kept as one.
        again += line.empty() ? "&" : line;
    }
    Hits reparsed;
    FUZZ_CHECK(ZORBEL::catalogue::CatalogueServer::parseCollectBody(again, reparsed));
    FUZZ_CHECK(reparsed == hits);
    return 0;
}
