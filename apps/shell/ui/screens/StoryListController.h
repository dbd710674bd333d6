#pragma once

// A plain list of stories for the side menu's Browse and My stories rows: one line per story
// with its name and what state it is in. Browse shows every story, My stories the installed
// ones. Choosing a line asks for the story (install when it is not installed). It follows the
// application delegate's story list as a story listener; main thread.

#include "shell/core/StoryProtocol.h"
#include "shell/ui/screens/MenuItemViewController.h"

#include <functional>
#include <memory>
#include <vector>

class QListWidget;

namespace ZORBEL
{

class Strings;

class StoryListController : public MenuItemViewController, public StoryProtocol
{
    Q_OBJECT

public:
    enum EFilter : int
    {
        FILTER_ALL = 0,
        FILTER_INSTALLED = 1,
    };
    using ChooseFunction = std::function<void(const std::shared_ptr<Story>&)>;

    // menuTitleKey names the row in the menu and the title in the bar.
    StoryListController(EFilter filter, const QString& menuTitleKey, const Strings& strings,
                        ChooseFunction choose, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }
    // The lines as shown, for tests and the window's walk.
    QStringList lines() const;

    void storyAdded(const std::shared_ptr<Story>& story) override;
    void storyRemoved(std::int64_t storyId) override;
    void storyError(const std::shared_ptr<Story>& story) override;
    void storyMetadataUpdated(const std::shared_ptr<Story>& story,
                              const std::shared_ptr<StoryMetaDataObj>& metadata) override;
    void storyResourceUpdated(const std::shared_ptr<Story>& story,
                              const std::shared_ptr<ContentResourceObj>& resource) override;
    void downloadState(const std::shared_ptr<Story>& story,
                       const std::shared_ptr<ContentResourceObj>& resource, std::int64_t state) override;
    void downloadProgress(const std::shared_ptr<Story>& story,
                          const std::shared_ptr<ContentResourceObj>& resource, double progress) override;
    void downloadError(const std::shared_ptr<Story>& story,
                       const std::shared_ptr<ContentResourceObj>& resource, std::int64_t errorCode) override;

protected:
    void layoutSubviews() override;

private:
    void refresh();
    bool shows(const Story& story) const;
    QString lineOf(const Story& story) const;
    void onActivated(int row);

    EFilter m_filter;
    const Strings& m_strings; // not owned
    ChooseFunction m_choose;
    QListWidget* m_list;
    std::vector<std::shared_ptr<Story>> m_stories;
    // Progress of stories being downloaded, by handle, 0 to 1.
    std::vector<std::pair<std::uint64_t, double>> m_progress;
    // The stories of the rows, in row order.
    std::vector<std::shared_ptr<Story>> m_rows;
};

} // namespace ZORBEL
