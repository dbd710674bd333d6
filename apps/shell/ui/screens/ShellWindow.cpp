/*
 * Builds the shell's main window: a top bar with a menu button and a title, a hidden side menu
 * listing each screen's title, and the screens themselves. The screens are reparented to the
 * window and shown one at a time. Choosing a menu row shows the screen at that row and closes the
 * menu, and the button toggles the menu. showScreen and every resize call layoutViews, which gives
 * only the current screen the content area under the bar.
 */
#include "shell/ui/screens/ShellWindow.h"

#include "shell/ui/kit/Style.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>

namespace ZORBEL
{

namespace
{
constexpr double TITLE_POINT_SIZE = 17.0;
constexpr double MENU_POINT_SIZE = 16.0;
const QColor BAR_COLOR(16, 16, 20);
const QColor MENU_COLOR(36, 36, 42);
} // namespace

ShellWindow::ShellWindow(const QSizeF& size, std::vector<Screen> screens, QWidget* parent)
    : View(parent), m_screens(std::move(screens)), m_bar(new View(this)),
      m_menuButton(new QPushButton(m_bar)), m_title(new QLabel(m_bar)), m_menu(new QListWidget(this))
{
    setObjectName(QStringLiteral("zorbel_shell"));
    setWindowTitle(QString::fromLatin1(TITLE));
    setBackgroundColor(QColor(24, 24, 28));
    m_bar->setBackgroundColor(BAR_COLOR);
    m_menuButton->setObjectName(QStringLiteral("SidebarIcon"));
    m_menuButton->setText(QStringLiteral("☰"));
    m_menuButton->setFlat(true);
    m_menuButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: none; font-size: 22px; }"));
    m_title->setFont(mediumFont(TITLE_POINT_SIZE));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    m_menu->setObjectName(QStringLiteral("menuList"));
    m_menu->setFont(regularFont(MENU_POINT_SIZE));
    m_menu->setFrameShape(QFrame::NoFrame);
    m_menu->setStyleSheet(QStringLiteral("QListWidget { background: rgb(36, 36, 42); color: white; }"
                                         "QListWidget::item { padding-left: 12px; }"));
    // Rows are added in screen order, so a row's index is also its screen's index for showScreen.
    for (Screen& screen : m_screens)
    {
        screen.view->setParent(this);
        screen.view->hide();
        auto* row = new QListWidgetItem(screen.title, m_menu);
        row->setSizeHint(QSizeF(MENU_WIDTH, MENU_ROW_HEIGHT).toSize());
    }
    m_menu->hide();
    connect(m_menuButton, &QPushButton::clicked, this, [this] { setMenuOpen(!menuOpen()); });
    connect(m_menu, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item)
            {
                showScreen(m_menu->row(item));
                setMenuOpen(false);
            });
    resize(size.toSize());
    // With no screens this shows nothing, because showScreen ignores an index out of range.
    showScreen(0);
}

View* ShellWindow::screen(int index) const
{
    // Any index outside 0 to size - 1, such as -1, yields null.
    return index >= 0 && index < static_cast<int>(m_screens.size())
               ? m_screens[static_cast<size_t>(index)].view
               : nullptr;
}

bool ShellWindow::menuOpen() const
{
    return m_menu->isVisible();
}

void ShellWindow::showScreen(int index)
{
    if (!screen(index))
    {
        return;
    }
    // The old screen is hidden first. When the index is already the current one, that screen is
    // hidden and then shown again.
    if (View* old = screen(m_current))
    {
        old->hide();
    }
    m_current = index;
    m_title->setText(m_screens[static_cast<size_t>(index)].title);
    screen(index)->show();
    // Only the current screen is laid out, so a newly shown screen gets its frame here.
    layoutViews();
}

void ShellWindow::setMenuOpen(bool open)
{
    m_menu->setVisible(open);
    if (open)
    {
        // Raising puts the menu above its sibling views, so it lies over the current screen.
        m_menu->raise();
    }
}

void ShellWindow::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    layoutViews();
}

void ShellWindow::layoutViews()
{
    const double width = this->width();
    const double height = this->height();
    const double top = DeviceProfile::STATUS_BAR_HEIGHT;
    // The bar spans the status bar's height plus the navigation bar's.
    m_bar->setFrame(QRectF(0, 0, width, top + NAVIGATION_BAR_HEIGHT));
    m_menuButton->setGeometry(QRectF(8, top, NAVIGATION_BAR_HEIGHT, NAVIGATION_BAR_HEIGHT).toRect());
    // The title leaves the button's width plus 8 free on each side. With NAVIGATION_BAR_HEIGHT 44
    // and a width of 400, it would start at 52 and be 296 wide.
    m_title->setGeometry(
        QRectF(NAVIGATION_BAR_HEIGHT + 8, top, width - 2 * (NAVIGATION_BAR_HEIGHT + 8), NAVIGATION_BAR_HEIGHT)
            .toRect());
    const QRectF content(0, top + NAVIGATION_BAR_HEIGHT, width, height - top - NAVIGATION_BAR_HEIGHT);
    if (View* current = screen(m_current))
    {
        current->setFrame(content);
    }
    // The menu covers the leftmost MENU_WIDTH of the content area, at its full height.
    m_menu->setGeometry(QRectF(0, content.top(), MENU_WIDTH, content.height()).toRect());
}

} // namespace ZORBEL
