/*
 * Builds the My Stories screen: the grid comes from the base controller, and a full-size view sits
 * above it holding a centred notice label. Title and notice text come from the context's string
 * table when there is one; otherwise the raw key is shown. Only resource updates change the grid,
 * and adding a story hides the notice at once.
 */
#include "shell/ui/screens/MyStoriesController.h"

#include "shell/core/CatalogueRules.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/TextFit.h"

#include <QLabel>

namespace ZORBEL
{

MyStoriesController::MyStoriesController(const CatalogueContext& context, QWidget* parent)
    : ContentGridViewController(context, parent), m_backgroundView(new View(this)),
      m_notice(new QLabel(m_backgroundView))
{
    titleLabel()->setTextFormat(Qt::PlainText);
    // Without a string table the key itself is the title, so the screen still shows text.
    titleLabel()->setText(context.strings ? QString::fromStdString(context.strings->get(TITLE_KEY))
                                          : QString::fromLatin1(TITLE_KEY));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setFont(regularFont(NOTICE_POINT_SIZE));
    m_notice->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_notice->setText(context.strings ? QString::fromStdString(context.strings->get(NO_STORIES_KEY))
                                      : QString::fromLatin1(NO_STORIES_KEY));
    // The notice only informs: touches reach the grid beneath.
    m_backgroundView->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MyStoriesController::layoutSubviews()
{
    ContentGridViewController::layoutSubviews();
    const double w = width();
    const double h = height();
    m_backgroundView->setFrame(QRectF(0, 0, w, h));
    // The label first gets the inset area, 12 points from each side and 15 from top and bottom, so
    // setFitRectY measures the wrapped text at that width; for a 390-point-wide screen that is
    // 366.
    m_notice->setGeometry(QRectF(12, 15, w - 24, h - 30).toAlignedRect());
    const QRectF fitted = setFitRectY(m_notice);
    // Horizontally centred; vertically its top sits a full height above mid-screen, so its bottom
    // edge lands on the middle: h 800 and fitted height 60 put it at 340 to 400.
    m_notice->setGeometry(QRectF(w / 2 - fitted.width() / 2,
                                 h / 2 - fitted.height() / 2 - fitted.height() / 2, fitted.width(),
                                 fitted.height())
                              .toAlignedRect());
    // Raised after the base layout so the notice stays above the collection's views.
    m_backgroundView->raise();
}

void MyStoriesController::viewWillAppear()
{
    ContentGridViewController::viewWillAppear();
    // This is the only place the notice can reappear: removing the last story leaves it hidden
    // until the screen next appears.
    m_backgroundView->setHidden(!m_stories.empty());
}

void MyStoriesController::storyResourceUpdated(const std::shared_ptr<Story>& story,
                                               const std::shared_ptr<ContentResourceObj>& resource)
{
    if (!story || !resource)
    {
        return;
    }
    // The second argument passes whether the story is not new content.
    switch (gridMembership(*resource, !isNewContent(*story)))
    {
    case GRID_MEMBERSHIP_ADD:
        addStory(story);
        // Hidden at once so a first story does not wait for the next appearance to lose the
        // notice.
        m_backgroundView->hide();
        break;
    case GRID_MEMBERSHIP_REMOVE:
        removeStory(story.get());
        break;
    case GRID_MEMBERSHIP_UPDATE_POSTER:
        updateCollection(story->getStoryId());
        break;
    case GRID_MEMBERSHIP_NOTHING:
        break;
    }
}

} // namespace ZORBEL
