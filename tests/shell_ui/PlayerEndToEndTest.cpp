// The main road through the zorbel_shell program under an X server (Xvfb), driven with xdotool:
// the demo is installed from Browse (the catalogue server in the program, on 127.0.0.1) and played
// by the real engine. The player's 20th frame, written by --capture-frame with the engine's fixed
// step, must be the desktop host's headless frame 20 of the same size; a right-drag turns the
// view; a click shows the close button, which returns to the story's page; the story is then
// resumable (Browse's resume banner), and still so at the next launch. Skipped without an X
// display; ctest runs it under xvfb-run (label gui).

#include "ShellWalk.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using ZORBEL::test::canWalkWindows;
using ZORBEL::test::runCommand;
using ZORBEL::test::TempDir;

namespace
{
namespace fs = std::filesystem;

constexpr double OUTLIER_SHARE = 0.01;
// The window, in points; on the desktop a point is a pixel, and the engine's frame fills it.
constexpr int WINDOW_WIDTH = 375;
constexpr int WINDOW_HEIGHT = 667;
constexpr int FRAME_WIDTH = WINDOW_WIDTH;
constexpr int FRAME_HEIGHT = WINDOW_HEIGHT;
constexpr int CAPTURED_FRAME = 20;
// Where the controls are: the demo's poster on Browse, the story page's action button (install,
// then play) and back arrow, the player's close button (44 points, 8 in from the top right).
constexpr int POSTER_X = 170;
constexpr int POSTER_Y = 300;
constexpr int ACTION_X = 312;
constexpr int ACTION_Y = 337;
constexpr int BACK_X = 20;
constexpr int BACK_Y = 20;
const QRect CLOSE_BUTTON(WINDOW_WIDTH - 8 - 44, 8, 44, 44);
// Browse's resume banner, a bar across the catalogue over its lower edge; its round play button's
// olive fill sits on the screen's neutral grey.
const QPoint RESUME_BUTTON(30, 568);
// Long enough for a screen's slide and its first paint.
constexpr std::chrono::milliseconds SETTLE{1500};
// How long a picture may take to show what an action did (slow frames under the sanitizers).
constexpr std::chrono::seconds PICTURE_WAIT{20};

// Share of the pixels in the region (all when empty) whose colour differs by more than the
// tolerance in a channel.
double differingShare(const QImage& produced, const QImage& expected, QRect region = QRect())
{
    if (produced.isNull() || produced.size() != expected.size())
        return 1.0;
    const QImage a = produced.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    region = region.isNull() ? a.rect() : region.intersected(a.rect());
    size_t differing = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
        {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int worst = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q))});
            differing += worst > ZORBEL::test::WALK_CHANNEL_TOLERANCE ? 1 : 0;
        }
    const size_t counted = size_t(region.width()) * size_t(region.height());
    return counted ? double(differing) / double(counted) : 1.0;
}

// The columns where a row across the floor, below the story's objects, crosses the floor's bright
// grid lines.
constexpr int FLOOR_ROW = 600;
std::vector<int> gridLines(const QImage& picture)
{
    std::vector<int> columns;
    if (picture.height() <= FLOOR_ROW)
        return columns;
    for (int x = 0; x < picture.width(); ++x)
    {
        const QColor colour = picture.pixelColor(x, FLOOR_ROW);
        if (colour.red() > 170 && colour.green() > 170 && colour.blue() > 170)
            columns.push_back(x);
    }
    return columns;
}

// Share of the first picture's grid columns that the second still has (within two pixels).
double sharedLines(const std::vector<int>& first, const std::vector<int>& second)
{
    if (first.empty())
        return 0.0;
    size_t kept = 0;
    for (const int x : first)
        kept +=
            std::any_of(second.begin(), second.end(), [x](int y) { return std::abs(x - y) <= 2; }) ? 1 : 0;
    return double(kept) / double(first.size());
}

