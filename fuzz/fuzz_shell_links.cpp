// The link matcher of the shell's text rows: on any text, every link it finds lies inside the text,
// starts with one of the three allowed schemes, follows the one before it, and is accepted again
// on its own.

#include "FuzzSupport.h"

#include "shell/core/LinkMatcher.h"

#include <string_view>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t previousEnd = 0;
    for (const LinkMatch& link : findLinks(text))
    {
        FUZZ_CHECK(link.start >= previousEnd && link.length <= size && link.start <= size - link.length);
        const std::string_view anchor = text.substr(link.start, link.length);
        FUZZ_CHECK(anchor.starts_with("http://") || anchor.starts_with("https://") ||
                   anchor.starts_with("mailto:"));
        FUZZ_CHECK(isAllowedLink(anchor));
        previousEnd = link.start + link.length;
    }
    return 0;
}
