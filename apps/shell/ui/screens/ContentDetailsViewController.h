#pragma once

// The page of one story: its poster behind a scrolling page with the description, the action
// button that downloads, cancels, plays or resumes it, the share and remove buttons and the
// credits, under an app bar with the back button. Swipes move to the neighbouring story of the
// collection the viewer came from. Playing hands the play arguments to the player, which covers
// this screen until it calls back. Main thread only.

#include "shell/core/StoryProtocol.h"
#include "shell/ui/kit/View.h"
#include "shell/ui/screens/PlayerHost.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;

namespace ZORBEL
{

class AlertController;
class Bundle;
class MetaDataCache;
class StoryActions;
class StoryNeighbours;
class Strings;
class TapGestureRecognizer;
class SwipeGestureRecognizer;
class UIAppBar;
class UIStoryActionButton;
class UIStoryCreditsView;
class UIStoryDescriptionView;
class UserSettings;
struct MetaDataItem;

// What the screen works with; nothing here is owned by it, and all of it outlives it.
struct DetailsServices
{
    const Bundle* bundle = nullptr;
    const Strings* strings = nullptr;
    UserSettings* settings = nullptr;
    MetaDataCache* metaData = nullptr;
    StoryActions* actions = nullptr;
    IPlayerHost* player = nullptr;
    // The network flags of the shell's reachability helper.
    std::function<bool()> internetActive;
    std::function<bool()> hostActive;
    QSizeF screenSize{375, 667};
    bool tablet = false;
    // The visible status strip's height; 0 where there is none.
    double statusBarHeight = 0;
};

class ContentDetailsViewController : public View, public StoryProtocol, public PlayerContentDelegate
{
    Q_OBJECT

public:
    static constexpr double PLAYER_DELAY_SECONDS = 0.25;
    static constexpr double SWIPE_SECONDS = 0.5;
    static constexpr double SCROLL_BACK_SECONDS = 0.3;

    explicit ContentDetailsViewController(DetailsServices services, QWidget* parent = nullptr);
    ~ContentDetailsViewController() override;

    // A new story drops a play that has not started yet.
    void setStory(std::shared_ptr<Story> story);
    const std::shared_ptr<Story>& story() const { return m_story; }
    void setPlayImmediately(bool playImmediately, bool resume);
    void resetFlags();
    // The collection whose neighbours the swipes go to, while owner lives.
    void setNeighbours(QObject* owner, StoryNeighbours* neighbours);

    void viewWillAppear();
    void viewWillDisappear();

    // The action button's press.
    void playStory();
    void downloadStory();
    void cancelDownload();
    void showResumeAlert();
    void showEngine(bool resume);
    void removeStory();
    void shareStory();
    void goBack();
    void onViewTap();
    void onViewSwipeLeft();
    void onViewSwipeRight();
    void giftStory() {}
    void buyStory() {}

    // The share text for the mail activity (subject set) or any other; none without a display item.
    std::optional<QString> shareItem(bool mail, QString* subject) const;

    // PlayerContentDelegate
    void contentExit() override;
    void contentEndOfStory() override;

    // StoryProtocol
    void storyAdded(const std::shared_ptr<Story>&) override {}
    void storyRemoved(std::int64_t) override {}
    void storyError(const std::shared_ptr<Story>&) override {}
    void storyMetadataUpdated(const std::shared_ptr<Story>&,
                              const std::shared_ptr<StoryMetaDataObj>&) override
    {
    }
    void storyResourceUpdated(const std::shared_ptr<Story>& story,
                              const std::shared_ptr<ContentResourceObj>& resource) override;
    void downloadState(const std::shared_ptr<Story>& story,
                       const std::shared_ptr<ContentResourceObj>& resource, std::int64_t state) override;
    void downloadProgress(const std::shared_ptr<Story>& story,
                          const std::shared_ptr<ContentResourceObj>& resource, double progress) override;
    void downloadError(const std::shared_ptr<Story>& story,
                       const std::shared_ptr<ContentResourceObj>& resource, std::int64_t errorCode,
                       const std::string& cause) override;

    void layoutSubviews();
    void setPlayButtonByState();
    void updateStoryButtonLocation();

    UIStoryActionButton* playButton() const { return m_playButton; }
    UIStoryDescriptionView* descriptionView() const { return m_descriptionView; }
    UIStoryCreditsView* creditsView() const { return m_creditsView; }
    UIAppBar* appBar() const { return m_appBar; }
    QScrollArea* imageScrollView() const { return m_imageScrollView; }
    QScrollArea* contentScrollView() const { return m_contentScrollView; }
    View* posterView() const { return m_posterView; }
    View* audioImageView() const { return m_audioImageView; }
    View* shareBackgroundView() const { return m_shareBackgroundView; }
    View* shareButton() const { return m_shareButton; }
    View* removeButton() const { return m_removeButton; }
    // The alert shown last, while it is up.
    AlertController* currentAlert() const;
    bool playImmediately() const { return m_playImmediately; }
    bool resumeOverride() const { return m_resumeOverride; }

signals:
    // The back button: whoever pushed the screen takes it away (with its fade).
    void backRequested();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct Action
    {
        std::string title;
        std::function<void()> handler;
    };

    void createSubviews();
    std::shared_ptr<ContentResourceObj> getStoryResource() const;
    std::shared_ptr<MetaDataItem> getMetaDataItem() const;
    QString getStoryFileSizeString() const;
    bool isShownStory(const std::shared_ptr<Story>& story) const;
    void showAlert(const std::string& title, const std::string& message, const std::vector<Action>& actions);
    void startPlayer(std::uint64_t generation, const std::vector<std::string>& arguments,
                     const std::string& path, const std::string& name);
    void dropPendingStart();
    void swipeTo(bool next);
    void onContentScrolled(int value);
    void scrollBothToTop(bool animated);
    QString text(const char* key) const;

    DetailsServices m_services;
    std::shared_ptr<Story> m_story;
    bool m_playImmediately = false;
    bool m_resumeOverride = false;
    double m_lastContentOffset = 0;
    // Bumped by everything that makes a delayed player start stale.
    std::uint64_t m_generation = 0;
    bool m_pendingStart = false;
    bool m_swiping = false;
    QPointer<QObject> m_neighboursOwner;
    StoryNeighbours* m_neighbours = nullptr; // valid while m_neighboursOwner lives
    QPointer<AlertController> m_alert;

    // Children, owned by the widget tree.
    QScrollArea* m_imageScrollView = nullptr;
    QScrollArea* m_contentScrollView = nullptr;
    View* m_imageContent = nullptr;
    View* m_pageContent = nullptr;
    View* m_posterView = nullptr;
    View* m_audioImageView = nullptr;
    UIStoryActionButton* m_playButton = nullptr;
    UIStoryDescriptionView* m_descriptionView = nullptr;
    View* m_shareBackgroundView = nullptr;
    View* m_shareButton = nullptr;
    View* m_removeButton = nullptr;
    UIStoryCreditsView* m_creditsView = nullptr;
    View* m_statusStrip = nullptr;
    UIAppBar* m_appBar = nullptr;
    std::vector<QObject*> m_recognizers; // children of this screen
};

} // namespace ZORBEL
