#include "shell/core/Bundle.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/BarButtonItem.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/NamedImages.h"
#include "shell/ui/screens/FadeSegue.h"
#include "shell/ui/screens/MenuCell.h"
#include "shell/ui/screens/MenuController.h"
#include "shell/ui/screens/MenuItemViewController.h"
#include "shell/ui/screens/NotificationsController.h"

#include <QLabel>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// A screen that writes its container's calls into a shared log.
class RecordingScreen : public MenuItemViewController
{
public:
    RecordingScreen(const QString& title, const QString& icon, std::vector<std::string>& log) : m_log(log)
    {
        setMenuTitle(title);
        setMenuIcon(icon);
    }
    void setViewEnabled(bool enabled) override
    {
        MenuItemViewController::setViewEnabled(enabled);
        record(enabled ? "enabled" : "disabled");
    }
    void viewWillAppear() override
    {
        MenuItemViewController::viewWillAppear();
        record("willAppear");
    }
    void viewDidAppear() override { record("didAppear"); }
    void viewWillDisappear() override { record("willDisappear"); }
    void viewDidDisappear() override { record("didDisappear"); }

private:
    void record(const char* what) { m_log.push_back(menuTitle().toStdString() + " " + what); }

    std::vector<std::string>& m_log;
};

class ShellMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NamedImages::setBundle(Bundle(ZORBEL_SHELL_RESOURCES, ZORBEL_SHELL_IMAGES));
        ASSERT_TRUE(m_strings.load(ZORBEL_SHELL_RESOURCES "/strings", "en"));
        // Qt times an animation that starts after its driver stopped from the wall clock; one
        // animation running all along keeps every start on the test clock.
        animate(&m_keeper, 3600, 0, {});
        m_clock.advanceBy(5);
    }

    // The four rows the application shows, the second one passed already in a navigation stack.
    std::unique_ptr<MenuController> makeMenu(bool settle = true)
    {
        std::vector<View*> screens;
        screens.push_back(new RecordingScreen(QStringLiteral("BROWSE"), QStringLiteral("BrowseIcon"), m_log));
        auto* wrapped = new NavigationStack(QRectF(0, 0, 375, 667), nullptr);
        wrapped->push(
            new RecordingScreen(QStringLiteral("MY_STORIES"), QStringLiteral("MyStoriesIcon"), m_log));
        screens.push_back(wrapped);
        screens.push_back(new RecordingScreen(QStringLiteral("SETTINGS"), QString(), m_log));
        screens.push_back(new RecordingScreen(QStringLiteral("ABOUT"), QString(), m_log));
        auto menu = std::make_unique<MenuController>(QRectF(0, 0, 375, 667), screens, &m_strings);
        menu->show();
        if (settle)
        {
            m_clock.advanceBy(600);
        }
        m_log.clear();
        return menu;
    }

    // A click that goes through the window, as the user's does, so that whatever lies on top
    // at that point takes it.
    static void click(MenuController& menu, QPointF point)
    {
        QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {}, point.toPoint());
    }

    static QPointF rowCentre(const MenuController& menu, std::size_t row)
    {
        return QRectF(menu.cell(row)->geometry()).translated(menu.menu()->pos()).center();
    }

    static QPointF menuButtonCentre(const MenuController& menu, std::size_t row)
    {
        BarButtonItem* button = menu.rootScreen(row)->leftBarButtonItems().front();
        return QPointF(button->mapTo(&menu, button->rect().center()));
    }

    TestAnimationClock m_clock;
    QObject m_keeper;
    Strings m_strings;
    std::vector<std::string> m_log;
};
} // namespace