// Whether the picture shows the resume banner's play button (a strongly yellow pixel where the
// screen is grey without the banner).
bool showsResumeBanner(const QImage& picture)
{
    if (!picture.rect().contains(RESUME_BUTTON))
        return false;
    const QColor colour = picture.pixelColor(RESUME_BUTTON);
    return colour.red() - colour.blue() > 60 && colour.green() - colour.blue() > 60;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// One run of the shell over the test's content, settings and data directories, its window's
// picture rewritten whenever it goes idle.
class ShellRun
{
public:
    ShellRun(const TempDir& dir, const std::vector<std::string>& extra) : m_capture(dir.file("window.png"))
    {
        fs::remove(m_capture);
        std::vector<std::string> arguments = {
            "zorbel_shell", "--catalogue",        "local",       "--content-root",    dir.file("content"),
            "--data-dir",   dir.file("settings"), "--no-splash", "--capture-on-idle", m_capture};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const std::string dataHome = dir.file("xdg");
        m_pid = ::fork();
        if (m_pid == 0)
        {
            // The story's shared directory goes under the test's own data home; the sound to no
            // device.
            ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(ZORBEL_SHELL_BINARY, argv.data());
            ::_exit(127);
        }
    }
    ~ShellRun()
    {
        if (m_pid > 0)
            stop();
    }
    ShellRun(const ShellRun&) = delete;
    ShellRun& operator=(const ShellRun&) = delete;

    // The window, once it has painted and settled (a click in the moment the window is mapped
    // is lost).
    bool waitForWindow()
    {
        if (m_pid < 0)
            return false;
        m_window = runCommand("timeout 60 xdotool search --sync --class zorbel_shell | head -n 1");
        if (m_window.empty() || !waitFor([&] { return fs::exists(m_capture); }, std::chrono::seconds(60)))
            return false;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return true;
    }

    void click(int x, int y, int button = 1) const
    {
        runCommand("xdotool mousemove --window " + m_window + " " + std::to_string(x) + " " +
                   std::to_string(y) + " click " + std::to_string(button));
    }
    // A drag with the button held, in steps, as a hand makes it.
    void drag(int x0, int y0, int x1, int y1, int button) const
    {
        std::string command = "xdotool mousemove --window " + m_window + " " + std::to_string(x0) + " " +
                              std::to_string(y0) + " mousedown " + std::to_string(button);
        for (int step = 1; step <= 10; ++step)
            command += " sleep 0.03 mousemove --window " + m_window + " " +
                       std::to_string(x0 + (x1 - x0) * step / 10) + " " +
                       std::to_string(y0 + (y1 - y0) * step / 10);
        runCommand(command + " mouseup " + std::to_string(button));
    }
    // The window's last picture, also kept as NAME.png in the directory ZORBEL_KEEP_CAPTURES
    // names, when set, for a look at what the test saw.
    QImage picture(const char* name) const
    {
        const QImage image(QString::fromStdString(m_capture));
        if (const char* keep = std::getenv("ZORBEL_KEEP_CAPTURES"))
            image.save(QString::fromStdString(std::string(keep) + "/" + name + ".png"));
        return image;
    }

    // Ends the program as closing its window does; its exit status.
    int stop()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    std::string m_capture;
    std::string m_window;
    pid_t m_pid = -1;
};

// The installed demo's directory (the one holding scripts/app.lua), or empty; the store moves a
// package there from its staging directory once it is verified.
std::string installedDemo(const std::string& contentRoot)
{
    std::error_code error;
    const std::string installed = contentRoot + "/store/contents";
    if (!fs::is_directory(installed, error))
        return {};
    for (auto it = fs::recursive_directory_iterator(installed, error);
         it != fs::recursive_directory_iterator(); it.increment(error))
    {
        if (error)
            return {};
        if (it->path().filename() == "app.lua" && it->path().parent_path().filename() == "scripts")
            return it->path().parent_path().parent_path().string();
    }
    return {};
}
} // namespace

