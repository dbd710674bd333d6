// The shell's launch with a 500-show catalogue served in the process: from the application
// delegate's launch to the first painted window whose Browse carousel holds every show, beside the
// desktop host's "--catalogue local --list" over the same catalogue (a process of its own, so its
// start-up is included). Goal: at most 1.5 times the host plus the window's own first paint.

#include "shell/ui/screens/AppDelegate.h"
#include "shell/ui/screens/BrowseContentController.h"
#include "support/TempDir.h"
#include "WidgetBenchmarkMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

using namespace ZORBEL;
using Json = nlohmann::json;

namespace
{
constexpr int SHOWS = 500;

// A catalogue directory of SHOWS shows with the build's signer certificate.
struct Catalogue
{
    test::TempDir dir;

    Catalogue()
    {
        std::filesystem::create_directories(dir.file("catalogue/files"));
        std::filesystem::copy_file(std::string(ZORBEL_BUILD_CATALOGUE) + "/package-signer.der",
                                   dir.file("catalogue/package-signer.der"));
        Json shows = Json::array();
        for (int i = 1; i <= SHOWS; ++i)
            shows.push_back({{"showID", i},
                             {"showName", "show" + std::to_string(i)},
                             {"releaseDate", "2026-12-01T00:00:00Z"},
                             {"colorScheme", {{"accent", 1}, {"primary", 2}}},
                             {"package",
                              {{"file", "show" + std::to_string(i) + ".zip"},
                               {"assetVersion", "1.0.0"},
                               {"sizeInBytes", 123456},
                               {"sizeInBytesUnpacked", 234567}}}});
        test::TempDir::write(dir.file("catalogue/catalogue.json"),
                             Json({{"latestVersion", "1.0.0"}, {"shows", shows}}).dump());
    }
    std::string path() const { return dir.file("catalogue"); }
};

void ShellLaunchToFirstPaintedMenu(benchmark::State& state)
{
    Catalogue catalogue;
    for (auto _ : state)
    {
        state.PauseTiming();
        test::TempDir root;
        AppDelegateConfig config;
        config.options.catalogue = ShellOptions::LOCAL_CATALOGUE;
        config.options.catalogueDirectory = catalogue.path();
        config.options.contentRoot = root.file("content");
        config.options.dataDirectory = root.file("data");
        config.options.noSplash = true;
        config.resourcesDir = ZORBEL_SHELL_RESOURCES;
        state.ResumeTiming();
        AppDelegate app(config);
        if (!app.launch())
        {
            state.SkipWithError("launch failed");
            return;
        }
        QElapsedTimer bound;
        bound.start();
        while (app.browseController()->stories().size() < SHOWS && bound.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        // The first picture with every show listed.
        benchmark::DoNotOptimize(app.window()->grab());
        state.PauseTiming();
        if (app.browseController()->stories().size() < SHOWS)
            state.SkipWithError("the catalogue did not arrive whole");
        app.terminate();
        state.ResumeTiming();
    }
}
BENCHMARK(ShellLaunchToFirstPaintedMenu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The window's own first paint, without a catalogue: what the goal allows beyond the host.
void ShellWindowFirstPaint(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        test::TempDir root;
        AppDelegateConfig config;
        config.options.contentRoot = root.file("content");
        config.options.dataDirectory = root.file("data");
        config.options.noSplash = true;
        config.resourcesDir = ZORBEL_SHELL_RESOURCES;
        state.ResumeTiming();
        AppDelegate app(config);
        app.launch();
        benchmark::DoNotOptimize(app.window()->grab());
        state.PauseTiming();
        app.terminate();
        state.ResumeTiming();
    }
}
BENCHMARK(ShellWindowFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The reference: the host lists the same catalogue, a process of its own.
void HostListsTheCatalogue(benchmark::State& state)
{
    Catalogue catalogue;
    for (auto _ : state)
    {
        state.PauseTiming();
        test::TempDir root;
        const std::string command = std::string(ZORBEL_HOST_BINARY) + " --catalogue local --catalogue-dir '" +
                                    catalogue.path() + "' --content-root '" + root.file("content") +
                                    "' --list > /dev/null 2>&1";
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the host failed");
    }
}
BENCHMARK(HostListsTheCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
