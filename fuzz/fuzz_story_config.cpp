// The story configuration reader over untrusted documents, with device capabilities taken from
// the input too, so that selection runs every parameter kind (regular expressions included).

#include "FuzzSupport.h"

#include "capabilities/DeviceCapabilities.h"
#include "player/story/StoryConfig.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18)
        return 0;
    // The first line holds "-cap" overrides; the rest is the document.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t newline = text.find('\n');
    const std::string overrides = newline == std::string::npos ? std::string() : text.substr(0, newline);
    const std::string document = newline == std::string::npos ? text : text.substr(newline + 1);

    DeviceCapabilities::create();
    if (DeviceCapabilities* capabilities = DeviceCapabilities::get())
        capabilities->parse(overrides.c_str());
    StoryConfig config;
    if (config.parseConfig(document.c_str()))
    {
        const TArray<const StoryConfig::Manifest*> compatible = config.getCompatibleManifests();
        if (compatible.count() > config.getManifestCount())
            std::abort();
        if (compatible.count() && !(config.getCompatibleManifestURL(0) == compatible[0]->url))
            std::abort();
    }
    DeviceCapabilities::destroy();
    return 0;
}
