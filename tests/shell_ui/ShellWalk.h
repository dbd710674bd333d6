#pragma once

// What the zorbel_shell walks under an X server share: running xdotool and reading its answer,
// the program started in a child process and ended with SIGTERM, and the pixels of the window's
// idle captures.

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ZORBEL::test
{

// The host's frame tolerance.
constexpr int WALK_CHANNEL_TOLERANCE = 12;

// Runs a shell command; its output without the final line ends.
inline std::string runCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    ::pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// True when an X display and xdotool are there to walk the window with.
inline bool canWalkWindows()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return std::getenv("DISPLAY") && !(platform && std::string(platform) == "offscreen") &&
           !runCommand("command -v xdotool").empty();
}

// Share of pixels outside the text regions that differ by more than the tolerance.
inline double outlierShare(const QImage& produced, const QImage& expected,
                           const std::vector<QRect>& textRegions)
{
    if (produced.size() != expected.size() || produced.isNull())
        return 1.0;
    const QImage a = produced.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    size_t counted = 0;
    size_t outliers = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
        {
            bool text = false;
            for (const QRect& region : textRegions)
                text = text || region.contains(x, y);
            if (text)
                continue;
            ++counted;
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int worst = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q))});
            outliers += worst > WALK_CHANNEL_TOLERANCE ? 1 : 0;
        }
    return counted ? double(outliers) / double(counted) : 1.0;
}

// Reads the capture every 100 ms, up to the number of attempts, until the test holds; whether it
// held. The capture is rewritten whenever the window goes idle after painting.
inline bool waitForCapture(const std::string& capture, const std::function<bool(const QImage&)>& test,
                           int attempts = 300)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const QImage picture(QString::fromStdString(capture));
        if (!picture.isNull() && test(picture))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits for the capture to show that colour at (x, y); the last colour seen.
inline QColor waitForColour(const std::string& capture, int x, int y, const QColor& colour)
{
    QColor seen;
    waitForCapture(capture,
                   [&](const QImage& picture)
                   {
                       if (!picture.rect().contains(x, y))
                           return false;
                       seen = picture.pixelColor(x, y);
                       return seen.rgb() == colour.rgb();
                   });
    return seen;
}

// The side menu's button in the bar, in points (the window is drawn at scale 1).
constexpr int MENU_BUTTON_X = 19;
constexpr int MENU_BUTTON_Y = 42;

// Clicks the menu button and waits until an idle capture shows the menu open: the menu's grey
// just left of where the screen comes to rest, so only once the slide has ended, as clicks during
// a slide are swallowed. A click swallowed by a slide still running under a loaded machine is
// made again; whether the menu opened.
inline bool openMenu(const std::string& window, const std::string& capture)
{
    constexpr int EDGE_X = 199;
    constexpr int EDGE_Y = 600;
    const QColor menuGrey(55, 55, 55);
    for (int click = 0; click < 3; ++click)
    {
        runCommand("xdotool mousemove --window " + window + " " + std::to_string(MENU_BUTTON_X) + " " +
                   std::to_string(MENU_BUTTON_Y) + " click 1");
        const bool open = waitForCapture(
            capture,
            [&](const QImage& picture)
            {
                return picture.rect().contains(EDGE_X, EDGE_Y) &&
                       picture.pixelColor(EDGE_X, EDGE_Y).rgb() == menuGrey.rgb();
            },
            100);
        if (open)
            return true;
    }
    return false;
}

// zorbel_shell in a child process with these arguments; ended with SIGTERM, as a user's closing
// would end it, by finish() or the destructor.
class ShellProcess
{
public:
    explicit ShellProcess(std::vector<std::string> arguments) : m_arguments(std::move(arguments))
    {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("zorbel_shell"));
        for (std::string& argument : m_arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::execv(ZORBEL_SHELL_BINARY, argv.data());
            ::_exit(127);
        }
    }
    ~ShellProcess() { finish(); }
    ShellProcess(const ShellProcess&) = delete;
    ShellProcess& operator=(const ShellProcess&) = delete;

    bool started() const { return m_pid > 0; }

    // The program's X window id, or "" when none appeared within a minute.
    std::string window() const
    {
        return runCommand("timeout 60 xdotool search --sync --class zorbel_shell | head -n 1");
    }

    // Ends the program; its wait status (-1 when it was not running).
    int finish()
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    std::vector<std::string> m_arguments;
    pid_t m_pid = -1;
};

} // namespace ZORBEL::test
