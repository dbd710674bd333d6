/*
 * Checks the settings screen's Wi-Fi download switch on its own and inside the side menu, using an
 * in-memory store that logs each bool write. The screen reads the stored value into the switch on
 * each viewWillAppear and writes it back only on viewWillDisappear. In the menu, an open menu
 * disables the screen's view, and choosing another row makes the screen go, which saves the value.
 */
#include "shell/core/Bundle.h"
#include "shell/core/Strings.h"
#include "shell/core/UserSettings.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/NamedImages.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/ToggleSwitch.h"
#include "shell/ui/screens/MenuCell.h"
#include "shell/ui/screens/MenuController.h"
#include "shell/ui/screens/SettingsController.h"

#include <QLabel>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// Keeps the values in memory and lists every write.
class MemoryStore : public ISettingsStore
{
public:
    // Missing integers read as 0 and missing bools as false, so a first launch shows the switch
    // off.
    std::int64_t readInteger(const std::string& key) const override
    {
        const auto found = integers.find(key);
        return found == integers.end() ? 0 : found->second;
    }
    bool readBool(const std::string& key) const override
    {
        const auto found = bools.find(key);
        return found != bools.end() && found->second;
    }
    void writeInteger(const std::string& key, std::int64_t value) override { integers[key] = value; }
    void writeBool(const std::string& key, bool value) override
    {
        bools[key] = value;
        // Only bool writes are logged, so writes counts how often the switch value was saved.
        writes.emplace_back(key, value);
    }

    std::map<std::string, std::int64_t> integers;
    std::map<std::string, bool> bools;
    std::vector<std::pair<std::string, bool>> writes;
};

class ShellSettingsScreen : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_strings.load(ZORBEL_SHELL_RESOURCES "/strings", "en")); }

    // A tap through the window at the switch's middle.
    static void tapSwitch(SettingsController& screen)
    {
        ToggleSwitch* toggle = screen.downloadOnlyWifiSwitch();
        // Maps the switch's centre into window coordinates and clicks through the window handle,
        // so the tap goes through hit testing as a user's would.
        const QPoint centre = toggle->mapTo(screen.window(), toggle->rect().center());
        QTest::mouseClick(screen.window()->windowHandle(), Qt::LeftButton, {}, centre);
    }

    Strings m_strings;
    MemoryStore m_store;
    // Declared after m_store, so it is built after the store it refers to and destroyed before it.
    UserSettings m_settings{m_store};
};
} // namespace

TEST_F(ShellSettingsScreen, FirstLaunchShowsOffWithAGreyThumbAndTheTextsInPlace)
{
    SettingsController screen(m_settings, m_strings);
    screen.resize(375, 667);
    screen.show();
    screen.viewWillAppear();
    ToggleSwitch* toggle = screen.downloadOnlyWifiSwitch();
    EXPECT_FALSE(toggle->isOn());
    // Off shows a grey thumb over a half-transparent grey track. The on tint is the on thumb's
    // colour at half alpha.
    EXPECT_EQ(toggle->thumbTint(), QColor(189, 189, 189));
    EXPECT_EQ(toggle->trackTint(), QColor(189, 189, 189, 128));
    EXPECT_EQ(toggle->onTint(), QColor(128, 222, 234, 128));
    EXPECT_TRUE(m_store.writes.empty()); // reading writes nothing

    EXPECT_EQ(screen.titleLabel()->text().toStdString(), m_strings.get("SETTINGS"));
    EXPECT_EQ(screen.header()->text().toStdString(), m_strings.get("DOWNLOADS"));
    EXPECT_EQ(screen.description()->text().toStdString(), m_strings.get("settings_download_over_wifi_title"));
    // Below the bars: the header at (12, 40), the description right under it, the switch 62
    // points from the right edge on the description's line.
    EXPECT_EQ(screen.mainView()->frame(), QRectF(0, 64, 375, 603));
    EXPECT_EQ(screen.header()->geometry().topLeft(), QPoint(12, 40));
    EXPECT_EQ(screen.header()->width(), 351);
    EXPECT_EQ(screen.description()->y(), screen.header()->geometry().bottom() + 1);
    EXPECT_EQ(toggle->frame(), QRectF(313, screen.description()->y(), 51, 31));
}

