/*
 * Shows one story's details. The poster sits in a back scroll area, and a front scroll area with
 * the same frame holds the page: description, share band, play button and credits. Scrolling the
 * page moves the poster area by parallax and sets the app bar's state. setStory and
 * setPlayImmediately prepare the screen, and viewWillAppear loads the story's data, lays
 * everything out and may start playing. Playing runs from playStory to a download, a cancel, the
 * resume question or showEngine; showEngine marks PlayerState and queues startPlayer after a
 * delay, which m_pendingStart and m_generation let dropPendingStart cancel. Swipes replace the
 * story with a neighbour's, and story callbacks act only on the shown story.
 */
#include "shell/ui/screens/ContentDetailsViewController.h"

#include "core/Log.h"
#include "shell/core/DetailsLayout.h"
#include "shell/core/DetailsText.h"
#include "shell/core/DownloadGate.h"
#include "shell/core/MetaData.h"
#include "shell/core/ModelObjects.h"
#include "shell/core/PlayArguments.h"
#include "shell/core/Strings.h"
#include "shell/core/UserSettings.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/MainQueue.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/UrlOpener.h"
#include "shell/ui/screens/DetailsImages.h"
#include "shell/ui/screens/ImageView.h"
#include "shell/ui/screens/PlayerState.h"
#include "shell/ui/screens/StoryActions.h"
#include "shell/ui/screens/UIAppBar.h"
#include "shell/ui/screens/UIStoryActionButton.h"
#include "shell/ui/screens/UIStoryCreditsView.h"
#include "shell/ui/screens/UIStoryDescriptionView.h"

#include <QApplication>
#include <QClipboard>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>

#include <algorithm>

namespace ZORBEL
{

namespace
{
// Resource types passed to getResource and compared with a resource's type().
constexpr std::int64_t PACKAGE_TYPE = 1;
constexpr std::int64_t POSTER_TYPE = 2;
// Height layoutSubviews gives both band buttons before place fits them to the band.
constexpr double BAND_HEIGHT = 80;

QColor toColour(const Rgb& rgb)
{
    return QColor(rgb.r, rgb.g, rgb.b);
}

QRectF toRect(const LayoutRect& rect)
{
    return QRectF(rect.x, rect.y, rect.width, rect.height);
}

// A button of the share band: its image with its title under it, white, and a touch area reaching
// well beyond it.
class BandButton : public View
{
public:
    // The title lets mouse events through to the button, and the negative hit-test insets widen
    // its touch area by 50 at the sides and bottom and 20 at the top.
    BandButton(const QImage& image, const QString& title, QWidget* parent) : View(parent), m_image(image)
    {
        m_title = new QLabel(title, this);
        m_title->setTextFormat(Qt::PlainText);
        m_title->setFont(regularFont(14));
        m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_title->setStyleSheet(QStringLiteral("color: white; background: transparent"));
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        setHitTestEdgeInsets(QMarginsF(-50, -20, -50, -50));
    }

    // The image is centred on (centreX, centreY) of the band, the title under the larger of the two
    // band images. A widget clips its children, so the button is as tall as the band and as wide as
    // its title, and nothing of either is cut.
    void place(double centreX, double centreY, double width, double height)
    {
        // Example: a title 60 wide gives 68 with the margin; with an image width of 44 the frame
        // is 68 wide and its left edge lies 34 left of centreX, so the title fits unclipped.
        const double titleWidth = m_title->sizeHint().width() + TITLE_MARGIN;
        const double frameWidth = std::max(width, titleWidth);
        setFrame(QRectF(centreX - frameWidth / 2, 0, frameWidth, height));
        // Images of different heights share one centre, and the title sits a fixed distance under
        // the tallest image, so the titles of both buttons line up.
        m_imageTop = centreY - m_image.height() / 2.0;
        m_title->setGeometry(
            QRectF(0, centreY + TALLEST_IMAGE / 2.0 + TITLE_GAP, frameWidth, TITLE_HEIGHT).toAlignedRect());
    }

protected:
    void paintContent(QPainter& painter) override
    {
        if (!m_image.isNull())
        {
            // Centred horizontally, as the frame may be wider than the image.
            painter.drawImage(QPointF((width() - m_image.width()) / 2.0, m_imageTop), m_image);
        }
    }

private:
    static constexpr double TALLEST_IMAGE = 44;
    static constexpr double TITLE_GAP = 4;
    static constexpr double TITLE_HEIGHT = 20;
    static constexpr double TITLE_MARGIN = 8;

