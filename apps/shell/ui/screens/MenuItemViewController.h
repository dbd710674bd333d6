#pragma once

// The base of every screen the side menu shows: the dark background, the black shadow along its
// edge, and its own status and navigation bars at the top, whose title label each screen fills.
// It carries the menu row's title and icon name, and the hooks its containers call: the
// appearance calls around a transition and setViewEnabled, which freezes the screen while the
// menu is open.

#include "shell/ui/kit/View.h"

#include <QRectF>
#include <QString>

#include <vector>

class QLabel;

namespace ZORBEL
{

class BarButtonItem;
class NavigationStack;
class ShrinkingLabel;

class MenuItemViewController : public View
{
    Q_OBJECT

public:
    // Grey levels of the screens' backgrounds and bars.
    static constexpr int BACKGROUND_GREY = 50;
    static constexpr double NAVIGATION_BAR_HEIGHT = 44.0;
    static constexpr double TITLE_POINT_SIZE = 18.0;
    static constexpr double TITLE_WIDTH = 260.0;
    static constexpr double TITLE_HEIGHT = 40.0;
    // Room between the bar's edges and its buttons, and between buttons.
    static constexpr double BAR_ITEM_MARGIN = 8.0;

    explicit MenuItemViewController(QWidget* parent = nullptr);

    // The row's text in the menu.
    const QString& menuTitle() const { return m_menuTitle; }
    void setMenuTitle(const QString& title) { m_menuTitle = title; }
    // The name of the row's icon image; empty for none.
    const QString& menuIcon() const { return m_menuIcon; }
    void setMenuIcon(const QString& icon) { m_menuIcon = icon; }

    // The navigation bar's title view; each screen puts its title text into it.
    ShrinkingLabel* titleLabel() const { return m_titleLabel; }
    View* navigationBar() const { return m_navigationBar; }
    View* statusBar() const { return m_statusBar; }

    // Buttons on the bar's left, first one outermost; the screen takes item as a child.
    void insertLeftBarButtonItem(BarButtonItem* item, std::size_t index = 0);
    const std::vector<BarButtonItem*>& leftBarButtonItems() const { return m_leftItems; }
    // Buttons on the bar's right, first one outermost.
    void addRightBarButtonItem(BarButtonItem* item);
    const std::vector<BarButtonItem*>& rightBarButtonItems() const { return m_rightItems; }

    void setNavigationBarHidden(bool hidden);
    bool isNavigationBarHidden() const { return m_navigationBarHidden; }
    void setStatusBarHidden(bool hidden);
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    // The part of the screen below the bars that are shown, in the screen's coordinates.
    QRectF contentFrame() const;

    // The container freezes the screen with false while the menu is open and frees it with true.
    // The base only records it; screens with controls switch them.
    virtual void setViewEnabled(bool enabled) { m_viewEnabled = enabled; }
    bool isViewEnabled() const { return m_viewEnabled; }

    // Called by the containers around showing and hiding the screen. viewWillAppear shows the
    // status and navigation bars; overrides call the base.
    virtual void viewWillAppear();
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

    // The navigation stack the screen is in, or none.
    NavigationStack* navigationStack() const;

    // A button showing the named bundle image at its size, with no action attached.
    static BarButtonItem* getBarButtonItem(const QString& imageName, QWidget* parent = nullptr);
    // Fits a text view to its text: the height its text takes at its width, the width only grown
    // (for a word wider than the view); the origin stays. The view takes the frame, which is
    // also returned.
    static QRectF getFitRect(QLabel* view);

protected:
    // Called whenever the screen's size or its bars change; screens place their content here.
    virtual void layoutSubviews() {}

    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBars();

    QString m_menuTitle;
    QString m_menuIcon;
    bool m_viewEnabled = true;
    bool m_statusBarHidden = false;
    bool m_navigationBarHidden = false;
    View* m_statusBar;
    View* m_navigationBar;
    ShrinkingLabel* m_titleLabel;             // child of m_navigationBar
    std::vector<BarButtonItem*> m_leftItems;  // children of m_navigationBar
    std::vector<BarButtonItem*> m_rightItems; // children of m_navigationBar
};

} // namespace ZORBEL