TEST_F(ShellMenu, FourRowsInOrderWithIconsLogoRuleAndMenuButtons)
{
    auto menu = makeMenu();
    ASSERT_EQ(menu->numMenuItems(), 4u);
    const char* keys[] = {"BROWSE", "MY_STORIES", "SETTINGS", "ABOUT"};
    for (std::size_t row = 0; row < 4; ++row)
    {
        MenuCell* cell = menu->cell(row);
        EXPECT_EQ(cell->textLabel()->text().toStdString(), m_strings.get(keys[row])) << row;
        EXPECT_NE(cell->textLabel()->text().toStdString(), keys[row]) << "a text, not its key";
        EXPECT_EQ(cell->hasRule(), row == 1) << row;
        EXPECT_EQ(cell->icon().isNull(), row >= 2) << row;
        EXPECT_EQ(cell->geometry().top(), static_cast<int>(row) * 44) << row;
        EXPECT_EQ(cell->backgroundColor(), QColor(55, 55, 55));
        // Every root screen, the one passed in a stack too, carries the menu button first.
        MenuItemViewController* root = menu->rootScreen(row);
        ASSERT_NE(root, nullptr) << row;
        ASSERT_EQ(root->leftBarButtonItems().size(), 1u) << row;
        EXPECT_EQ(root->leftBarButtonItems().front()->size(), QSize(22, 18)) << row;
    }
    // A row without an icon starts its text at the edge inset; one with an icon after it.
    EXPECT_EQ(menu->cell(2)->textLabel()->x(), 15);
    EXPECT_EQ(menu->cell(0)->textLabel()->x(), 15 + 24 + 15);
    // The logo image is twice as wide as high: 200 by 100, and the table starts under it.
    EXPECT_EQ(menu->logoFrame(), QRectF(0, 0, 200, 100));
    EXPECT_EQ(menu->menu()->frame(), QRectF(0, 100, 375, 567));
    EXPECT_EQ(menu->backgroundColor(), QColor(55, 55, 55));
    // The rule is painted along the second row's bottom edge, in its own grey.
    const QImage row1 = menu->cell(1)->grab().toImage();
    EXPECT_EQ(row1.pixelColor(100, 43), QColor(73, 73, 73));
    EXPECT_EQ(menu->cell(2)->grab().toImage().pixelColor(100, 43), QColor(55, 55, 55));
}

TEST_F(ShellMenu, FirstScreenSlidesInAndTheToggleSlidesTwoHundredPointsInHalfASecond)
{
    auto menu = makeMenu(false);
    NavigationStack* content = menu->viewController(0);
    EXPECT_EQ(content->frame().x(), 375); // starts off the right edge
    m_clock.advanceBy(600);
    EXPECT_EQ(content->frame(), QRectF(0, 0, 375, 667));
    EXPECT_FALSE(menu->isSliding());
    EXPECT_FALSE(menu->isMenuVisible());

    menu->toggleMenuVisibility();
    EXPECT_TRUE(menu->isMenuVisible());
    EXPECT_FALSE(menu->rootScreen(0)->isViewEnabled()); // frozen while the menu is open
    m_clock.advanceBy(250);
    EXPECT_NEAR(content->frame().x(), 100, 3);
    EXPECT_TRUE(menu->isSliding());
    m_clock.advanceBy(260);
    EXPECT_EQ(content->frame(), QRectF(200, 0, 375, 667));
    EXPECT_FALSE(menu->isSliding());

    // The menu button closes it again.
    click(*menu, menuButtonCentre(*menu, 0));
    EXPECT_FALSE(menu->isMenuVisible());
    EXPECT_TRUE(menu->rootScreen(0)->isViewEnabled());
    m_clock.advanceBy(510);
    EXPECT_EQ(content->frame().x(), 0);
}

TEST_F(ShellMenu, ClicksWhileSlidingAreSwallowed)
{
    auto menu = makeMenu();
    menu->toggleMenuVisibility();
    m_clock.advanceBy(300);
    ASSERT_TRUE(menu->isSliding());
    // Row 2 lies uncovered by now, and the menu button is still on screen: neither takes a click.
    ASSERT_GT(menu->viewController(0)->frame().x(), 110);
    click(*menu, rowCentre(*menu, 2));
    click(*menu, menuButtonCentre(*menu, 0));
    EXPECT_EQ(menu->indexOfVisibleController(), 0u);
    EXPECT_TRUE(menu->isMenuVisible());
    m_clock.advanceBy(300);
    ASSERT_FALSE(menu->isSliding());
    EXPECT_EQ(menu->viewController(0)->frame().x(), 200);

    // Once it rests, the same click chooses the row.
    click(*menu, rowCentre(*menu, 2));
    EXPECT_EQ(menu->indexOfVisibleController(), 2u);
}

