// The catalogue screens in the zorbel_shell program under an X server (Xvfb), over a local
// catalogue of three shows with flat posters (blue, green, red, newest first) that the packaging tool packs
// from the demo: Browse shows the first poster, a drag of 200 points to the left with xdotool brings the
// second to its place, and My stories holds the one show installed with --install. Skipped without an X
// display; ctest runs it in the window walk (label gui).

#include "ShellWalk.h"

#include "support/TempDir.h"

#include <QColor>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using ZORBEL::test::openMenu;
using ZORBEL::test::runCommand;
using ZORBEL::test::ShellProcess;
using ZORBEL::test::TempDir;
using ZORBEL::test::waitForColour;

namespace
{

// Window coordinates at scale 1: the first poster's centre in Browse (inset 30, 281 x 468 below
// the 64 points of bars), My stories' row in the menu, and the grid's first two cells
// (142 x 237 at inset 30, 45 below the bars, 31 apart).
constexpr int POSTER_CENTRE_X = 30 + 140;
constexpr int POSTER_CENTRE_Y = 64 + 234;
constexpr int MY_STORIES_ROW_Y = 100 + 44 + 22;
constexpr int GRID_FIRST_X = 30 + 71;
constexpr int GRID_SECOND_X = 30 + 142 + 31 + 71;
constexpr int GRID_CELL_Y = 64 + 45 + 118;
// The catalogue's primary and accent colours, equal, so the posters are flat. Browse lists the
// newest show first: blue, green, red.
const QColor BLUE(0, 0, 200);
const QColor RED(200, 0, 0);
const QColor GREEN(0, 200, 0);
const QColor SCREEN_GREY(50, 50, 50);

// Packs the walk's catalogue into dir; the tool's output when it failed, else "".
std::string packCatalogue(const std::string& dir)
{
    const std::string output = runCommand(
        std::string("ASAN_OPTIONS=detect_leaks=0 " ZORBEL_PACKAGE_BINARY
                    " catalogue --source " ZORBEL_WALK_CATALOGUE_SOURCE " --stories " ZORBEL_BUILD_STORIES
                    " --key " ZORBEL_TEST_KEY " --cert " ZORBEL_TEST_CERTIFICATE " --out ") +
        dir + " 2>&1 && echo packed");
    return output.size() >= 6 && output.compare(output.size() - 6, 6, "packed") == 0 ? std::string() : output;
}

} // namespace

TEST(ShellWindowWalk, BrowseDragsToTheSecondPosterAndMyStoriesListsTheInstalledShow)
{
    if (!ZORBEL::test::canWalkWindows())
        GTEST_SKIP() << "needs an X display and xdotool";
    TempDir dir;
    const std::string catalogue = dir.file("catalogue");
    const std::string failure = packCatalogue(catalogue);
    ASSERT_EQ(failure, "");

    const std::string capture = dir.file("capture.png");
    ShellProcess shell({"--catalogue", "local", "--catalogue-dir", catalogue, "--content-root",
                        dir.file("content"), "--data-dir", dir.file("data"), "--no-splash", "--install",
                        "walkred", "--capture-on-idle", capture});
    ASSERT_TRUE(shell.started());
    const std::string window = shell.window();
    ASSERT_FALSE(window.empty()) << "no zorbel_shell window";

    // Browse first: the newest show's poster once the posters have arrived. A press in the moment
    // the window settles can be lost: the drag starts a moment later.
    ASSERT_EQ(waitForColour(capture, POSTER_CENTRE_X, POSTER_CENTRE_Y, BLUE).name().toStdString(),
              BLUE.name().toStdString());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    runCommand("xdotool mousemove --window " + window + " 300 300 mousedown 1");
    for (int i = 0; i < 20; ++i)
        runCommand("xdotool mousemove_relative --sync -- -10 0");
    runCommand("xdotool mouseup 1");
    EXPECT_EQ(waitForColour(capture, POSTER_CENTRE_X, POSTER_CENTRE_Y, GREEN).name().toStdString(),
              GREEN.name().toStdString());

    // My stories: the installed show's poster in the first cell, nothing in the second.
    ASSERT_TRUE(openMenu(window, capture));
    runCommand("xdotool mousemove --window " + window + " 100 " + std::to_string(MY_STORIES_ROW_Y) +
               " click 1");
    EXPECT_EQ(waitForColour(capture, GRID_FIRST_X, GRID_CELL_Y, RED).name().toStdString(),
              RED.name().toStdString());
    EXPECT_EQ(waitForColour(capture, GRID_SECOND_X, GRID_CELL_Y, SCREEN_GREY).name().toStdString(),
              SCREEN_GREY.name().toStdString());

    const int status = shell.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
