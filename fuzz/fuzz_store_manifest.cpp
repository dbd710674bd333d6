// Store manifests: every item read lies directly inside the store's contents, and what is read
// writes back into a document that reads as the same list.

#include "FuzzSupport.h"

#include "libcontent/StoreManifest.h"

#include <cstring>
#include <string>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

namespace
{
bool sameItems(const TArray<StoreItem>& a, const TArray<StoreItem>& b)
{
    if (a.count() != b.count())
        return false;
    for (u32 i = 0; i < a.count(); ++i)
    {
        if (!(a[i].id() == b[i].id()) || !(a[i].path() == b[i].path()) ||
            !(a[i].version() == b[i].version()) || a[i].type() != b[i].type())
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string s_input = scratchFile("manifest.xml");
    static const std::string s_output = scratchFile("rewritten.xml");
    // A root that holds nothing, so measuring an item's size finds nothing either.
    static const String s_root(scratchFile("store").c_str());
    if (!writeFile(s_input, data, size))
        return 0;
    TArray<StoreItem> items;
    if (!StoreManifest::read(String(s_input.c_str()), s_root, items))
    {
        FUZZ_CHECK(items.count() == 0);
        return 0;
    }
    const std::string contents = std::string(s_root.c_str()) + "/contents/";
    for (const StoreItem& item : items)
    {
        const char* path = item.path().c_str();
        FUZZ_CHECK(std::strncmp(path, contents.c_str(), contents.size()) == 0);
        const char* name = path + contents.size();
        FUZZ_CHECK(name[0] != '\0' && !std::strchr(name, '/'));
        FUZZ_CHECK(std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0);
    }
    // The text write saves, without its syncs to the disk (they would dominate every run).
    const String text = StoreManifest::print(s_root, items);
    FUZZ_CHECK(writeFile(s_output, text.c_str(), text.length()));
    TArray<StoreItem> again;
    FUZZ_CHECK(StoreManifest::read(String(s_output.c_str()), s_root, again));
    FUZZ_CHECK(sameItems(items, again));
    return 0;
}
