// The catalogue screens. Dragging the carousel across 50 posters with one paint per mouse move,
// beside the same drag with the posters' shadows and download bars off (goal: at most 1.5 times
// the time, and at least 60 frames per second); and building one poster cell (decoding its PNG,
// the shadow, the bar) beside decoding the same PNG alone.
#include "shell/core/Bundle.h"
#include "shell/core/MetaData.h"
#include "shell/core/Strings.h"
#include "shell/core/UserSettings.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/screens/BrowseContentController.h"
#include "shell/ui/screens/CatalogueContext.h"
#include "shell/ui/screens/UICarouselPosterCell.h"
#include "shell/ui/views/ProgressViews.h"

#include "support/ShellStories.h"
#include "support/TempDir.h"
#include "WidgetBenchmarkMain.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

using namespace ZORBEL;

namespace
{

// Fifty posters make the carousel long enough that the drag crosses all of them.
constexpr int POSTERS = 50;
// Points moved per mouse move; it also sets the number of moves (the maximum offset divided by
// 10).
constexpr int MOVE_POINTS = 10;

// Reads return 0 or false and writes are dropped, so every run starts from the same settings and
// nothing is kept between runs.
class NoSettings : public ISettingsStore
{
public:
    std::int64_t readInteger(const std::string&) const override { return 0; }
    bool readBool(const std::string&) const override { return false; }
    void writeInteger(const std::string&, std::int64_t) override {}
    void writeBool(const std::string&, bool) override {}
};

struct Catalogue
{
    // Members are built in declaration order, not initializer order. strings and bundle come
    // before metaData, which takes both, and store comes before settings. Reordering the
    // declarations would hand these constructors unbuilt objects.
    Catalogue() : bundle(ZORBEL_SHELL_RESOURCES), metaData(bundle, strings), settings(store)
    {
        strings.load(bundle.stringsDir(), "en");
        context.strings = &strings;
        context.metaData = &metaData;
        context.settings = &settings;
        context.bundle = &bundle;
        for (int i = 0; i < POSTERS; ++i)
        {
            // A blend from one colour to another, as the packaging tool draws posters.
            QImage image(320, 480, QImage::Format_RGB32);
            QPainter painter(&image);
            QLinearGradient blend(0, 0, 0, 480);
            // Hue steps by 37 per poster. For i = 1 the blend runs from hue 37 to 127, darker at
            // the bottom; for i = 10, 370 % 360 gives 10 and 100.
            blend.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 200));
            blend.setColorAt(1, QColor::fromHsv((i * 37 + 90) % 360, 200, 120));
            painter.fillRect(image.rect(), blend);
            // Ends painting before the image is saved, so the PNG holds the finished blend.
            painter.end();
            const std::string path = dir.file("poster" + std::to_string(i) + ".png");
            image.save(QString::fromStdString(path), "PNG");
            stories.push_back(test::shellStory(100 + i, 10 + i, STORY_STATE_DOWNLOADING, path));
        }
    }

    test::TempDir dir;
    Strings strings;
    Bundle bundle;
    MetaDataCache metaData;
    NoSettings store;
    UserSettings settings;
    CatalogueContext context;
    std::vector<std::shared_ptr<Story>> stories;
};

// Built once, on first use inside a benchmark before its timed loop, then shared, so writing the
// 50 PNGs is never timed.
Catalogue& catalogue()
{
    static Catalogue s_catalogue;
    return s_catalogue;
}

void sendMouse(QWidget* target, QEvent::Type type, const QPointF& point, quint64 timestamp)
{
    // A release carries no held buttons; a press or move carries the left button held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, target->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
    // Timestamps give the view the time between events, 16 ms per move below.
    event.setTimestamp(timestamp);
    QApplication::sendEvent(target, &event);
}

void dragAcross(benchmark::State& state, bool decorated)
{
    Catalogue& data = catalogue();
    NavigationStack stack(QRectF(0, 0, 375, 667), nullptr);
    auto* browse = new BrowseContentController(data.context);
    stack.push(browse);
    browse->setAlpha(1);
    stack.show();
    const auto package = test::shellResource(0, ContentResource::TYPE_PACKAGE);
    for (const auto& story : data.stories)
    {
        browse->storyAdded(story);
    }
    CollectionView* collection = browse->collectionView();
    QImage frame(stack.size(), QImage::Format_ARGB32_Premultiplied);
    // Every cell built and painted once (its shadow drawn) before timing: one pass to the end.
    for (double offset = 0; offset <= collection->maxContentOffset(); offset += 300)
    {
        collection->setContentOffset(offset);
        stack.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    collection->setContentOffset(collection->maxContentOffset());
    stack.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    for (const auto& story : data.stories)
    {
        // Half progress on every story brings up the download bars. The plain variant then removes
        // each cell's shadow, by passing an invalid colour, and hides its bar.
        browse->downloadProgress(story, package, 0.5);
        if (!decorated)
        {
            UICarouselPosterCell* cell = browse->posterCell(*story);
            cell->addShadows(QColor());
            cell->showProgressView(false);
        }
    }
    QWidget* viewport = collection->viewport();
    // For example, a maximum offset of 3000 gives 300 moves of 10 points, each followed by one
    // render.
    const int moves = static_cast<int>(collection->maxContentOffset()) / MOVE_POINTS;
    quint64 time = 0;
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The return to the start is not timed.
        collection->setContentOffset(0);
        state.ResumeTiming();
        sendMouse(viewport, QEvent::MouseButtonPress, QPointF(300, 300), time);
        double x = 300;
        for (int i = 0; i < moves; ++i)
        {
            x -= MOVE_POINTS;
            // time keeps growing across iterations, so timestamps never go backwards between
            // drags.
            time += 16;
            sendMouse(viewport, QEvent::MouseMove, QPointF(x, 300), time);
            stack.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
            ++frames;
        }
        // The release comes 200 ms after the last move.
        time += 200;
        sendMouse(viewport, QEvent::MouseButtonRelease, QPointF(x, 300), time);
        benchmark::DoNotOptimize(frame.constBits());
    }
    // kIsRate divides the frame count by the measured time, giving frames per second over all
    // iterations.
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_DragAcrossFiftyPosters(benchmark::State& state)
{
    dragAcross(state, true);
}
BENCHMARK(BM_DragAcrossFiftyPosters)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DragAcrossFiftyPostersWithoutShadowsOrBars(benchmark::State& state)
{
    dragAcross(state, false);
}
BENCHMARK(BM_DragAcrossFiftyPostersWithoutShadowsOrBars)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildPosterCell(benchmark::State& state)
{
    Catalogue& data = catalogue();
    const Story& story = *data.stories.front();
    for (auto _ : state)
    {
        // A fresh cell each pass, so its PNG decode, shadow and bar are built every time. Reading
        // shadowImage keeps that work from being optimised away.
        UICarouselPosterCell cell(story, QRectF(0, 0, 281, 468), data.context);
        benchmark::DoNotOptimize(cell.shadowImage().constBits());
    }
}
BENCHMARK(BM_BuildPosterCell)->Unit(benchmark::kMicrosecond);

void BM_DecodePosterPng(benchmark::State& state)
{
    Catalogue& data = catalogue();
    const QString path = QString::fromStdString(data.dir.file("poster0.png"));
    for (auto _ : state)
    {
        // The same first poster that BM_BuildPosterCell uses, decoded alone.
        QImage image(path);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DecodePosterPng)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Runs through runWidgetBenchmarks instead of the benchmark library's own main.
    return runWidgetBenchmarks(argc, argv);
}
