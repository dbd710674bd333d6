#pragma once

// What the catalogue screens' tests share: the bundle's texts and images, the display data, user
// settings in memory, the application's story list as the screens look stories up in it, and
// flat-colour posters written to a temporary directory.

#include "shell/core/Bundle.h"
#include "shell/core/MetaData.h"
#include "shell/core/Strings.h"
#include "shell/core/UserSettings.h"
#include "shell/ui/screens/CatalogueContext.h"

#include "support/ShellStories.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZORBEL::test
{

class MemorySettingsStore : public ISettingsStore
{
public:
    std::int64_t readInteger(const std::string& key) const override
    {
        const auto it = m_integers.find(key);
        return it == m_integers.end() ? 0 : it->second;
    }
    bool readBool(const std::string& key) const override { return readInteger(key) != 0; }
    void writeInteger(const std::string& key, std::int64_t value) override { m_integers[key] = value; }
    void writeBool(const std::string& key, bool value) override { m_integers[key] = value ? 1 : 0; }

private:
    std::map<std::string, std::int64_t> m_integers;
};

struct CatalogueFixture
{
    CatalogueFixture()
        : bundle(ZORBEL_SHELL_RESOURCES, ZORBEL_SHELL_IMAGES), metaData(bundle, strings), settings(store)
    {
        strings.load(ZORBEL_SHELL_RESOURCES "/strings", "en");
        context.strings = &strings;
        context.metaData = &metaData;
        context.settings = &settings;
        context.bundle = &bundle;
        context.device.size = QSizeF(375, 667);
        context.storyWithId = [this](std::int64_t id) -> std::shared_ptr<Story>
        {
            for (const auto& story : stories)
            {
                if (story->getStoryId() == id)
                {
                    return story;
                }
            }
            return nullptr;
        };
    }

    // A flat poster of that colour, as the packaging tool draws them.
    std::string poster(const std::string& name, const QColor& colour, int width = 320, int height = 480)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = dir.file(name + ".png");
        image.save(QString::fromStdString(path), "PNG");
        return path;
    }

    // A story the application knows (storyWithId finds it).
    std::shared_ptr<Story> known(std::uint64_t handle, std::int64_t id, std::int64_t state = STORY_STATE_NONE,
                                 const std::string& posterPath = {})
    {
        auto story = shellStory(handle, id, state, posterPath);
        stories.push_back(story);
        return story;
    }

    TempDir dir;
    Strings strings;
    Bundle bundle;
    MetaDataCache metaData;
    MemorySettingsStore store;
    UserSettings settings;
    std::vector<std::shared_ptr<Story>> stories;
    CatalogueContext context;
};

} // namespace ZORBEL::test
