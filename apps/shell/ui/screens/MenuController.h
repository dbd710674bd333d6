#pragma once

// The application's root screen: a 200-point column on the left with the logo and the menu's
// rows, and over it the visible content screen, which slides 200 points right to uncover the menu
// and back to cover it. Choosing a row slides the screen in view out to the right and that row's
// screen in over the menu. Every screen sits as the root of a navigation stack whose bar carries
// the menu button; while the menu is open the screen is frozen through setViewEnabled. Input is
// swallowed while anything slides. Main thread only.

#include "shell/ui/kit/View.h"

#include <QPointer>

#include <cstddef>
#include <functional>
#include <vector>

class QVariantAnimation;

namespace ZORBEL
{

class MenuCell;
class MenuItemViewController;
class NavigationStack;
class Strings;

class MenuController : public View
{
    Q_OBJECT

public:
    static constexpr int BACKGROUND_GREY = 55;
    static constexpr const char* MENU_BUTTON_IMAGE = "SidebarIcon";
    static constexpr const char* LOGO_IMAGE = "image_GSlogo";

    // Takes the screens, in row order: each a MenuItemViewController, or a navigation stack (used
    // as it is) with one as its root. With strings, each row's menu title is looked up there as
    // a key; without, it is shown as it is.
    MenuController(const QRectF& frame, const std::vector<View*>& screens, const Strings* strings = nullptr,
                   QWidget* parent = nullptr);

    // Opens the menu when it is closed and closes it when it is open.
    void toggleMenuVisibility();
    // The visible row toggles the menu; another row's screen replaces the visible one.
    void replaceVisibleViewControllerWithViewControllerAtIndex(std::size_t row);

    bool isMenuVisible() const { return m_menuVisible; }
    std::size_t indexOfVisibleController() const { return m_visible; }
    std::size_t numMenuItems() const { return m_stacks.size(); }
    // Whether a slide is running; input is swallowed meanwhile.
    bool isSliding() const { return m_slides > 0; }

    NavigationStack* viewController(std::size_t row) const { return m_stacks.at(row); }
    // The root screen of a row; none when a given stack had no menu screen at its root.
    MenuItemViewController* rootScreen(std::size_t row) const { return m_roots.at(row); }
    MenuCell* cell(std::size_t row) const { return m_cells.at(row); }
    View* menu() const { return m_menu; }
    QRectF logoFrame() const { return m_logoFrame; }
    QRectF offScreenFrame() const;

protected:
    void paintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void adjustContentFrameAccordingToMenuVisibility();
    void replaceVisibleViewControllerWithViewController(std::size_t row);
    void layoutMenu();
    // Moves view from where it is to target over the slide time, holding input meanwhile, then
    // runs done.
    QVariantAnimation* slide(View* view, const QRectF& target, std::function<void()> done = {});
    void beginSlide();
    void endSlide();

    std::vector<NavigationStack*> m_stacks;       // children
    std::vector<MenuItemViewController*> m_roots; // inside m_stacks; may hold nulls
    std::vector<MenuCell*> m_cells;               // children of m_menu
    View* m_menu;
    View* m_inputShield; // on top of everything while a slide runs
    QRectF m_logoFrame;
    std::size_t m_visible = 0;
    bool m_menuVisible = false;
    // Between choosing another row and the end of its slide in; other choices wait for it.
    bool m_exchanging = false;
    int m_slides = 0;
    QPointer<QVariantAnimation> m_contentSlide;
};

} // namespace ZORBEL