    QImage m_image;
    QLabel* m_title;
    double m_imageTop = 0;
};

// No scroll bars show, yet their values still carry the scrolling that onContentScrolled and
// scrollBothToTop set. The contents are not resized, so the content frames from layoutSubviews
// give the scroll ranges, and the transparent front area lets the poster behind show through.
QScrollArea* makeScrollArea(QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(false);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    return area;
}
} // namespace

ContentDetailsViewController::ContentDetailsViewController(DetailsServices services, QWidget* parent)
    : View(parent), m_services(std::move(services))
{
    // The screen takes the full screen size from its services; subviews are built at once and laid
    // out later by viewWillAppear.
    setFrame(QRectF(QPointF(0, 0), m_services.screenSize));
    setBackgroundColor(Qt::black);
    createSubviews();
}

ContentDetailsViewController::~ContentDetailsViewController()
{
    // A start that can no longer run must not leave the one-player mark set.
    dropPendingStart();
}

void ContentDetailsViewController::createSubviews()
{
    // The image area is created first, so the page area created next lies above it and the poster
    // shows behind the page.
    m_imageScrollView = makeScrollArea(this);
    m_imageContent = new View();
    m_posterView = new ImageView(m_imageContent, true);
    auto* audio = new ImageView(m_imageContent);
    audio->setImage(bundleImage(*m_services.bundle, "audio_icon"));
    // Hidden until viewWillAppear decides from the story's content id.
    audio->hide();
    m_audioImageView = audio;
    m_imageScrollView->setWidget(m_imageContent);

    m_contentScrollView = makeScrollArea(this);
    m_pageContent = new View();
    m_descriptionView = new UIStoryDescriptionView(*m_services.strings, m_pageContent);
    m_shareBackgroundView = new View(m_pageContent);
    m_shareBackgroundView->setBackgroundColor(QColor(0, 0, 0, 51));
    m_shareButton =
        new BandButton(bundleImage(*m_services.bundle, "ShareImage"), text("SHARE"), m_shareBackgroundView);
    m_removeButton = new BandButton(bundleImage(*m_services.bundle, "RemoveStoryImage"), text("REMOVE_STORY"),
                                    m_shareBackgroundView);
    // Hidden until updateStoryButtonLocation decides whether the remove button belongs in the
    // band.
    m_removeButton->hide();
    connect(m_shareButton, &View::tapped, this, &ContentDetailsViewController::shareStory);
    connect(m_removeButton, &View::tapped, this, &ContentDetailsViewController::removeStory);
    m_playButton = new UIStoryActionButton(
        *m_services.bundle, *m_services.strings, [this] { playStory(); }, m_pageContent);
    m_creditsView = new UIStoryCreditsView(*m_services.strings, m_pageContent);
    m_contentScrollView->setWidget(m_pageContent);
    // setWidget turns the contents' background fill on (Qt's light window grey), which would hide
    // the poster under the page and the black around it.
    m_imageContent->setAutoFillBackground(false);
    m_pageContent->setAutoFillBackground(false);
    connect(m_contentScrollView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ContentDetailsViewController::onContentScrolled);

    // Both viewports take the same tap and swipe gestures, so either area answers them.
    for (QScrollArea* area : {m_imageScrollView, m_contentScrollView})
    {
        m_recognizers.push_back(
            new TapGestureRecognizer(area->viewport(), [this](GestureRecognizer&) { onViewTap(); }));
        m_recognizers.push_back(new SwipeGestureRecognizer(
            area->viewport(), SWIPE_DIRECTION_LEFT, [this](GestureRecognizer&) { onViewSwipeLeft(); }));
        m_recognizers.push_back(new SwipeGestureRecognizer(
            area->viewport(), SWIPE_DIRECTION_RIGHT, [this](GestureRecognizer&) { onViewSwipeRight(); }));
    }

    // A status strip is made only when the services report a status bar height.
    if (m_services.statusBarHeight > 0)
    {
        m_statusStrip =
            new View(QRectF(0, 0, m_services.screenSize.width(), m_services.statusBarHeight), this);
        m_statusStrip->setBackgroundColor(QColor(50, 50, 50, 128));
    }
    // Created last, the app bar lies above both scroll areas.
    m_appBar = new UIAppBar(*m_services.bundle, this);
    connect(m_appBar, &UIAppBar::backPressed, this, &ContentDetailsViewController::goBack);
}

// Needs m_services.strings; the key is looked up as given.
QString ContentDetailsViewController::text(const char* key) const
{
    return QString::fromStdString(m_services.strings->get(key));
}

void ContentDetailsViewController::setStory(std::shared_ptr<Story> story)
{
    // A start queued for the previous story must not run once the story changes.
    dropPendingStart();
    m_story = std::move(story);
    // Clears the play request, so setPlayImmediately must follow setStory for viewWillAppear to
    // see it.
    resetFlags();
    m_appBar->initializeState();
}

void ContentDetailsViewController::setPlayImmediately(bool playImmediately, bool resume)
{
    // Read by the next viewWillAppear; viewWillDisappear and setStory clear both flags.
    m_playImmediately = playImmediately;
    m_resumeOverride = resume;
}

void ContentDetailsViewController::resetFlags()
{
    m_playImmediately = false;
    m_resumeOverride = false;
}

void ContentDetailsViewController::setNeighbours(QObject* owner, StoryNeighbours* neighbours)
{
    m_neighboursOwner = owner;
    m_neighbours = neighbours;
}

std::shared_ptr<ContentResourceObj> ContentDetailsViewController::getStoryResource() const
{
    // The story's first package resource, or null.
    return m_story ? m_story->getResource(PACKAGE_TYPE, 0) : nullptr;
}

std::shared_ptr<MetaDataItem> ContentDetailsViewController::getMetaDataItem() const
{
    if (!m_story || !m_services.metaData)
    {
        return nullptr;
    }
    std::shared_ptr<MetaDataItem> item = m_services.metaData->getItemById(m_story->getStoryId());
    // An item for the story's id wins; otherwise the item with id 0 is used. Null comes only when
    // neither exists or there is no story or metadata.
    return item ? item : m_services.metaData->getItemById(0);
}

QString ContentDetailsViewController::getStoryFileSizeString() const
{
    const std::shared_ptr<StoryMetaDataObj> metadata = m_story ? m_story->getMetaData() : nullptr;
    // Without metadata the size string is built from 0.
    return QString::fromStdString(
        storySizeString(metadata ? metadata->size() : 0, m_services.strings->get("MB")));
}

bool ContentDetailsViewController::isShownStory(const std::shared_ptr<Story>& story) const
{
    // Compared by id, so a different Story object for the same story counts as shown; both must be
    // non-null.
    return m_story && story && story->getStoryId() == m_story->getStoryId();
}

void ContentDetailsViewController::viewWillAppear()
{
    const std::shared_ptr<MetaDataItem> item = getMetaDataItem();
    // -1 stands for no item and matches neither content id tested below.
    const std::int32_t contentId = item ? item->contentId : -1;
    setBackgroundColor(contentId == 1 ? Qt::white : Qt::black);
    m_audioImageView->setVisible(contentId == 4);
    m_playButton->showFreeBanner(contentId == 4);

    QImage poster;
    // The poster comes from the poster resource's local file when it loads, otherwise from the
    // bundle's template.
    if (const auto resource = m_story ? m_story->getResource(POSTER_TYPE, 0) : nullptr)
    {
        const std::string path = pathOfLocalUri(resource->localUri());
        if (!path.empty())
        {
            poster = QImage(QString::fromStdString(path));
        }
    }
    if (poster.isNull())
    {
        poster = bundleImage(*m_services.bundle, "poster_template");
    }
    static_cast<ImageView*>(m_posterView)->setImage(poster);

    if (item)
    {
        m_appBar->setViewColor(toColour(item->backgroundColor));
        m_appBar->setTitle(QString::fromStdString(item->name));
    }
    m_appBar->setViewState(APP_BAR_STATE_BACK_ONLY);
    const QString size = getStoryFileSizeString();
    if (item)
    {
        m_descriptionView->setStoryData(*item, size);
        m_creditsView->setStoryData(*item);
    }
    m_playButton->setStoryData(size);
    setPlayButtonByState();
    // Layout follows setImage because it reads the poster's and the icon's image sizes.
    layoutSubviews();

    // Setting the scroll values can fire onContentScrolled and change the bar, so the bar is reset
    // and set back to back-only after it.
    scrollBothToTop(false);
    m_lastContentOffset = 0;
    m_appBar->initializeState();
    m_appBar->setViewState(APP_BAR_STATE_BACK_ONLY);

    if (m_playImmediately)
    {
        // A resume request skips the play button's checks and goes straight to the engine,
        // resuming; otherwise it behaves as a press of the play button.
        if (m_resumeOverride)
        {
            showEngine(true);
        }
        else
        {
            playStory();
        }
    }
}

void ContentDetailsViewController::viewWillDisappear()
{
    resetFlags();
    dropPendingStart();
}

void ContentDetailsViewController::hideEvent(QHideEvent* event)
{
    // The window being minimised is not the screen leaving.
    if (!event->spontaneous())
    {
        // Only a hide the application makes drops a pending start; spontaneous ones come from the
        // window system.
        dropPendingStart();
    }
    View::hideEvent(event);
}

// Builds DetailsLayoutInput from the screen, the item's poster offset for this screen size (0
// without one) and the two images' sizes; a null image reports a size of 0. Both scroll areas get
// the same frame, and the image content's height sets the poster's scroll range. The page content
// ends at the credits' bottom, which sets the page's range. The band hangs under the description's
// frame as actually laid out, and the credits hang under the band.
void ContentDetailsViewController::layoutSubviews()
{
    const QSizeF screen = m_services.screenSize;
    DetailsLayoutInput input;
    input.screen = {0, 0, screen.width(), screen.height()};
    input.statusBarHeight = m_services.statusBarHeight;
    input.tablet = m_services.tablet;
    const std::shared_ptr<MetaDataItem> item = getMetaDataItem();
    if (item)
    {
        const auto offset = item->offsets.find(offsetKeyForScreen(screen.width(), screen.height()));
        input.posterOffset = offset != item->offsets.end() ? offset->second : 0;
    }
    const QImage& poster = static_cast<ImageView*>(m_posterView)->image();
    input.imageWidth = poster.width();
    input.imageHeight = poster.height();
    const QImage& audio = static_cast<ImageView*>(m_audioImageView)->image();
    input.audioIconWidth = audio.width();
    input.audioIconHeight = audio.height();
    const DetailsLayout layout = detailsLayout(input);

    const QRectF scrollFrame = toRect(layout.scrollFrame);
    m_imageScrollView->setGeometry(scrollFrame.toAlignedRect());
    m_contentScrollView->setGeometry(scrollFrame.toAlignedRect());
    m_imageContent->setFrame(QRectF(0, 0, scrollFrame.width(), layout.imageContentHeight));
    m_posterView->setFrame(toRect(layout.poster));
    m_audioImageView->setFrame(toRect(layout.audioIcon));
    m_playButton->layoutSubviews(toRect(layout.actionButton));

    const QRectF description = m_descriptionView->layoutSubviews(toRect(layout.description));
    const LayoutRect band =
        shareBandFrame({description.x(), description.y(), description.width(), description.height()});
    m_shareBackgroundView->setFrame(toRect(band));
    // Both buttons start at the share image's width and the band height; place then widens each to
    // its title.
    m_shareButton->resize(bundleImage(*m_services.bundle, "ShareImage").width(),
                          static_cast<int>(BAND_HEIGHT));
    m_removeButton->resize(m_shareButton->size());
    updateStoryButtonLocation();
    const QRectF credits = m_creditsView->layoutSubviews(toRect(creditsFrame(band)));
    m_pageContent->setFrame(QRectF(0, 0, scrollFrame.width(), credits.bottom()));
    // The button and the audio icon lie over the poster's edge: above the blocks around them.
    m_playButton->raise();

    m_appBar->layoutSubviews(toRect(layout.appBar), m_services.statusBarHeight);
    // A tablet's bar keeps the look it has (the back button) whatever the page does.
    m_appBar->setFixedViewState(layout.fixedAppBar);
    m_appBar->raise();
}

void ContentDetailsViewController::setPlayButtonByState()
{
    const std::shared_ptr<ContentResourceObj> resource = getStoryResource();
    const std::shared_ptr<MetaDataItem> item = getMetaDataItem();
    // A screen without a story shows the button for STORY_STATE_NONE.
    m_playButton->setButtonImageByState(m_story ? m_story->getStoryState() : STORY_STATE_NONE, resource.get(),
                                        item.get());
}

void ContentDetailsViewController::updateStoryButtonLocation()
{
    const std::shared_ptr<ContentResourceObj> resource = getStoryResource();
    const QRectF band = m_shareBackgroundView->frame();
    // Where the buttons go and whether the remove button shows depend on the band's size and on
    // the package being local.
    const ShareButtonsPlace place =
        shareButtonsPlace(band.width(), band.height(), resource && resource->local());
    static_cast<BandButton*>(m_shareButton)
        ->place(place.shareCentreX, place.centreY, m_shareButton->width(), m_shareButton->height());
    static_cast<BandButton*>(m_removeButton)
        ->place(place.removeCentreX, place.centreY, m_removeButton->width(), m_removeButton->height());
    m_removeButton->setVisible(place.removeShown);
}

void ContentDetailsViewController::playStory()
{
    if (!m_story)
    {
        return;
    }
    const std::shared_ptr<ContentResourceObj> resource = getStoryResource();
    // With no package resource nothing can be downloaded or played, so the server error alert
    // shows.
    if (!resource)
    {
        showAlert("SERVER_ERROR_TITLE", "SERVER_ERROR_DESCRIPTION", {{"OK", {}}});
        return;
    }
    // A local package plays: a resumable story first asks whether to resume.
    if (resource->local())
    {
        if (m_story->isResumable())
        {
            showResumeAlert();
        }
        else
        {
            showEngine(false);
        }
        return;
    }
    const std::int64_t state = m_story->getStoryState();
    // While a download is requested, running or installing, the button cancels it; every other
    // state starts a download.
    if (state == STORY_STATE_DOWNLOAD_REQUESTED || state == STORY_STATE_DOWNLOADING ||
        state == STORY_STATE_INSTALLING)
    {
        cancelDownload();
    }
    else
    {
        downloadStory();
    }
}

void ContentDetailsViewController::downloadStory()
{
    if (!m_story)
    {
        return;
    }
    // A missing callback counts as false, and without settings downloads are not limited to Wi-Fi.
    const bool internet = m_services.internetActive && m_services.internetActive();
    const bool host = m_services.hostActive && m_services.hostActive();
    const bool wifiOnly = m_services.settings && m_services.settings->readDownloadOnlyOnWifi();
    const EDownloadGate gate = downloadGate(internet, host, wifiOnly);
    if (gate != DOWNLOAD_GATE_ALLOWED)
    {
        showAlert("DOWNLOAD_ERROR_TITLE", downloadGateMessageKey(gate), {{"OK", {}}});
        return;
    }
    // The state changes before the action is asked, so the button shows the request at once.
    m_story->setStoryState(STORY_STATE_DOWNLOAD_REQUESTED);
    setPlayButtonByState();
    if (m_services.actions)
    {
        m_services.actions->downloadStory(m_story);
    }
}

void ContentDetailsViewController::cancelDownload()
{
    if (!m_story)
    {
        return;
    }
    // The action is asked to cancel before the state says cancelled.
    if (m_services.actions)
    {
        m_services.actions->cancelDownload(m_story);
    }
    m_story->setStoryState(STORY_STATE_DOWNLOAD_CANCELLED);
    setPlayButtonByState();
}

void ContentDetailsViewController::showResumeAlert()
{
    // The question is asked only of a resumable story; NO plays from the start and RESUME resumes.
    if (!m_story || !m_story->isResumable())
    {
        return;
    }
    showAlert("RESUME_STORY_TITLE", "RESUME_STORY_CONFIRMATION",
              {{"NO", [this] { showEngine(false); }}, {"RESUME", [this] { showEngine(true); }}});
}

void ContentDetailsViewController::showEngine(bool resume)
{
    // Any engine view recorded in PlayerState, even a pending one, blocks a new start.
    if (PlayerState::hasEngineView() || !m_story)
    {
        return;
    }
    const std::shared_ptr<ContentResourceObj> resource = getStoryResource();
    const std::shared_ptr<StoryMetaDataObj> metadata = m_story->getMetaData();
    const std::string name = metadata ? metadata->name() : std::string();
    std::optional<std::vector<std::string>> arguments = playArguments(name, resume);
    const std::string path = resource ? pathOfLocalUri(resource->localUri()) : std::string();
    // A show name that playArguments refuses, or a package without a local path, stops here with a
    // warning and the download error alert.
    if (!arguments || path.empty())
    {
        Log::warning(
            "ContentDetailsViewController: not playing story %lld: show name \"%s\" or package path \"%s\" "
            "cannot be handed to the engine",
            static_cast<long long>(m_story->getStoryId()), name.c_str(), path.c_str());
        showAlert("DOWNLOAD_ERROR_TITLE", "DOWNLOAD_ERROR_DESCRIPTION", {{"OK", {}}});
        return;
    }
    m_playButton->showWorkingIndicator(true);
    PlayerState::setArguments(*arguments);
    // The story is marked resumable unless its show name is SHOW_NAME_WITHOUT_RESUME.
    if (name != SHOW_NAME_WITHOUT_RESUME)
    {
        m_story->setStoryState(STORY_STATE_RESUMABLE);
    }
    if (m_services.settings)
    {
        // The last story played is the one the carousel's resume banner offers.
        m_services.settings->setLastStoryPlayed(m_story->getStoryId());
    }
    // The mark is set now, so that a second request before the player is up starts nothing.
    PlayerState::setCurrentEngineView(ENGINE_VIEW_PENDING);
    m_pendingStart = true;
    // Each start gets a new generation, and dropPendingStart also bumps it, so a queued start from
    // an older request sees a different number and does nothing. Example: showEngine makes it 3, a
    // swipe raises it to 4, and the start queued with 3 returns at once.
    const std::uint64_t generation = ++m_generation;
    // The lambda carries copies of the arguments, path and name for when it runs later.
    MainQueue::after(this, PLAYER_DELAY_SECONDS,
                     [this, generation, arguments = *arguments, path, name]
                     { startPlayer(generation, arguments, path, name); });
}

void ContentDetailsViewController::startPlayer(std::uint64_t generation,
                                               const std::vector<std::string>& arguments,
                                               const std::string& path, const std::string& name)
{
    // Ignored when a later start or a drop has changed the generation, or when nothing is pending.
    if (generation != m_generation || !m_pendingStart)
    {
        return;
    }
    m_pendingStart = false;
    // Without a player the mark and the working indicator are cleared, leaving the screen as it
    // was before the request.
    if (!m_services.player)
    {
        PlayerState::setCurrentEngineView(ENGINE_VIEW_NONE);
        m_playButton->showWorkingIndicator(false);
        return;
    }
    PlayerState::setCurrentEngineView(ENGINE_VIEW_SHOWN);
    m_services.player->start(this, arguments, path, name, this);
}

void ContentDetailsViewController::dropPendingStart()
{
    // Only a pending start is undone: the generation bump voids the queued startPlayer, and the
    // engine mark and the working indicator are cleared. A shown player's mark is left alone.
    if (!m_pendingStart)
    {
        return;
    }
    m_pendingStart = false;
    ++m_generation;
    PlayerState::setCurrentEngineView(ENGINE_VIEW_NONE);
    m_playButton->showWorkingIndicator(false);
}

void ContentDetailsViewController::contentEndOfStory()
{
    if (m_story)
    {
        m_story->setStoryState(STORY_STATE_FINISHED);
    }
    m_playButton->showWorkingIndicator(false);
}

void ContentDetailsViewController::contentExit()
{
    m_playButton->showWorkingIndicator(false);
    // The page and the poster glide back to the top as the player goes.
    scrollBothToTop(true);
    if (m_services.player && m_services.player->isShowing())
    {
        m_services.player->dismiss();
    }
    // The page and the bar are raised above their siblings again as the player leaves.
    m_contentScrollView->raise();
    m_appBar->raise();
    // Clearing the mark lets showEngine start a story again.
    PlayerState::setCurrentEngineView(ENGINE_VIEW_NONE);
    // The story stays as it is: one left before its end stays resumable.
    setPlayButtonByState();
}

void ContentDetailsViewController::removeStory()
{
    if (!m_story)
    {
        return;
    }
    // The confirmation keeps the story it was asked about. A swipe may have shown another story by
    // the time OK is clicked, and then nothing is removed.
    showAlert("REMOVE_STORY_TITLE", "REMOVE_STORY_CONFIRMATION",
              {{"CANCEL", {}},
               {"OK", [this, story = m_story]
                {
                    // A click queued while the player came up must not unload the package under it.
                    if (PlayerState::hasEngineView())
                    {
                        Log::warning(
                            "ContentDetailsViewController: not removing story %lld while a story plays",
                            static_cast<long long>(story->getStoryId()));
                        return;
                    }
                    if (story != m_story)
                    {
                        return;
                    }
                    // The state is set to none before the action and to removed after it, and the
                    // button then shows the removed state.
                    m_story->setStoryState(STORY_STATE_NONE);
                    if (m_services.actions)
                    {
                        m_services.actions->removeStory(m_story);
                    }
                    m_story->setStoryState(STORY_STATE_REMOVED);
                    setPlayButtonByState();
                }}});
}

std::optional<QString> ContentDetailsViewController::shareItem(bool mail, QString* subject) const
{
    const std::shared_ptr<MetaDataItem> item = getMetaDataItem();
    // Without an item nothing can be shared, and std::nullopt is returned.
    if (!item)
    {
        Log::warning("Unable to access metadata item to share story");
        return std::nullopt;
    }
    const Strings& strings = *m_services.strings;
    // The link puts the show's slug into SHARE_URL. Both messages carry the name and the link, and
    // mail also gets a subject from SHARE_TITLE when asked for one.
    const std::string link = formatLocalized(strings.get("SHARE_URL"), {storySlug(item->name)});
    if (mail)
    {
        if (subject)
        {
            *subject = QString::fromStdString(formatLocalized(strings.get("SHARE_TITLE"), {item->name}));
        }
        return QString::fromStdString(formatLocalized(strings.get("SHARE_EMAIL_BODY"), {item->name, link}));
    }
    return QString::fromStdString(formatLocalized(strings.get("SHARE_CONTENT"), {item->name, link}));
}

void ContentDetailsViewController::shareStory()
{
    // Checked first so the sheet never opens for a story without metadata.
    if (!getMetaDataItem())
    {
        Log::warning("Unable to create message.  Invalid story data");
        return;
    }
    // The desktop's share sheet: mail through the mail handler, or the text onto the clipboard.
    auto* alert = new AlertController(text("SHARE"), QString());
    alert->addAction(QStringLiteral("Mail…"),
                     [this]
                     {
                         QString subject;
                         const std::optional<QString> body = shareItem(true, &subject);
                         if (!body)
                         {
                             return;
                         }
                         // Subject and body are percent-encoded, put into a mailto query, and the
                         // URL is handed to the platform's opener.
                         QUrl url(QStringLiteral("mailto:"));
                         QUrlQuery query;
                         query.addQueryItem(QStringLiteral("subject"),
                                            QString::fromLatin1(QUrl::toPercentEncoding(subject)));
                         query.addQueryItem(QStringLiteral("body"),
                                            QString::fromLatin1(QUrl::toPercentEncoding(*body)));
                         url.setQuery(query);
                         UrlOpener::current().openUrl(url);
                     });
    alert->addAction(QStringLiteral("Copy"),
                     [this]
                     {
                         if (const std::optional<QString> content = shareItem(false, nullptr))
                         {
                             QApplication::clipboard()->setText(*content);
                         }
                     });
    alert->addAction(text("CANCEL"));
    alert->present(this);
    // Kept so currentAlert can report the alert last presented.
    m_alert = alert;
}

void ContentDetailsViewController::showAlert(const std::string& title, const std::string& message,
                                             const std::vector<Action>& actions)
{
    // Title, message and action titles are all string keys, translated through text.
    auto* alert = new AlertController(text(title.c_str()), text(message.c_str()));
    for (const Action& action : actions)
    {
        alert->addAction(text(action.title.c_str()), action.handler);
    }
    alert->present(this);
    m_alert = alert;
}

AlertController* ContentDetailsViewController::currentAlert() const
{
    return m_alert;
}

void ContentDetailsViewController::goBack()
{
    // A start still queued must not run once the screen is left.
    dropPendingStart();
    emit backRequested();
}

void ContentDetailsViewController::onViewTap()
{
    // Ends any editing in the page.
    if (QWidget* focused = focusWidget())
    {
        focused->clearFocus();
    }
}

void ContentDetailsViewController::onViewSwipeLeft()
{
    swipeTo(true);
}

void ContentDetailsViewController::onViewSwipeRight()
{
    swipeTo(false);
}

void ContentDetailsViewController::swipeTo(bool next)
{
    // Nothing happens without a story or neighbours, or while a swipe is still animating. Reaching
    // either end of the list leaves the story as it is.
    if (!m_story || !m_neighboursOwner || !m_neighbours || m_swiping)
    {
        return;
    }
    std::shared_ptr<Story> story =
        next ? m_neighbours->getNextStory(m_story) : m_neighbours->getPreviousStory(m_story);
    if (!story)
    {
        return;
    }
    // The pending start belongs to the story that is about to leave.
    dropPendingStart();
    m_swiping = true;
    const double width = m_posterView->width();
    const double startX = m_posterView->x();
    // Next slides the poster out to the left, previous to the right. Example: a poster 375 wide
    // starting at x 0 and going next is at x -187 halfway.
    const double endX = next ? -width : width;
    animate(
        this, SWIPE_SECONDS, 0,
        [this, startX, endX](double p)
        { m_posterView->move(static_cast<int>(startX + (endX - startX) * p), m_posterView->y()); },
        [this, story]
        {
            // On completion the new story is set and loaded, and the poster returns to x 0 with
            // its new image.
            m_swiping = false;
            setStory(story);
            viewWillAppear();
            m_posterView->move(0, m_posterView->y());
        });
}

void ContentDetailsViewController::onContentScrolled(int value)
{
    const double contentHeight = m_pageContent->height();
    const double frameHeight = m_contentScrollView->viewport()->height();
    // appBarStateForScroll may give no state, which leaves the bar as it is.
    if (const std::optional<std::int64_t> state =
            appBarStateForScroll(value, contentHeight, frameHeight, m_lastContentOffset))
    {
        m_appBar->setViewState(*state);
    }
    QScrollBar* image = m_imageScrollView->verticalScrollBar();
    // The poster follows the page by parallax, within the image area's own scroll range.
    image->setValue(static_cast<int>(parallaxOffset(value, image->maximum())));
}

void ContentDetailsViewController::scrollBothToTop(bool animated)
{
    QScrollBar* content = m_contentScrollView->verticalScrollBar();
    QScrollBar* image = m_imageScrollView->verticalScrollBar();
    if (!animated)
    {
        content->setValue(0);
        image->setValue(0);
        return;
    }
    // When animated, both values shrink linearly to 0: a page at 300 is at 225 a quarter of the
    // way through.
    const int contentFrom = content->value();
    const int imageFrom = image->value();
    animate(this, SCROLL_BACK_SECONDS, 0,
            [this, contentFrom, imageFrom](double p)
            {
                m_contentScrollView->verticalScrollBar()->setValue(static_cast<int>(contentFrom * (1 - p)));
                m_imageScrollView->verticalScrollBar()->setValue(static_cast<int>(imageFrom * (1 - p)));
            });
}

void ContentDetailsViewController::storyResourceUpdated(const std::shared_ptr<Story>& story,
                                                        const std::shared_ptr<ContentResourceObj>& resource)
{
    // Only resources of the story on screen matter.
    if (!isShownStory(story) || !resource)
    {
        return;
    }
    if (resource->type() == PACKAGE_TYPE)
    {
        // A package that became local is installed. The button, the size text and the band's
        // buttons then follow, the remove button included.
        if (resource->local())
        {
            m_story->setStoryState(STORY_STATE_INSTALLED);
        }
        setPlayButtonByState();
        m_descriptionView->setStorySizeString(getStoryFileSizeString());
        updateStoryButtonLocation();
    }
    else if (resource->type() == POSTER_TYPE && resource->local())
    {
        // A new local poster replaces the shown one if it loads; the layout is not run again here.
        const QImage poster(QString::fromStdString(pathOfLocalUri(resource->localUri())));
        if (!poster.isNull())
        {
            static_cast<ImageView*>(m_posterView)->setImage(poster);
        }
    }
}

void ContentDetailsViewController::downloadState(const std::shared_ptr<Story>& story,
                                                 const std::shared_ptr<ContentResourceObj>&, std::int64_t)
{
    // The button follows the story's own state.
    if (isShownStory(story))
    {
        setPlayButtonByState();
    }
}

void ContentDetailsViewController::downloadProgress(const std::shared_ptr<Story>& story,
                                                    const std::shared_ptr<ContentResourceObj>&,
                                                    double progress)
{
    if (!isShownStory(story))
    {
        return;
    }
    // The first progress of a download moves the story to downloading once; later calls only move
    // the bar.
    if (m_story->getStoryState() != STORY_STATE_DOWNLOADING)
    {
        m_story->setStoryState(STORY_STATE_DOWNLOADING);
        setPlayButtonByState();
    }
    m_playButton->setDownloadProgress(progress);
}

void ContentDetailsViewController::downloadError(const std::shared_ptr<Story>& story,
                                                 const std::shared_ptr<ContentResourceObj>&, std::int64_t,
                                                 const std::string&)
{
    // The button shows whatever state the story now holds.
    if (isShownStory(story))
    {
        setPlayButtonByState();
    }
}

} // namespace ZORBEL
