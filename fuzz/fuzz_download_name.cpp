// The download names of content items from untrusted catalogue text: a remote Uri with a show id,
// type and instance always gives one plain file name inside the downloads directory, and different
// resources never share a name.

#include "FuzzSupport.h"

#include "core/Uri.h"
#include "libcontent/ContentItem.h"

#include <cstring>
#include <map>
#include <string>
#include <tuple>

using namespace ZORBEL;

namespace
{
bool plainName(const std::string& name)
{
    return !name.empty() && name.size() < 256 && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.find("..") == std::string::npos && name != ".";
}

bool digitsOnly(const std::string& text)
{
    if (text.empty() || text.size() > 20)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Layout: type (4 bytes), instance (8 bytes), then the id up to a NUL, then the Uri text.
    if (size < 12)
        return 0;
    u32 type = 0;
    u64 instance = 0;
    std::memcpy(&type, data, 4);
    std::memcpy(&instance, data + 4, 8);
    const std::string rest(reinterpret_cast<const char*>(data + 12), size - 12);
    const size_t split = rest.find('\0');
    const std::string id = rest.substr(0, split);
    std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);
    text = text.substr(0, text.find('\0'));

    const Uri remote(text.c_str());
    const std::string name = ContentItem::downloadName(String(id.c_str()), type, instance, remote).c_str();
    FUZZ_CHECK(plainName(name));
    FUZZ_CHECK(plainName(name + ".part"));
    const std::string extension = ContentItem::remoteExtension(remote).c_str();
    FUZZ_CHECK(extension.size() <= 16);
    FUZZ_CHECK(extension.find_first_of("/.?#\\") == std::string::npos);
    const std::string stored = std::string("7-1-0") + (extension.empty() ? "" : "." + extension);
    FUZZ_CHECK(plainName(stored));
    ContentItem::isLoopbackUrl(text.c_str());

    // Resources of store ids (up to 20 digits), types, instances and Uri hashes that differ get different
    // names; names seen so far in this process are kept for the comparison.
    if (digitsOnly(id))
    {
        static std::map<std::string, std::tuple<std::string, u32, u64, u32>> s_seen;
        const auto key = std::make_tuple(id, type, instance, remote.hash());
        auto found = s_seen.find(name);
        if (found != s_seen.end())
            FUZZ_CHECK(found->second == key);
        else if (s_seen.size() < 100000)
            s_seen.emplace(name, key);
    }
    return 0;
}
