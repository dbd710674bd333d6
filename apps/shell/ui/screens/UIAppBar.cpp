/*
 * Drives the details screen's top bar: a back button drawn from the bundle's back icon and a title
 * label. Both fade through alpha values that applyAlphas stores and applies. layoutSubviews places
 * them from appBarLayout. setViewState turns a state number into a look through appBarLook, sets
 * the background at once and animates the two alphas. initializeState cuts any animation short and
 * restores the default look, and m_animating guards setViewState so only one change runs at a
 * time.
 */
#include "shell/ui/screens/UIAppBar.h"

#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/TextFit.h"
#include "shell/ui/screens/DetailsImages.h"

#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

namespace ZORBEL
{

namespace
{
class BackButton : public View
{
public:
    // The button starts 50 by 50 until the bar lays it out; a null image paints nothing.
    BackButton(const QImage& image, QWidget* parent) : View(QRectF(0, 0, 50, 50), parent), m_image(image) {}

protected:
    void paintContent(QPainter& painter) override
    {
        if (!m_image.isNull())
        {
            painter.drawImage(QRectF(rect()), m_image);
        }
    }

private:
    QImage m_image;
};
} // namespace

UIAppBar::UIAppBar(const Bundle& bundle, QWidget* parent)
    : View(parent), m_backImage(bundleImage(bundle, "BackIcon"))
{
    // The title starts hidden and at alpha 0, like the back button, until initializeState or a
    // view state shows them.
    m_titleView = new QLabel(QStringLiteral("T"), this);
    m_titleView->setTextFormat(Qt::PlainText);
    m_titleView->setFont(mediumFont(18));
    m_titleView->hide();
    m_backButton = new BackButton(m_backImage, this);
    // Negative insets grow the button's hit area by 10 points on every side.
    m_backButton->setHitTestEdgeInsets(QMarginsF(-10, -10, -10, -10));
    m_backButton->hide();
    connect(m_backButton, &View::tapped, this, &UIAppBar::backPressed);
    applyAlphas(0, 0);
}

void UIAppBar::layoutSubviews(const QRectF& frame, double statusBarHeight)
{
    setFrame(frame);
    const AppBarLayout layout = appBarLayout({frame.x(), frame.y(), frame.width(), frame.height()},
                                             statusBarHeight, m_backImage.width(), m_backImage.height());
    const LayoutRect& back = layout.backButton;
    m_backButton->setFrame(QRectF(back.x, back.y, back.width, back.height));
    QColor shadow(Qt::darkGray);
    shadow.setAlphaF(0.6f);
    m_backButton->addShadows(shadow);
    const LayoutRect& title = layout.title;
    m_titleView->setGeometry(QRectF(title.x, title.y, title.width, title.height).toAlignedRect());
    QRectF fitted = setFitRectY(m_titleView);
    // The title is first fitted to its text height, then moved to the y that appBarTitleY derives
    // from the back button's frame.
    fitted.moveTop(appBarTitleY(back, fitted.height()));
    m_titleView->setGeometry(fitted.toAlignedRect());
}

void UIAppBar::initializeState()
{
    if (m_animation)
    {
        m_animation->stop();
        // The stopped animation's end callback is not relied on here, so m_animating is cleared
        // below directly.
        m_animation->deleteLater();
    }
    applyBackground(APP_BAR_BACKGROUND_CLEAR);
    m_backButton->show();
    m_titleView->hide();
    applyAlphas(1, 0);
    m_currentViewState = 0;
    m_animating = false;
}

void UIAppBar::setViewColor(const QColor& colour)
{
    m_color = colour;
    // A bar already filled shows the new colour at once rather than at its next state change.
    if (m_background == APP_BAR_BACKGROUND_THEME)
    {
        setBackgroundColor(m_color);
    }
    update();
}

void UIAppBar::setTitle(const QString& title)
{
    m_titleView->setText(title);
    update();
}

void UIAppBar::setViewState(std::int64_t state)
{
    // A change asked for during an animation is dropped. The state is recorded before the
    // animation starts, so a second call with the same state also returns here.
    if (state == m_currentViewState || m_fixedViewState || m_animating)
    {
        return;
    }
    m_currentViewState = state;
    const AppBarLook look = appBarLook(state);
    // A hidden part fades from 0, whatever alpha it last had. Example: a shown back button going
    // hidden interpolates 1 + (0 - 1) * p, which is 0.5 halfway, and the end callback then hides
    // it.
    const double fromBack = m_backButton->isHidden() ? 0 : m_backAlpha;
    const double fromTitle = m_titleView->isHidden() ? 0 : m_titleAlpha;
    const double toBack = look.backShown ? 1 : 0;
    const double toTitle = look.titleShown ? 1 : 0;
    m_animating = true;
    applyBackground(look.background);
    // What will show is shown from the start and fades in; what hides fades out, then hides.
    if (look.backShown)
    {
        m_backButton->show();
    }
    if (look.titleShown)
    {
        m_titleView->show();
    }
    m_animation = animate(
        this, ANIMATION_SECONDS, 0,
        [this, fromBack, fromTitle, toBack, toTitle](double p)
        {
            m_animating = true;
            applyAlphas(fromBack + (toBack - fromBack) * p, fromTitle + (toTitle - fromTitle) * p);
        },
        [this, look]
        {
            m_backButton->setVisible(look.backShown);
            m_titleView->setVisible(look.titleShown);
            m_animating = false;
        });
    update();
}

bool UIAppBar::backShown() const
{
    return !m_backButton->isHidden() && m_backAlpha > 0;
}

bool UIAppBar::titleShown() const
{
    return !m_titleView->isHidden() && m_titleAlpha > 0;
}

void UIAppBar::applyBackground(EAppBarBackground background)
{
    m_background = background;
    setBackgroundColor(background == APP_BAR_BACKGROUND_THEME ? m_color : QColor(Qt::transparent));
}

void UIAppBar::applyAlphas(double backAlpha, double titleAlpha)
{
    m_backAlpha = backAlpha;
    m_titleAlpha = titleAlpha;
    m_backButton->setAlpha(backAlpha);
    QPalette palette = m_titleView->palette();
    QColor colour(Qt::white);
    colour.setAlphaF(static_cast<float>(titleAlpha));
    palette.setColor(QPalette::WindowText, colour);
    m_titleView->setPalette(palette);
}

} // namespace ZORBEL