TEST_F(ShellMenu, ChoosingAnotherRowSlidesTheOldScreenOutAndTheNewOneInOverTheMenu)
{
    auto menu = makeMenu();
    menu->toggleMenuVisibility();
    m_clock.advanceBy(510);
    m_log.clear();

    click(*menu, rowCentre(*menu, 3));
    EXPECT_EQ(menu->indexOfVisibleController(), 3u);
    NavigationStack* leaving = menu->viewController(0);
    NavigationStack* coming = menu->viewController(3);
    EXPECT_EQ(coming->frame().x(), 375);
    m_clock.advanceBy(250);
    EXPECT_NEAR(leaving->frame().x(), 287, 3); // halfway from 200 to the right edge
    EXPECT_EQ(coming->frame().x(), 375);
    // Nothing reaches the menu during either slide.
    click(*menu, rowCentre(*menu, 1));
    m_clock.advanceBy(260);
    EXPECT_TRUE(leaving->isHidden());
    m_clock.advanceBy(250);
    EXPECT_NEAR(coming->frame().x(), 187, 8); // it starts on the tick after the first one ends
    click(*menu, QPointF(100, 300));
    m_clock.advanceBy(260);
    EXPECT_EQ(coming->frame(), QRectF(0, 0, 375, 667));
    EXPECT_FALSE(menu->isMenuVisible());
    EXPECT_FALSE(menu->isSliding());
    EXPECT_EQ(menu->indexOfVisibleController(), 3u);
    const std::vector<std::string> expected = {"BROWSE enabled", "BROWSE willDisappear", "ABOUT willAppear",
                                               "BROWSE didDisappear", "ABOUT didAppear"};
    EXPECT_EQ(m_log, expected);
}

TEST_F(ShellMenu, ChoosingTheVisibleRowOnlyClosesTheMenu)
{
    auto menu = makeMenu();
    NavigationStack* content = menu->viewController(0);
    menu->toggleMenuVisibility();
    m_clock.advanceBy(510);
    m_log.clear();
    click(*menu, rowCentre(*menu, 0));
    EXPECT_FALSE(menu->isMenuVisible());
    m_clock.advanceBy(510);
    EXPECT_EQ(content->frame().x(), 0);
    EXPECT_EQ(menu->viewController(0), content);
    EXPECT_EQ(m_log, std::vector<std::string>{"BROWSE enabled"}); // no appearance calls: nothing rebuilt
    EXPECT_TRUE(menu->viewController(1)->isHidden());
}

TEST_F(ShellMenu, FadeSegueFadesTheScreenInOverTheWholeWindow)
{
    View window(QRectF(0, 0, 375, 667), nullptr);
    auto* inner = new View(QRectF(10, 10, 50, 50), &window);
    auto* presented = new View;
    FadeSegue::perform(inner, presented);
    EXPECT_EQ(presented->parentWidget(), &window);
    EXPECT_EQ(presented->frame(), QRectF(0, 0, 375, 667));
    EXPECT_EQ(presented->alpha(), 0);
    m_clock.advanceBy(250);
    EXPECT_NEAR(presented->alpha(), 0.5, 0.02);
    m_clock.advanceBy(260);
    EXPECT_EQ(presented->alpha(), 1);
}

TEST_F(ShellMenu, NotificationsScreenIgnoresBeingFrozen)
{
    NotificationsController screen;
    screen.setViewEnabled(false);
    EXPECT_TRUE(screen.isViewEnabled());
}
