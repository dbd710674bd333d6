// Story provider manifests: the shows read (whether or not the whole file was) write back into a
// document that reads as the same shows and version.

#include "FuzzSupport.h"

#include "content/ShowCompare.h"
#include "libcontent/StoryProviderManifest.h"

#include <string>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string s_input = scratchFile("story-provider-manifest.xml");
    static const std::string s_output = scratchFile("rewritten.xml");
    if (!writeFile(s_input, data, size))
        return 0;
    Version version;
    TArray<glintway_show> shows;
    StoryProviderManifest::read(String(s_input.c_str()), version, shows);
    // The text write saves, without its syncs to the disk (they would dominate every run).
    const String text = StoryProviderManifest::print(version, shows);
    FUZZ_CHECK(writeFile(s_output, text.c_str(), text.length()));
    Version versionAgain;
    TArray<glintway_show> again;
    // Everything written is read back whole.
    FUZZ_CHECK(StoryProviderManifest::read(String(s_output.c_str()), versionAgain, again));
    FUZZ_CHECK(versionAgain == version);
    FUZZ_CHECK(again.count() == shows.count());
    for (u32 i = 0; i < shows.count(); ++i)
        FUZZ_CHECK(test::sameShow(shows[i], again[i]));
    return 0;
}
