// The zorbel_shell program under an X server (Xvfb): the window appears, the menu button and each
// of the four menu rows are clicked with xdotool, and the window's picture after each click (the
// program's --capture-on-idle) matches its reference outside the text. Skipped without an X
// display; ctest runs it under xvfb-run (label gui).

#include "ShellWalk.h"

#include "support/TempDir.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ZORBEL::test::openMenu;
using ZORBEL::test::outlierShare;
using ZORBEL::test::runCommand;
using ZORBEL::test::TempDir;

namespace
{
constexpr double OUTLIER_SHARE = 0.01;
// Where the window's controls are, in points (the window is drawn at scale 1).
constexpr int CONTENT_TOP = 64;
// The menu's rows start under the logo (400 x 200 pixels across the 200-point column).
constexpr int MENU_TOP = 100;
constexpr int MENU_ROW_HEIGHT = 44;
// Longer than the menu's half-second slide, during which clicks are swallowed.
constexpr std::chrono::milliseconds SLIDE_WAIT{900};

} // namespace

TEST(ShellWindowWalk, EachMenuRowShowsItsScreenAsTheReferenceDoes)
{
    if (!ZORBEL::test::canWalkWindows())
        GTEST_SKIP() << "needs an X display and xdotool";
    TempDir dir;
    const std::string capture = dir.file("capture.png");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::execl(ZORBEL_SHELL_BINARY, "zorbel_shell", "--catalogue", "local", "--content-root",
                dir.file("content").c_str(), "--data-dir", dir.file("data").c_str(), "--no-splash",
                "--capture-on-idle", capture.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string window =
        runCommand("timeout 60 xdotool search --sync --class zorbel_shell | head -n 1");
    ASSERT_FALSE(window.empty()) << "no zorbel_shell window";
    // A click in the moment the window is mapped is lost, and the next one, meant for a menu
    // row, would open a poster: start once the window has painted and settled.
    for (int attempt = 0; attempt < 600 && !std::filesystem::exists(capture); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const bool update = std::getenv("ZORBEL_UPDATE_REFERENCES") != nullptr;
    const std::string names[] = {"browse", "my-stories", "settings", "about"};
    for (int row = 0; row < 4; ++row)
    {
        ASSERT_TRUE(openMenu(window, capture)) << names[row];
        runCommand("xdotool mousemove --window " + window + " 100 " +
                   std::to_string(MENU_TOP + MENU_ROW_HEIGHT * row + MENU_ROW_HEIGHT / 2) + " click 1");
        std::this_thread::sleep_for(SLIDE_WAIT);
        const std::string reference = std::string(ZORBEL_SHELL_REFERENCES) + "/" + names[row] + ".png";
        // The title and the list rows are text, whose rendering varies with the fonts installed.
        const std::vector<QRect> text = {QRect(52, 20, 271, 44), QRect(0, CONTENT_TOP, 300, 400)};
        if (update)
        {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            std::filesystem::create_directories(ZORBEL_SHELL_REFERENCES);
            std::filesystem::copy_file(capture, reference, std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        const QImage expected(QString::fromStdString(reference));
        ASSERT_FALSE(expected.isNull()) << reference;
        // The picture is rewritten whenever the window goes idle after painting; the screen has
        // arrived once one matches.
        double share = 1.0;
        for (int attempt = 0; attempt < 200 && share > OUTLIER_SHARE; ++attempt)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            share = outlierShare(QImage(QString::fromStdString(capture)), expected, text);
        }
        EXPECT_LE(share, OUTLIER_SHARE) << names[row] << ": " << share << " of the pixels differ";
        std::filesystem::copy_file(capture, dir.file(names[row] + ".png"));
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
