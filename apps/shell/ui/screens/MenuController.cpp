/*
 * Builds one navigation stack and one menu row per screen, then moves stacks with a single slide
 * helper. A toggle moves the visible stack between its covering frame and the menu-revealing one
 * from MenuLayout. Choosing another row slides the visible stack off to the right and then slides
 * the chosen one over the whole view. beginSlide and endSlide count holds, showing the input
 * shield on the first and hiding it at the last release.
 */
#include "shell/ui/screens/MenuController.h"

#include "shell/core/MenuLayout.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/BarButtonItem.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/NamedImages.h"
#include "shell/ui/screens/MenuCell.h"
#include "shell/ui/screens/MenuItemViewController.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace ZORBEL
{

namespace
{
QRectF toRect(const MenuRect& rect)
{
    return QRectF(rect.x, rect.y, rect.width, rect.height);
}

// Whole points, keeping the size: a fractional origin would widen the view by one point on
// every other step and make it redraw its shadow each time.
QRectF interpolate(const QRectF& from, const QRectF& to, double t)
{
    // From x 0 to x 200 at t 0.333 gives 66.6, rounded to 67; the size is always the target's.
    return QRectF(QPointF(std::round(from.x() + (to.x() - from.x()) * t),
                          std::round(from.y() + (to.y() - from.y()) * t)),
                  to.size());
}
} // namespace

MenuController::MenuController(const QRectF& frame, const std::vector<View*>& screens, const Strings* strings,
                               QWidget* parent)
    : View(frame, parent), m_menu(new View(this)), m_inputShield(new View(this))
{
    setBackgroundColor(QColor(BACKGROUND_GREY, BACKGROUND_GREY, BACKGROUND_GREY));
    const QRectF offScreen = offScreenFrame();
    for (View* screen : screens)
    {
        NavigationStack* stack = nullptr;
        // Exactly a navigation stack is used as it is; anything else becomes the root of a new one.
        if (screen->metaObject() == &NavigationStack::staticMetaObject)
        {
            stack = static_cast<NavigationStack*>(screen);
            stack->setParent(this);
            stack->setFrame(offScreen);
        }
        else
        {
            stack = new NavigationStack(offScreen, this);
            stack->push(screen);
        }
        stack->addShadows(Qt::black);
        stack->hide();
        // The stack's top is taken as the root; when it is not a MenuItemViewController the row
        // gets no button, title or icon, and m_roots holds a null.
        auto* root = qobject_cast<MenuItemViewController*>(stack->top());
        if (root)
        {
            BarButtonItem* button =
                MenuItemViewController::getBarButtonItem(QString::fromLatin1(MENU_BUTTON_IMAGE));
            connect(button, &View::tapped, this, &MenuController::toggleMenuVisibility);
            root->insertLeftBarButtonItem(button, 0);
        }
        m_stacks.push_back(stack);
        m_roots.push_back(root);
    }

    const QImage& logo = NamedImages::image(QString::fromLatin1(LOGO_IMAGE));
    // The logo's size feeds the layout so the logo frame can be worked out; layoutMenu repeats
    // this on resize.
    const MenuLayout layout(width(), height(), logo.width(), logo.height());
    m_logoFrame = toRect(layout.logoFrame());
    m_menu->setBackgroundColor(
        QColor(MenuCell::BACKGROUND_GREY, MenuCell::BACKGROUND_GREY, MenuCell::BACKGROUND_GREY));
    for (std::size_t row = 0; row < m_stacks.size(); ++row)
    {
        auto* cell = new MenuCell(QRectF(), m_menu);
        const MenuItemViewController* root = m_roots[row];
        if (root)
        {
            const QString& title = root->menuTitle();
            cell->setTitle(strings ? QString::fromStdString(strings->get(title.toStdString())) : title);
            if (!root->menuIcon().isEmpty())
            {
                cell->setIcon(NamedImages::image(root->menuIcon()));
            }
        }
        cell->setHasRule(MenuLayout::rowHasRule(row));
        connect(cell, &View::tapped, this,
                [this, row] { replaceVisibleViewControllerWithViewControllerAtIndex(row); });
        m_cells.push_back(cell);
    }
    layoutMenu();
    m_inputShield->hide();

    // With no screens, m_visible points at no stack; toggle and row choice then return early.
    if (m_stacks.empty())
    {
        return;
    }
    // The first screen slides in from the right edge and covers the menu.
    NavigationStack* first = m_stacks.front();
    first->setFrame(offScreen);
    first->show();
    if (m_roots.front())
    {
        // viewDidAppear follows as soon as the slide starts, not when it ends.
        m_roots.front()->viewWillAppear();
    }
    adjustContentFrameAccordingToMenuVisibility();
    if (m_roots.front())
    {
        m_roots.front()->viewDidAppear();
    }
}

QRectF MenuController::offScreenFrame() const
{
    return toRect(MenuLayout(width(), height(), 0, 0).offScreenFrame());
}

void MenuController::toggleMenuVisibility()
{
    // Ignored during a row change, whose last step closes the menu anyway.
    if (m_exchanging || m_stacks.empty())
    {
        return;
    }
    m_menuVisible = !m_menuVisible;
    adjustContentFrameAccordingToMenuVisibility();
}

void MenuController::replaceVisibleViewControllerWithViewControllerAtIndex(std::size_t row)
{
    if (m_exchanging || row >= m_stacks.size())
    {
        return;
    }
    if (MenuLayout::choose(m_visible, row) == MENU_CHOICE_TOGGLE)
    {
        toggleMenuVisibility();
        return;
    }
    replaceVisibleViewControllerWithViewController(row);
    // m_visible moves at once, before either slide runs; m_exchanging keeps other choices out
    // until they end.
    m_visible = row;
}

void MenuController::adjustContentFrameAccordingToMenuVisibility()
{
    NavigationStack* content = m_stacks[m_visible];
    if (m_contentSlide)
    {
        // A stopped animation does not finish: its share of the input hold ends here.
        m_contentSlide->stop();
        // Without this release the stopped slide's hold would keep the shield up.
        endSlide();
    }
    const MenuRect target = MenuLayout::contentFrame(m_menuVisible, content->width(), content->height());
    // The new slide starts wherever the stopped one left the view, so a toggle mid-slide turns
    // back from there.
    m_contentSlide = slide(content, toRect(target));
    // A screen cannot be used while the menu is open.
    if (m_roots[m_visible])
    {
        m_roots[m_visible]->setViewEnabled(!m_menuVisible);
    }
}

void MenuController::replaceVisibleViewControllerWithViewController(std::size_t row)
{
    NavigationStack* leaving = m_stacks[m_visible];
    NavigationStack* coming = m_stacks[row];
    MenuItemViewController* leavingRoot = m_roots[m_visible];
    MenuItemViewController* comingRoot = m_roots[row];
    if (m_contentSlide)
    {
        m_contentSlide->stop();
        endSlide();
    }
    // The chosen stack starts off-screen to the right, so its slide later comes in from that edge.
    coming->setFrame(offScreenFrame());
    if (leavingRoot)
    {
        // Freed from the menu freeze before it leaves, so it is usable when shown again.
        leavingRoot->setViewEnabled(true);
        leavingRoot->viewWillDisappear();
    }
    if (comingRoot)
    {
        comingRoot->viewWillAppear();
    }
    m_exchanging = true;
    // The hold taken here spans both slides, so that no input reaches either screen between them.
    beginSlide();
    slide(leaving, offScreenFrame(),
          [this, leaving, coming, leavingRoot, comingRoot]
          {
              leaving->hide();
              if (leavingRoot)
              {
                  leavingRoot->viewDidDisappear();
              }
              coming->show();
              coming->raise();
              // Raised again above the newly raised stack so it stays on top.
              m_inputShield->raise();
              slide(coming, rect(),
                    [this, comingRoot]
                    {
                        m_exchanging = false;
                        m_menuVisible = false;
                        endSlide();
                        if (comingRoot)
                        {
                            comingRoot->viewDidAppear();
                        }
                    });
          });
}

QVariantAnimation* MenuController::slide(View* view, const QRectF& target, std::function<void()> done)
{
    beginSlide();
    const QRectF from = view->frame();
    QPointer<View> moving = view;
    return animate(
        this, MenuLayout::SLIDE_SECONDS, 0,
        [moving, from, target](double t)
        {
            if (moving)
            {
                moving->setFrame(interpolate(from, target, t));
            }
        },
        [this, moving, target, done = std::move(done)]
        {
            if (moving)
            {
                // Snaps to the exact target, which the last rounded step may miss.
                moving->setFrame(target);
            }
            endSlide();
            if (done)
            {
                done();
            }
        });
}

void MenuController::beginSlide()
{
    if (m_slides++ == 0)
    {
        m_inputShield->setGeometry(rect());
        m_inputShield->show();
        m_inputShield->raise();
    }
}

void MenuController::endSlide()
{
    // Guarded at zero so an extra release cannot drive the count negative.
    if (m_slides > 0 && --m_slides == 0)
    {
        m_inputShield->hide();
    }
}

void MenuController::layoutMenu()
{
    const QImage& logo = NamedImages::image(QString::fromLatin1(LOGO_IMAGE));
    const MenuLayout layout(width(), height(), logo.width(), logo.height());
    m_logoFrame = toRect(layout.logoFrame());
    m_menu->setFrame(toRect(layout.menuFrame()));
    for (std::size_t row = 0; row < m_cells.size(); ++row)
    {
        m_cells[row]->setFrame(QRectF(0, static_cast<double>(row) * MenuLayout::ROW_HEIGHT, m_menu->width(),
                                      MenuLayout::ROW_HEIGHT));
    }
}

void MenuController::paintContent(QPainter& painter)
{
    const QImage& logo = NamedImages::image(QString::fromLatin1(LOGO_IMAGE));
    if (!logo.isNull())
    {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(m_logoFrame, logo);
    }
}

void MenuController::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    layoutMenu();
    m_inputShield->setGeometry(rect());
    if (isSliding())
    {
        return; // the running slide ends where it was aimed; the next one takes the new size
    }
    // Every stack is reset: the visible one to its menu-dependent frame, the rest off-screen, and
    // each View child of a stack to the stack's full size.
    for (std::size_t row = 0; row < m_stacks.size(); ++row)
    {
        NavigationStack* stack = m_stacks[row];
        const QRectF frame = row == m_visible
                                 ? toRect(MenuLayout::contentFrame(m_menuVisible, width(), height()))
                                 : offScreenFrame();
        stack->setFrame(frame);
        for (QObject* child : stack->children())
        {
            if (auto* screen = qobject_cast<View*>(child))
            {
                screen->setFrame(QRectF(QPointF(0, 0), frame.size()));
            }
        }
    }
}

} // namespace ZORBEL