TEST(ShellPlayerEndToEnd, InstallPlayLookAroundCloseAndResume)
{
    if (!canWalkWindows())
        GTEST_SKIP() << "needs an X display and xdotool";
    TempDir dir;
    const std::string frame = dir.file("frame.png");
    QImage browse;
    {
        ShellRun shell(dir, {"--engine-args", "-fixedtimestep 33", "--capture-frame",
                             std::to_string(CAPTURED_FRAME), frame});
        ASSERT_TRUE(shell.waitForWindow()) << "no zorbel_shell window";
        browse = shell.picture("browse");
        ASSERT_EQ(browse.size(), QSize(WINDOW_WIDTH, WINDOW_HEIGHT));

        // Browse → the demo's page → install, then play.
        shell.click(POSTER_X, POSTER_Y);
        std::this_thread::sleep_for(SETTLE);
        shell.click(ACTION_X, ACTION_Y);
        std::string demo;
        ASSERT_TRUE(waitFor([&] { return !(demo = installedDemo(dir.file("content"))).empty(); },
                            std::chrono::seconds(60)))
            << "the demo was not installed";
        std::this_thread::sleep_for(SETTLE);
        const QImage details = shell.picture("details");
        shell.click(ACTION_X, ACTION_Y);
        ASSERT_TRUE(waitFor([&] { return fs::exists(frame); }, std::chrono::seconds(60)))
            << "the player wrote no frame " << CAPTURED_FRAME;

        // The same story, size and step in the desktop host, looking straight ahead as the player
        // starts.
        const std::string motion = dir.file("ahead.motion");
        std::ofstream(motion) << "1 0 0\n";
        const std::string host = dir.file("host");
        const std::string command = std::string(ZORBEL_HOST_BINARY) + " --root '" + demo +
                                    "' -package demo --headless --mute -fixedtimestep 33 --size " +
                                    std::to_string(FRAME_WIDTH) + "x" + std::to_string(FRAME_HEIGHT) +
                                    " --frames " + std::to_string(CAPTURED_FRAME) + " --save " +
                                    std::to_string(CAPTURED_FRAME) + " --motion '" + motion + "' --output '" +
                                    host + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const QImage played(QString::fromStdString(frame));
        const QImage expected(QString::fromStdString(host + "/frame-00020.png"));
        ASSERT_EQ(played.size(), QSize(FRAME_WIDTH, FRAME_HEIGHT));
        EXPECT_LE(differingShare(played, expected), OUTLIER_SHARE) << "the player's frame is " << frame;

        // A right-drag turns the view: the floor's grid lines, which the story never moves, move
        // across the picture.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const QImage before = shell.picture("playing");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const QImage still = shell.picture("playing-later");
        ASSERT_FALSE(gridLines(still).empty()) << "no floor grid in the picture";
        EXPECT_GT(sharedLines(gridLines(before), gridLines(still)), 0.8) << "the grid moved without a turn";
        shell.drag(100, 400, 250, 400, 3);
        QImage turned;
        EXPECT_TRUE(waitFor(
            [&]
            {
                turned = shell.picture("turned");
                return sharedLines(gridLines(still), gridLines(turned)) < 0.5;
            },
            PICTURE_WAIT))
            << "the right-drag did not turn the view";

        // A click in the live zone shows the close button over the frame for two seconds, and the
        // button returns to the story's page as it was before the play. On a slow machine the
        // button may have faded before the picture showed it: then once more.
        bool buttonShown = false;
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt)
        {
            shell.click(WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2);
            if (!waitFor(
                    [&] { return differingShare(turned, shell.picture("close-button"), CLOSE_BUTTON) > 0.5; },
                    PICTURE_WAIT))
                continue;
            buttonShown = true;
            shell.click(CLOSE_BUTTON.center().x(), CLOSE_BUTTON.center().y());
            closed =
                waitFor([&] { return differingShare(shell.picture("closed"), details) <= OUTLIER_SHARE; },
                        std::chrono::seconds(5));
        }
        EXPECT_TRUE(buttonShown) << "no close button";
        ASSERT_TRUE(closed) << "the story's page did not come back";

        // Back on Browse, the story is resumable: the resume banner shows.
        shell.click(BACK_X, BACK_Y);
        EXPECT_TRUE(waitFor([&] { return showsResumeBanner(shell.picture("resumable")); }, PICTURE_WAIT))
            << "no resume banner on Browse";
        EXPECT_EQ(shell.stop(), 0);
    }

    // The next launch over the same settings still offers to resume the story.
    ShellRun again(dir, {});
    ASSERT_TRUE(again.waitForWindow()) << "no zorbel_shell window at the second launch";
    EXPECT_TRUE(waitFor([&] { return showsResumeBanner(again.picture("next-launch")); }, PICTURE_WAIT))
        << "no resume banner at the next launch";
    EXPECT_EQ(again.stop(), 0);
}
