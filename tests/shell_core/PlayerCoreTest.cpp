/*
 * Checks three pieces the player launch relies on: the engine command line built from the launch
 * arguments, a content root and a shared directory; the screen geometry and the mapping from
 * gesture state to touch phase; and the per-story shared directory below the XDG data home.
 * buildPlayerCommandLine drops the first argument and adds "-root" and "-shared" only after
 * "-package", and only when each is not already given. It refuses any piece that splitAsStoryPlay
 * would split or that is not allowed, naming that piece in refused. createSharedDirectory builds
 * data home + "/zorbel/shared/" + name with mode 0700, and dataHomeDirectory takes its environment
 * through a lookup function so the test can supply values.
 */
#include "shell/core/PlayerCommandLine.h"
#include "shell/core/PlayerGeometry.h"
#include "shell/core/SharedDirectory.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ZORBEL;
using ZORBEL::test::TempDir;

namespace
{
TEST(PlayerCommandLine, BuildsTheEngineLineOrRefusesWhatStoryPlayWouldSplit)
{
    const struct
    {
        std::vector<std::string> arguments;
        std::string root;
        std::string shared;
        // A null expected means the line is refused; refused then names the offending argument or
        // path, or is empty when there is none to name.
        const char* expected; // null: refused
        const char* refused;
    } cases[] = {
        {{"dummy_arg", "-package", "Foo", "-reason", "browser_play"},
         "/p",
         "L/shared/Foo",
         "-package Foo -reason browser_play -root /p -shared L/shared/Foo",
         ""},
        {{"prog", "-a", "b"}, "/p", "/s", "-a b ", ""},
        {{"dummy_arg", "-package", "Foo", "-root", "/mine"},
         "/p",
         "/s",
         "-package Foo -root /mine  -shared /s",
         ""},
        {{"dummy_arg", "-package", "Foo", "-shared", "/s2"},
         "/p",
         "/s",
         "-package Foo -shared /s2 -root /p",
         ""},
        {{"dummy_arg"}, "/p", "/s", "", ""},
        {{}, "/p", "/s", "", ""},
        // One argument that would become three and name another root.
        {{"dummy_arg", "-package", "Foo", "x -root /other/dir"}, "/p", "/s", nullptr, "x -root /other/dir"},
        {{"dummy_arg", "-package", "Foo"}, "/my content", "/s", nullptr, "/my content"},
        {{"dummy_arg", "-package", "Foo"}, "/p", "/shared/a\"b", nullptr, "/shared/a\"b"},
        {{"dummy_arg", "-package", "Foo"}, "/p", "/s\x01", nullptr, "/s\x01"},
        {{"dummy_arg", "-package", "Foo"}, "", "/s", nullptr, ""},
        {{"dummy_arg", "-package", "../up"}, "/p", "/s", nullptr, "../up"},
        {{"dummy_arg", "-package"}, "/p", "/s", nullptr, ""},
        {{"dummy_arg", "-reason", ""}, "/p", "/s", nullptr, ""},
        // Paths are appended only with "-package".
        {{"dummy_arg", "-scene", "x"}, "/with blank", "/s", "-scene x ", ""},
    };
    for (const auto& c : cases)
    {
        // Each argument after the first is written followed by one space. "-root ROOT" is added
        // unless already given, and " -shared SHARED" unless already given. That is why the second
        // case ends in a space and the third has a double space before -shared.
        const PlayerCommandLine line = buildPlayerCommandLine(c.arguments, c.root, c.shared);
        SCOPED_TRACE(c.expected ? c.expected : c.refused);
        // ok, text and refused must agree: a refused line always has empty text.
        EXPECT_EQ(line.ok, c.expected != nullptr);
        EXPECT_EQ(line.text, c.expected ? c.expected : "");
        EXPECT_EQ(line.refused, c.refused);
    }
}

TEST(PlayerCommandLine, SplitsAsStoryPlayDoes)
{
    // Quotes are dropped and do not group, so "b c" becomes two pieces, and runs of blanks
    // separate just once. This is why the cases above refuse a blank or a quote in any piece.
    EXPECT_EQ(splitAsStoryPlay("-a \"b c\"  d "), (std::vector<std::string>{"-a", "b", "c", "d"}));
    EXPECT_TRUE(splitAsStoryPlay("").empty());
}

TEST(PlayerGeometry, ScaleSizeDensityAndZonesPerScreen)
{
    // Scale 3 is divided by 1.15 here, so the pixel width is 414 * 3 / 1.15 = 1080 rather than
    // 1242. The dpi is 163 * 3 / 1.15 ≈ 425.217, just as the phone's is 163 * 2 = 326.
    const PlayerGeometry plus = computePlayerGeometry(414, 736, 3);
    EXPECT_DOUBLE_EQ(plus.resolutionScale, 3.0 / static_cast<double>(1.15f));
    EXPECT_EQ(plus.pixelWidth, 1080);
    EXPECT_EQ(plus.pixelHeight, 1920);
    EXPECT_NEAR(plus.dpi, 425.217, 0.001);
    EXPECT_EQ(plus.deadZone, 42);
    // The live zone is the pixel area inset by the dead zone on every side: 1080 - 2 * 42 = 996
    // and 1920 - 2 * 42 = 1836.
    EXPECT_EQ(plus.liveZone, (PixelRect{42, 42, 996, 1836}));

    const PlayerGeometry phone = computePlayerGeometry(375, 667, 2);
    EXPECT_DOUBLE_EQ(phone.resolutionScale, 2.0);
    EXPECT_EQ(phone.pixelWidth, 750);
    EXPECT_EQ(phone.pixelHeight, 1334);
    EXPECT_DOUBLE_EQ(phone.dpi, 326.0);
    EXPECT_EQ(phone.deadZone, 32);
    EXPECT_EQ(phone.liveZone, (PixelRect{32, 32, 686, 1270}));

    // The live zone holds its edges and nothing beyond.
    EXPECT_TRUE(phone.liveZone.contains(32, 32));
    EXPECT_TRUE(phone.liveZone.contains(718, 1302));
    EXPECT_FALSE(phone.liveZone.contains(31, 500));
    EXPECT_FALSE(phone.liveZone.contains(400, 1303));

    // The base dpi depends on both the idiom and the identifier: one tablet identifier gets 132,
    // another 163, a phone 163, and the OTHER idiom 160.
    EXPECT_EQ(baseDotsPerInch(EDeviceIdiom::TABLET, "iPad2,1"), 132.0);
    EXPECT_EQ(baseDotsPerInch(EDeviceIdiom::TABLET, "iPad3,1"), 163.0);
    EXPECT_EQ(baseDotsPerInch(EDeviceIdiom::PHONE, "x86_64"), 163.0);
    EXPECT_EQ(baseDotsPerInch(EDeviceIdiom::OTHER, "x86_64"), 160.0);
}

TEST(PlayerGeometry, GestureStatesMapToTouchPhases)
{
    // Gesture states 0 through 7 map to the phases in this table, and any value outside that range
    // gives NONE.
    const ETouchPhase expected[] = {ETouchPhase::BEGIN, ETouchPhase::BEGIN, ETouchPhase::MOVE,
                                    ETouchPhase::END,   ETouchPhase::NONE,  ETouchPhase::NONE,
                                    ETouchPhase::END,   ETouchPhase::BEGIN};
    for (int state = 0; state < 8; ++state)
        EXPECT_EQ(touchPhaseForGestureState(state), expected[state]) << state;
    EXPECT_EQ(touchPhaseForGestureState(-1), ETouchPhase::NONE);
    EXPECT_EQ(touchPhaseForGestureState(8), ETouchPhase::NONE);
}

TEST(SharedDirectory, CreatedPrivateBelowTheDataHomeWithoutFollowingLinks)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string home = dir.file("data/home");
    std::string error;
    // The data home does not exist yet; the call creates the missing directories below it.
    const auto created = createSharedDirectory(home, "Foo", &error);
    ASSERT_TRUE(created) << error;
    EXPECT_EQ(*created, home + "/zorbel/shared/Foo");
    struct stat info;
    ASSERT_EQ(::lstat(created->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only the owner may read, write or enter the directory.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second time finds it.
    EXPECT_TRUE(createSharedDirectory(home, "Foo"));

    // Names that are not safe are refused, and the error text names them.
    EXPECT_FALSE(createSharedDirectory(home, "../Foo", &error));
    EXPECT_NE(error.find("../Foo"), std::string::npos);
    EXPECT_FALSE(createSharedDirectory(home, "", &error));
    // Without a data home nothing is made from the file system's root.
    EXPECT_FALSE(createSharedDirectory("", "Foo", &error));
    EXPECT_NE(error.find("no data home"), std::string::npos);

    // A link planted at the story's name, or at "shared", is refused and nothing is made through it.
    std::filesystem::create_directories(dir.file("elsewhere"));
    // A link at the story's own path is refused even though it points to a real directory.
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), home + "/zorbel/shared/Bar");
    EXPECT_FALSE(createSharedDirectory(home, "Bar", &error));
    EXPECT_NE(error.find("link"), std::string::npos);
    const std::string other = dir.file("other");
    std::filesystem::create_directories(other + "/zorbel");
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), other + "/zorbel/shared");
    // A link at the "shared" level is refused too, and the next check confirms nothing was created
    // in its target.
    EXPECT_FALSE(createSharedDirectory(other, "Baz"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere/Baz")));
}
// The one environment the data-home table reads from.
const char* s_xdgDataHome = nullptr;
const char* s_home = nullptr;
// Answers only the two names the data-home lookup asks for, using the current case's values; any
// other name reads as unset.
const char* tableEnvironment(const char* name)
{
    if (std::string(name) == "XDG_DATA_HOME")
        return s_xdgDataHome;
    if (std::string(name) == "HOME")
        return s_home;
    return nullptr;
}

TEST(SharedDirectory, TheDataHomeFollowsTheXdgRules)
{
    const struct
    {
        const char *xdg, *home, *expected;
    } cases[] = {
        {"/x/data", "/home/u", "/x/data"},
        {"relative/ignored", "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, ""},
        {"relative", "", ""},
    };
    // An absolute XDG_DATA_HOME wins. A relative or empty one is ignored in favour of HOME +
    // "/.local/share", and with no usable HOME the result is empty.
    for (const auto& c : cases)
    {
        s_xdgDataHome = c.xdg;
        s_home = c.home;
        EXPECT_EQ(dataHomeDirectory(&tableEnvironment), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}
} // namespace
