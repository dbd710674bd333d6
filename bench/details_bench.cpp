// The details screen's page scrolled 1000 steps offscreen, each step running the parallax and the
// app bar's rules and repainting the whole screen, beside a plain QScrollArea holding the same page
// scrolled and repainted the same way (goal: at most 1.5 times).
#include "shell/core/Bundle.h"
#include "shell/core/MetaData.h"
#include "shell/core/ModelObjects.h"
#include "shell/core/Strings.h"
#include "shell/ui/screens/ContentDetailsViewController.h"
#include "WidgetBenchmarkMain.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace ZORBEL;

namespace
{
constexpr int STEPS = 1000;

struct Page
{
    Page() : bundle(ZORBEL_SHELL_RESOURCES, ZORBEL_SHELL_IMAGES), metaData(bundle, strings)
    {
        strings.load(bundle.stringsDir(), "en");
        DetailsServices services;
        services.bundle = &bundle;
        services.strings = &strings;
        services.metaData = &metaData;
        services.internetActive = [] { return true; };
        services.hostActive = [] { return true; };
        screen = std::make_unique<ContentDetailsViewController>(services);
        auto story = std::make_shared<Story>(1);
        story->setStoryId(3);
        screen->setStory(story);
        screen->viewWillAppear();
    }

    Bundle bundle;
    Strings strings;
    MetaDataCache metaData;
    std::unique_ptr<ContentDetailsViewController> screen;
};

// Offsets sweep down and up the page in steps of 7 points.
int offsetAt(int step, int maximum)
{
    if (maximum <= 0)
    {
        return 0;
    }
    const int position = (step * 7) % (2 * maximum);
    return position <= maximum ? position : 2 * maximum - position;
}

void BM_DetailsPageScrollStep(benchmark::State& state)
{
    Page page;
    QScrollBar* bar = page.screen->contentScrollView()->verticalScrollBar();
    QImage target(page.screen->size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state)
    {
        bar->setValue(offsetAt(step++, bar->maximum()));
        page.screen->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["max_offset"] = bar->maximum();
}
BENCHMARK(BM_DetailsPageScrollStep)->Iterations(STEPS);

void BM_PlainScrollAreaScrollStep(benchmark::State& state)
{
    Page page;
    // The same page's widgets in a plain scroll area of the screen's size.
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(page.screen->size());
    area.setWidget(page.screen->contentScrollView()->takeWidget());
    QScrollBar* bar = area.verticalScrollBar();
    QImage target(area.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state)
    {
        bar->setValue(offsetAt(step++, bar->maximum()));
        area.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["max_offset"] = bar->maximum();
}
BENCHMARK(BM_PlainScrollAreaScrollStep)->Iterations(STEPS);
} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
