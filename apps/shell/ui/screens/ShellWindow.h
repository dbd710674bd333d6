#pragma once

// The application's window, "Glintway Stories": a navigation bar with the menu button and the
// current screen's title, the screens one at a time below it, and the side menu's rows, which
// open from the menu button. Main thread.

#include "shell/ui/kit/View.h"

#include <QString>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace ZORBEL
{

class ShellWindow : public View
{
    Q_OBJECT

public:
    static constexpr double NAVIGATION_BAR_HEIGHT = 44.0;
    static constexpr double MENU_WIDTH = 200.0;
    static constexpr double MENU_ROW_HEIGHT = 44.0;
    static constexpr const char* TITLE = "Glintway Stories";

    struct Screen
    {
        QString title;
        View* view; // taken by the window
    };

    // size in points; screens in menu order, the first shown.
    ShellWindow(const QSizeF& size, std::vector<Screen> screens, QWidget* parent = nullptr);

    QPushButton* menuButton() const { return m_menuButton; }
    QListWidget* menuList() const { return m_menu; }
    QLabel* titleLabel() const { return m_title; }
    int currentScreen() const { return m_current; }
    View* screen(int index) const;
    bool menuOpen() const;

    void showScreen(int index);
    void setMenuOpen(bool open);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutViews();

    std::vector<Screen> m_screens;
    View* m_bar;
    QPushButton* m_menuButton;
    QLabel* m_title;
    QListWidget* m_menu;
    int m_current = 0;
};

} // namespace ZORBEL
