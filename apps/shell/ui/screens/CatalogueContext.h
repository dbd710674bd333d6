#pragma once

// What the catalogue screens read from the rest of the application: the texts, the display
// data, the user settings, the bundle's images, the device, and the application delegate's story
// lookup. Everything is owned elsewhere and outlives the screens.

#include "shell/core/ModelObjects.h"
#include "shell/ui/kit/Style.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace ZORBEL
{

class Bundle;
class ContentDetailsViewController;
class MetaDataCache;
class Strings;
class UserSettings;

struct CatalogueContext
{
    const Strings* strings = nullptr;
    MetaDataCache* metaData = nullptr;
    UserSettings* settings = nullptr;
    const Bundle* bundle = nullptr;
    DeviceProfile device;
    // The first story of the application's list with that id, or none.
    std::function<std::shared_ptr<Story>(std::int64_t)> storyWithId;
    // The application's one details screen, which the screens push; without it (screens tested
    // alone) a stand-in showing the story's name is pushed.
    ContentDetailsViewController* details = nullptr;

    bool isTablet() const { return device.idiom == IDIOM_TABLET; }
};

} // namespace ZORBEL
