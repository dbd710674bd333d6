// A story's details page in the zorbel_shell program under an X server (Xvfb): a click on Browse's
// poster opens the page, whose picture matches its reference outside the text; a click on the
// action button downloads the demo from a catalogue server run here, its package slowed to one
// 4 KiB chunk every 100 ms, while the button's progress ring grows between two pictures; once
// installed the button shows play. Skipped without an X display; ctest runs it under xvfb-run
// (label gui) on its own, so that its time shows.

#include "ShellWalk.h"

#include "catalogue/CatalogueServer.h"
#include "libcatalogue/CatalogueConnection.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using ZORBEL::test::outlierShare;
using ZORBEL::test::runCommand;
using ZORBEL::test::ShellProcess;
using ZORBEL::test::TempDir;
using ZORBEL::test::waitForCapture;

namespace
{

constexpr int POSTER_CENTRE_X = 30 + 140;
constexpr int POSTER_CENTRE_Y = 64 + 234;
// The action button's centre on the page (66 points wide, 96 from the right, at the title band's
// top) and its ring's band.
constexpr int BUTTON_CENTRE_X = 312;
constexpr int BUTTON_CENTRE_Y = 337;
constexpr int RING_INNER_RADIUS = 26;
constexpr int RING_OUTER_RADIUS = 35;
// 29 chunks of the demo's package: about three seconds.
constexpr int CHUNK_DELAY_MILLISECONDS = 100;
constexpr double OUTLIER_SHARE = 0.01;

// The page's texts (title, director, description rows), whose rendering varies with the fonts.
const std::vector<QRect> TEXT_REGIONS = {QRect(0, 350, 280, 20), QRect(0, 371, 375, 296)};

// The ring's drawn progress: the near-white pixels in its band.
int ringPixels(const QImage& picture)
{
    int count = 0;
    for (int y = BUTTON_CENTRE_Y - RING_OUTER_RADIUS; y <= BUTTON_CENTRE_Y + RING_OUTER_RADIUS; ++y)
        for (int x = BUTTON_CENTRE_X - RING_OUTER_RADIUS; x <= BUTTON_CENTRE_X + RING_OUTER_RADIUS; ++x)
        {
            const int dx = x - BUTTON_CENTRE_X;
            const int dy = y - BUTTON_CENTRE_Y;
            const int square = dx * dx + dy * dy;
            if (square < RING_INNER_RADIUS * RING_INNER_RADIUS ||
                square > RING_OUTER_RADIUS * RING_OUTER_RADIUS || !picture.rect().contains(x, y))
                continue;
            const QColor colour = picture.pixelColor(x, y);
            count += colour.red() > 200 && colour.green() > 200 && colour.blue() > 200 ? 1 : 0;
        }
    return count;
}

// Waits for the capture to match the reference outside the texts, or, when
// ZORBEL_UPDATE_REFERENCES is set, writes the reference once ready holds and the window settled;
// the last share of differing pixels.
double matchReference(
    const std::string& capture, const std::string& name,
    const std::function<bool(const QImage&)>& ready = [](const QImage&) { return true; })
{
    const std::string reference = std::string(ZORBEL_SHELL_REFERENCES) + "/" + name;
    if (std::getenv("ZORBEL_UPDATE_REFERENCES"))
    {
        waitForCapture(capture, ready);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::filesystem::copy_file(capture, reference, std::filesystem::copy_options::overwrite_existing);
        return 0;
    }
    const QImage expected(QString::fromStdString(reference));
    double share = 1.0;
    waitForCapture(capture,
                   [&](const QImage& picture)
                   {
                       share = outlierShare(picture, expected, TEXT_REGIONS);
                       return share <= OUTLIER_SHARE;
                   });
    return share;
}

// The catalogue's package file, as the server's path.
std::string packagePath(const std::string& catalogue)
{
    for (const auto& entry : std::filesystem::directory_iterator(catalogue + "/files"))
    {
        if (entry.path().extension() == ".zip")
            return "/files/" + entry.path().filename().string();
    }
    return {};
}

// Copies the current capture beside, as name, when ZORBEL_WALK_KEEP names a directory.
void keep(const std::string& capture, const std::string& name)
{
    if (const char* directory = std::getenv("ZORBEL_WALK_KEEP"))
    {
        std::filesystem::copy_file(capture, std::string(directory) + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace

TEST(ShellDetailsWalk, APostersPageDownloadsWithAGrowingRingAndThenOffersPlay)
{
    if (!ZORBEL::test::canWalkWindows())
        GTEST_SKIP() << "needs an X display and xdotool";
    ZORBEL::catalogue::ServerOptions serverOptions;
    serverOptions.catalogueDirectory = ZORBEL_BUILD_CATALOGUE;
    ZORBEL::catalogue::CatalogueServer server(serverOptions);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const std::string package = packagePath(ZORBEL_BUILD_CATALOGUE);
    ASSERT_FALSE(package.empty());
    ZORBEL::catalogue::FaultRule slow;
    slow.chunkDelayMilliseconds = CHUNK_DELAY_MILLISECONDS;
    server.setFaultRule(package, slow);

    TempDir dir;
    const std::string capture = dir.file("capture.png");
    ShellProcess shell({"--catalogue", server.url() + ZORBEL::CatalogueConnection::RPC_PATH, "--certificate",
                        ZORBEL_BUILD_CATALOGUE "/package-signer.der", "--content-root", dir.file("content"),
                        "--data-dir", dir.file("data"), "--no-splash", "--capture-on-idle", capture});
    ASSERT_TRUE(shell.started());
    const std::string window = shell.window();
    ASSERT_FALSE(window.empty()) << "no zorbel_shell window";
    // The poster has arrived once its centre is neither the screen's grey nor the black card.
    ASSERT_TRUE(waitForCapture(capture,
                               [](const QImage& picture)
                               {
                                   const QColor colour = picture.pixelColor(POSTER_CENTRE_X, POSTER_CENTRE_Y);
                                   return colour != QColor(50, 50, 50) && colour != QColor(Qt::black);
                               }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    runCommand("xdotool mousemove --window " + window + " " + std::to_string(POSTER_CENTRE_X) + " " +
               std::to_string(POSTER_CENTRE_Y) + " click 1");
    EXPECT_LE(matchReference(capture, "details.png"), OUTLIER_SHARE);
    keep(capture, "details.png");

    // The download: the ring is drawn once the first bytes arrived, and grows.
    runCommand("xdotool mousemove --window " + window + " " + std::to_string(BUTTON_CENTRE_X) + " " +
               std::to_string(BUTTON_CENTRE_Y) + " click 1");
    int first = 0;
    ASSERT_TRUE(waitForCapture(capture,
                               [&](const QImage& picture)
                               {
                                   first = ringPixels(picture);
                                   return first > 0;
                               }));
    keep(capture, "ring-first.png");
    int later = first;
    EXPECT_TRUE(waitForCapture(capture,
                               [&](const QImage& picture)
                               {
                                   later = ringPixels(picture);
                                   return later > first + 20;
                               }))
        << first << " ring pixels, then " << later;
    keep(capture, "ring-later.png");
    // Installed: the button offers play.
    EXPECT_LE(matchReference(capture, "details-play.png",
                             [](const QImage& picture) { return ringPixels(picture) == 0; }),
              OUTLIER_SHARE);
    keep(capture, "details-play.png");
    // The package came from this server, slowed.
    bool fetched = false;
    for (const auto& request : server.requests())
        fetched = fetched || request.path == package;
    EXPECT_TRUE(fetched);

    const int status = shell.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
