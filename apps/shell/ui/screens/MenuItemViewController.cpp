/*
 * Lays out the bars every menu screen shares and tells subclasses where their content may go. The
 * status bar sits at the top and the navigation bar below it, or at the top when the status bar is
 * hidden. The title is centred, left buttons run inward from the left margin and right buttons
 * inward from the right. Hiding a bar or resizing lays the bars out again and then calls
 * layoutSubviews, where screens read contentFrame.
 */
#include "shell/ui/screens/MenuItemViewController.h"

#include "shell/ui/kit/BarButtonItem.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/NamedImages.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/TextFit.h"

#include <algorithm>
#include <cmath>

namespace ZORBEL
{

MenuItemViewController::MenuItemViewController(QWidget* parent)
    : View(parent), m_statusBar(new View(this)), m_navigationBar(new View(this)),
      m_titleLabel(new ShrinkingLabel(m_navigationBar))
{
    const QColor grey(BACKGROUND_GREY, BACKGROUND_GREY, BACKGROUND_GREY);
    setBackgroundColor(grey);
    addShadows(Qt::black);
    m_statusBar->setBackgroundColor(grey);
    m_navigationBar->setBackgroundColor(grey);
    m_titleLabel->setFullFont(mediumFont(TITLE_POINT_SIZE));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent"));
    // Bars only: during construction a call to layoutSubviews would reach only the empty base
    // version.
    layoutBars();
}

void MenuItemViewController::insertLeftBarButtonItem(BarButtonItem* item, std::size_t index)
{
    item->setParent(m_navigationBar);
    item->show();
    // An index past the end appends, so it never goes out of range.
    m_leftItems.insert(m_leftItems.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_leftItems.size())),
                       item);
    layoutBars();
}

void MenuItemViewController::addRightBarButtonItem(BarButtonItem* item)
{
    item->setParent(m_navigationBar);
    item->show();
    m_rightItems.push_back(item);
    layoutBars();
}

void MenuItemViewController::setNavigationBarHidden(bool hidden)
{
    m_navigationBarHidden = hidden;
    m_navigationBar->setHidden(hidden);
    layoutBars();
    layoutSubviews();
}

void MenuItemViewController::setStatusBarHidden(bool hidden)
{
    m_statusBarHidden = hidden;
    m_statusBar->setHidden(hidden);
    layoutBars();
    layoutSubviews();
}

QRectF MenuItemViewController::contentFrame() const
{
    double top = 0;
    if (!isStatusBarHidden())
    {
        // With both bars shown, top is STATUS_BAR_HEIGHT + 44; a screen shorter than that gets a
        // zero height rather than a negative one.
        top += DeviceProfile::STATUS_BAR_HEIGHT;
    }
    if (!isNavigationBarHidden())
    {
        top += NAVIGATION_BAR_HEIGHT;
    }
    return QRectF(0, top, width(), std::max(0.0, height() - top));
}

void MenuItemViewController::viewWillAppear()
{
    // Every appearance shows both bars again, even if the screen hid one while it was last shown.
    setStatusBarHidden(false);
    setNavigationBarHidden(false);
}

NavigationStack* MenuItemViewController::navigationStack() const
{
    return qobject_cast<NavigationStack*>(parentWidget());
}

BarButtonItem* MenuItemViewController::getBarButtonItem(const QString& imageName, QWidget* parent)
{
    return new BarButtonItem(NamedImages::image(imageName), parent);
}

QRectF MenuItemViewController::getFitRect(QLabel* view)
{
    return setFitRectY(view);
}

void MenuItemViewController::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    layoutBars();
    layoutSubviews();
}

void MenuItemViewController::layoutBars()
{
    const double barWidth = width();
    const double statusHeight = isStatusBarHidden() ? 0.0 : DeviceProfile::STATUS_BAR_HEIGHT;
    // The status bar keeps its frame when hidden; only the navigation bar moves up to y 0.
    m_statusBar->setFrame(QRectF(0, 0, barWidth, DeviceProfile::STATUS_BAR_HEIGHT));
    m_navigationBar->setFrame(QRectF(0, statusHeight, barWidth, NAVIGATION_BAR_HEIGHT));
    // Whole points, so that the label keeps its width on an odd bar width.
    m_titleLabel->setGeometry(static_cast<int>(std::floor((barWidth - TITLE_WIDTH) / 2.0)),
                              static_cast<int>((NAVIGATION_BAR_HEIGHT - TITLE_HEIGHT) / 2.0),
                              static_cast<int>(TITLE_WIDTH), static_cast<int>(TITLE_HEIGHT));
    // Left items go from the edge inward: each starts one margin past the previous one's right
    // edge, centred vertically in the bar.
    double x = BAR_ITEM_MARGIN;
    for (BarButtonItem* item : m_leftItems)
    {
        item->setFrame(
            QRectF(QPointF(x, (NAVIGATION_BAR_HEIGHT - item->height()) / 2.0), QSizeF(item->size())));
        x += item->width() + BAR_ITEM_MARGIN;
    }
    // Right items go from the right edge inward: on a 320-point bar, a 30-point button sits at 320
    // - 8 - 30 = 282.
    x = barWidth - BAR_ITEM_MARGIN;
    for (BarButtonItem* item : m_rightItems)
    {
        x -= item->width();
        item->setFrame(
            QRectF(QPointF(x, (NAVIGATION_BAR_HEIGHT - item->height()) / 2.0), QSizeF(item->size())));
        x -= BAR_ITEM_MARGIN;
    }
}

} // namespace ZORBEL