TEST_F(ShellSettingsScreen, TheSwitchIsWrittenOnlyWhenTheScreenGoesAndReadEachTimeItComes)
{
    SettingsController screen(m_settings, m_strings);
    screen.resize(375, 667);
    screen.show();
    screen.viewWillAppear();

    tapSwitch(screen);
    EXPECT_TRUE(screen.downloadOnlyWifiSwitch()->isOn());
    EXPECT_EQ(screen.downloadOnlyWifiSwitch()->thumbTint(), QColor(128, 222, 234));
    EXPECT_TRUE(m_store.writes.empty()); // flipping only recolours
    screen.viewWillDisappear();
    ASSERT_EQ(m_store.writes.size(), 1u);
    EXPECT_EQ(m_store.writes[0], std::make_pair(std::string("WIFI_DOWNLOAD"), true));

    // On, then off again before leaving: false is stored.
    screen.viewWillAppear();
    EXPECT_TRUE(screen.downloadOnlyWifiSwitch()->isOn());
    // Three taps starting from on end at off, and none of them writes.
    tapSwitch(screen);
    tapSwitch(screen);
    tapSwitch(screen);
    EXPECT_FALSE(screen.downloadOnlyWifiSwitch()->isOn());
    EXPECT_EQ(m_store.writes.size(), 1u);
    screen.viewWillDisappear();
    ASSERT_EQ(m_store.writes.size(), 2u);
    EXPECT_FALSE(m_store.writes[1].second);

    // A value changed elsewhere shows the next time the screen comes.
    m_settings.setDownloadOnlyOnWifi(true);
    // Writing the setting directly leaves the shown switch as it was until the next viewWillAppear
    // reads the store.
    EXPECT_FALSE(screen.downloadOnlyWifiSwitch()->isOn());
    screen.viewWillAppear();
    EXPECT_TRUE(screen.downloadOnlyWifiSwitch()->isOn());
    EXPECT_EQ(screen.downloadOnlyWifiSwitch()->thumbTint(), QColor(128, 222, 234));
}

TEST_F(ShellSettingsScreen, InTheMenuItIsFrozenWhileTheMenuIsOpenAndSavesWhenAnotherRowIsChosen)
{
    TestAnimationClock clock;
    QObject keeper;
    animate(&keeper, 3600, 0, {}); // keeps every start on the test clock
    NamedImages::setBundle(Bundle(ZORBEL_SHELL_RESOURCES, ZORBEL_SHELL_IMAGES));
    auto* settings = new SettingsController(m_settings, m_strings);
    auto* other = new MenuItemViewController;
    other->setMenuTitle(QStringLiteral("ABOUT"));
    // The settings screen is row 0, so its title fills the first cell; the other row's title is
    // set directly.
    MenuController menu(QRectF(0, 0, 375, 667), {settings, other}, &m_strings);
    menu.show();
    clock.advanceBy(600);
    EXPECT_EQ(menu.cell(0)->textLabel()->text().toStdString(), m_strings.get("SETTINGS"));

    tapSwitch(*settings);
    EXPECT_TRUE(settings->downloadOnlyWifiSwitch()->isOn());
    menu.toggleMenuVisibility();
    clock.advanceBy(510);
    // Frozen: a tap handed to the switch itself does nothing.
    EXPECT_FALSE(settings->mainView()->isEnabled());
    // Sent straight to the switch widget, bypassing the window, so only the disabled state can
    // stop it.
    QTest::mouseClick(settings->downloadOnlyWifiSwitch(), Qt::LeftButton);
    EXPECT_TRUE(settings->downloadOnlyWifiSwitch()->isOn());
    EXPECT_TRUE(m_store.writes.empty());

    // Choosing row 1 makes the settings screen go: it saves the on value once and its view is
    // enabled again.
    menu.replaceVisibleViewControllerWithViewControllerAtIndex(1);
    ASSERT_EQ(m_store.writes.size(), 1u);
    EXPECT_TRUE(m_store.writes[0].second);
    EXPECT_TRUE(settings->mainView()->isEnabled()); // freed as it leaves
    clock.advanceBy(1100);
}
